#include "VectSceneSupport.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/support/PeerProcess.h"
#include "support/TestSupport.h"

#include "platform/gui/Timer.h"

#include <QGuiApplication>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace imaging;
using test::Dark;

namespace {

class VectDrawing : public test::VectSceneTest {};

// Each channel within Tolerance of the expected colour (red, green, blue).
::testing::AssertionResult Near(QRgb P, int R, int G, int B, int Tolerance = 3) {
    if (std::abs(qRed(P) - R) <= Tolerance && std::abs(qGreen(P) - G) <= Tolerance &&
        std::abs(qBlue(P) - B) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << qRed(P) << ", " << qGreen(P) << ", " << qBlue(P)
                                         << ") is not (" << R << ", " << G << ", " << B << ")";
}

} // namespace

TEST_F(VectDrawing, BoxesAtZoom100And200) {
    for (double zoom : {100.0, 200.0}) {
        MakeVect(80, 60);
        fVect->SetZoom(zoom);
        fVect->SetViewOrigin(0, 0);
        fVect->ObjAntialias = false;
        Add(vokBox, 5, 5, 20, 15, [](TIEVObject& t) {
            t.PenColor = platform::clRed;
            t.BrushStyle = platform::bsClear;
        });
        const QImage s = Screen();
        const int f = int(zoom / 100);
        EXPECT_TRUE(Near(s.pixel(5 * f, 10 * f), 255, 0, 0)) << zoom;
        EXPECT_TRUE(Near(s.pixel((20 + 1) * f - 1, 10 * f), 255, 0, 0)) << zoom;
        EXPECT_TRUE(Near(s.pixel(12 * f, 10 * f), 255, 255, 255)) << zoom;
        EXPECT_TRUE(Near(s.pixel(23 * f, 10 * f), 255, 255, 255)) << zoom;
        // The pen widens with the zoom.
        int red = 0;
        for (int x = 5 * f - 3; x <= 5 * f + 3; ++x)
            red += Near(s.pixel(x, 10 * f), 255, 0, 0) ? 1 : 0;
        EXPECT_EQ(red, f) << zoom;
    }
}

TEST_F(VectDrawing, TransparencyAndFillAndHiddenObjects) {
    MakeVect(60, 40);
    // A pattern under the AND box: every channel 0xC8.
    fVect->GetImageBitmap()->Fill(0xC8C8C8);
    fVect->Update();
    Add(vokBox, 2, 2, 17, 17, [](TIEVObject& t) {
        t.PenStyle = platform::psClear;
        t.BrushStyle = platform::bsSolid;
        t.BrushColor = platform::clBlue;
        t.Transparency = 128;
    });
    Add(vokBox, 22, 2, 37, 17, [](TIEVObject& t) {
        t.AndFill = true;
        t.BrushColor = platform::clRed;
    });
    Add(vokBox, 42, 2, 57, 17, [](TIEVObject& t) {
        t.BrushStyle = platform::bsSolid;
        t.BrushColor = platform::clBlack;
        t.Style = IEVS(vosSelectable) | IEVS(vosMovable) | IEVS(vosSizeable);
    });
    // A memo at 128 goes through the render cache, whose colour plane is filled with the pen
    // colour: its blue background still blends half way, not tinted by the pen.
    Add(vokMemo, 2, 22, 17, 37, [](TIEVObject& t) {
        t.PenColor = platform::clBlack;
        t.MemoBorderStyle = platform::psClear;
        t.BrushStyle = platform::bsSolid;
        t.BrushColor = platform::clBlue;
        t.Transparency = 128;
        t.Text = " ";
    });
    const QImage s = Screen();
    EXPECT_TRUE(Near(s.pixel(10, 30), 100, 100, 227));
    EXPECT_TRUE(Near(s.pixel(10, 10), 100, 100, 227));       // half way from 0xC8 to blue
    EXPECT_TRUE(Near(s.pixel(30, 10), 0xC8, 0, 0, 0));       // only red survives the AND
    EXPECT_TRUE(Near(s.pixel(50, 10), 0xC8, 0xC8, 0xC8, 0)); // hidden
    double distance = 0;
    EXPECT_EQ(fVect->HitTestObject(50, 10, false, distance), 1) << "the AND box is nearest";
}

TEST_F(VectDrawing, OnlyTransparentTextGoesThroughTheAlphaPass) {
    MakeVect(80, 40);
    for (int32_t t : {255, 128})
        Add(vokText, 2, 2, 70, 30, [t](TIEVObject& o) {
            o.Text = "Ab";
            o.Transparency = t;
        });
    std::vector<std::pair<int32_t, bool>> calls;
    fVect->OnBeforeDrawObject = [&](TZazodEdVect*, int32_t h, platform::TBitmap&,
                                    const platform::TRect&, bool alpha,
                                    bool&) { calls.emplace_back(h, alpha); };
    Screen();
    const std::vector<std::pair<int32_t, bool>> expected{{0, false}, {1, false}, {1, true}};
    EXPECT_EQ(calls, expected);
}

TEST_F(VectDrawing, ShadowDarkensBesideTheObject) {
    MakeVect(60, 60);
    Add(vokBox, 10, 10, 30, 30, [](TIEVObject& t) {
        t.BrushStyle = platform::bsSolid;
        t.BrushColor = platform::clRed;
        t.PenColor = platform::clRed;
        t.Shadow.Enabled = true;
        t.Shadow.Radius = 2;
        t.Shadow.OffsetX = 5;
        t.Shadow.OffsetY = 5;
        // Limited before the blur: an offset beyond the image side cannot grow the margin.
    });
    Add(vokBox, 40, 40, 45, 45, [](TIEVObject& t) {
        t.Shadow.Enabled = true;
        t.Shadow.Radius = 1e12;
        t.Shadow.OffsetX = INT32_MAX;
    });
    const QImage s = Screen();
    EXPECT_TRUE(Near(s.pixel(20, 20), 255, 0, 0));
    EXPECT_LT(qRed(s.pixel(33, 33)), 200) << "shadow right and below";
    EXPECT_TRUE(Near(s.pixel(5, 5), 255, 255, 255)) << "none left and above";
}

TEST_F(VectDrawing, ArrowTipsRulerTicksAndLabels) {
    MakeVect(300, 120);
    fVect->ObjAntialias = false;
    fVect->SetResolution(300, 300);
    Add(vokLine, 10, 20, 90, 20, [](TIEVObject& t) {
        t.EndShape = vleOutwardArrow;
        t.BrushStyle = platform::bsSolid;
        t.BrushColor = platform::clBlack;
    });
    Add(vokRuler, 10, 50, 290, 50, [](TIEVObject& t) {
        t.RulerType = 0;
        t.RulerUnit = ieuCENTIMETERS;
    });
    const int32_t label = Add(vokLabelLine, 120, 20, 200, 30, [](TIEVObject& t) {
        t.Text = "AB";
        t.LabelAtEnd = true;
    });
    const QImage s = Screen();
    // The outward arrow: its base 10 across at x 70, its tip on x 90.
    EXPECT_TRUE(Dark(s.pixel(72, 24)));
    EXPECT_FALSE(Dark(s.pixel(88, 24)));
    // A centimetre is 118.11 pixels: long ticks at x 10, 128 and 246, millimetre ticks between.
    for (int x : {10, 128, 246})
        EXPECT_TRUE(Dark(s.pixel(x, 60))) << x;
    EXPECT_TRUE(Dark(s.pixel(116, 54)));
    EXPECT_FALSE(Dark(s.pixel(116, 60)));
    EXPECT_FALSE(Dark(s.pixel(70, 60)));
    // The label sits beyond the end point, and its box is kept for hits.
    const platform::TRect r = fVect->GetObjectRecord(label)->LabelRect;
    EXPECT_GE(r.Left, 199);
    EXPECT_GE(r.Top, 29);
    EXPECT_GT(r.Right, r.Left);
    double distance = 0;
    EXPECT_EQ(fVect->HitTestObject(r.Left + 2, r.Top + 2, false, distance), label);
    EXPECT_EQ(distance, 0);
}

// Lines, line ends and boxes reaching a billion pixels beyond the view: only the part inside is
// drawn, where the whole shape has it.
TEST_F(VectDrawing, HugeShapesDrawWhatShows) {
    struct Case {
        const char* Name;
        TIEVObjectKind Kind;
        int32_t X1, Y1, X2, Y2;
        TIEVLineEnd StartShape, EndShape;
        QPoint DarkAt[2], LightAt[2];
    };
    constexpr int32_t far = 1 << 28;
    // Shapes are 2^30 long and wide. From (10, 20) to (70, 20) the outward end's triangle has
    // its tip on (70, 20) and widens by a pixel up and down per pixel back; the inward start's
    // covers every pixel right of x 10.
    // clang-format off
    const Case cases[] = {
        {"outward end", vokLine, 10, 20, 70, 20, vleNone, vleOutwardArrow,
         {{40, 45}, {20, 20}}, {{75, 20}, {60, 45}}},
        {"inward start", vokLine, 10, 20, 70, 20, vleInwardArrow, vleNone,
         {{40, 55}, {75, 2}}, {{5, 20}, {5, 55}}},
        {"line across", vokLine, -far, 30, far, 30, vleNone, vleNone,
         {{0, 30}, {79, 30}}, {{40, 25}, {40, 35}}},
        {"diagonal", vokLine, -far, -far, far, far, vleNone, vleNone,
         {{5, 5}, {50, 50}}, {{5, 50}, {50, 5}}},
        {"box", vokBox, -far, -far, 40, 30, vleNone, vleNone,
         {{10, 10}, {40, 20}}, {{50, 20}, {20, 40}}},
    };
    // clang-format on
    for (const bool antialias : {false, true})
        for (const Case& c : cases) {
            MakeVect(80, 60);
            fVect->ObjAntialias = antialias;
            Add(c.Kind, c.X1, c.Y1, c.X2, c.Y2, [&](TIEVObject& t) {
                t.StartShape = c.StartShape;
                t.EndShape = c.EndShape;
                t.ShapeWidth = t.ShapeLength = 1 << 30;
                t.PenColor = t.BrushColor = platform::clBlack;
                t.BrushStyle = platform::bsSolid;
            });
            const QImage s = Screen();
            for (const QPoint& p : c.DarkAt)
                EXPECT_TRUE(Dark(s.pixel(p))) << c.Name << antialias << p.x() << "," << p.y();
            for (const QPoint& p : c.LightAt)
                EXPECT_FALSE(Dark(s.pixel(p))) << c.Name << antialias << p.x() << "," << p.y();
        }
}

// Without the antialiased drawing layer, ForceAntialias draws a plain black line at twice the
// size and halves it: its edges take grey levels between black and the white image, which a
// line drawn without it never has. Burnt into the image the same way.
TEST_F(VectDrawing, ForcedAntialiasWithoutTheLayerSmoothsEdges) {
    // The pixels the line touches, and of them those between black and white.
    const auto levels = [](const QImage& Image) {
        std::pair<int, int> count{0, 0};
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x) {
                const int g = qGreen(Image.pixel(x, y));
                count.first += g < 235 ? 1 : 0;
                count.second += g > 20 && g < 235 ? 1 : 0;
            }
        return count;
    };
    IEGDIPlusAllowed = false;
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        MakeVect(80, 60);
        fVect->SetForceAntialias(force);
        Add(vokLine, 5, 7, 70, 40, [](TIEVObject& t) {
            t.PenColor = platform::clBlack;
            t.PenWidth = 1;
        });
        const auto [touched, grey] = levels(Screen());
        EXPECT_GT(touched, 60);
        EXPECT_EQ(grey > 10, force) << grey;
        fVect->DrawObjectsOntoImage(force);
        QImage burnt(80, 60, QImage::Format_RGB32);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const TIERGBPixel p = fVect->GetImageBitmap()->ReadPixel24(x, y);
                burnt.setPixel(x, y, qRgb(p.r, p.g, p.b));
            }
        const auto [burntTouched, burntGrey] = levels(burnt);
        EXPECT_GT(burntTouched, 60);
        EXPECT_EQ(burntGrey > 10, force) << burntGrey;
    }
    IEGDIPlusAllowed = true;
}

TEST_F(VectDrawing, BurningIntoAOneBitImageKeepsItOneBit) {
    MakeVect(40, 30);
    TIEBitmap* image = fVect->GetImageBitmap();
    image->Allocate(40, 30, ie1g);
    image->Fill(1);
    fVect->Update();
    Add(vokBox, 5, 5, 15, 15, [](TIEVObject& t) {
        t.BrushStyle = platform::bsSolid;
        t.BrushColor = platform::clBlack;
    });
    fVect->DrawObjectsOntoImage(true);
    EXPECT_EQ(image->PixelFormat(), ie1g);
    const auto white = [image](int x, int y) {
        return (image->GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
    };
    EXPECT_FALSE(white(10, 10));
    EXPECT_TRUE(white(25, 10));
}

TEST_F(VectDrawing, BurningIntoAnImageWithoutPixelsLeavesItAlone) {
    // A new view's image resized has a size but no pixel format and no rows.
    TZazodEdVect view;
    view.SetLegacyBitmap(false);
    TIEVObject& box = *view.GetObjectRecord(IEV_TEMPLATE);
    box.Kind = vokBox;
    box.X1 = 2, box.Y1 = 3, box.X2 = 12, box.Y2 = 9;
    box.BrushStyle = platform::bsSolid;
    view.AddObjectFromTemplate(box);
    view.GetAttachedProc()->ImageResize(13, 10, 0, 0, 0);
    TIEBitmap* image = view.GetImageBitmap();
    ASSERT_EQ(image->Width(), 13);
    ASSERT_TRUE(image->IsEmpty());
    view.DrawObjectsOntoImage(true);
    EXPECT_TRUE(image->IsEmpty());
    EXPECT_EQ(view.ObjectsCount(), 1);
}

TEST_F(VectDrawing, ShapesCoverWhatImageMagickDraws) {
    // Each filled shape (the line 19 pixels wide) at bitmap scale against the same primitive
    // drawn by ImageMagick without antialiasing: intersection over union at least 0.95 and
    // every dark pixel of either within one pixel of a dark pixel of the other.
    const struct {
        TIEVObjectKind Kind;
        int32_t X1, Y1, X2, Y2;
        const char* Draw;
    } cases[] = {
        {vokLine, 10, 12, 50, 28, "line 10,12 50,28"},
        {vokBox, 8, 8, 48, 30, "rectangle 8,8 48,30"},
        {vokEllipse, 6, 4, 54, 34, "ellipse 30,19 24,15 0,360"},
        {vokPolyline, 4, 4, 50, 34, "polygon 4,4 50,20 20,34"},
    };
    for (const auto& c : cases) {
        MakeVect(60, 40);
        const bool line = c.Kind == vokLine;
        Add(c.Kind, c.X1, c.Y1, c.X2, c.Y2, [line](TIEVObject& t) {
            t.PenColor = platform::clBlack;
            t.PenWidth = line ? 19 : 1;
            t.BrushStyle = platform::bsSolid;
            t.BrushColor = platform::clBlack;
            t.Points = {{4, 4}, {50, 20}, {20, 34}};
            t.PointsBase = {4, 4, 50, 34};
            t.Closed = true;
        });
        fVect->DrawObjectsOntoImage(false);
        TIEBitmap* image = fVect->GetImageBitmap();
        const QByteArray pgm = test::RunPeer(
            "convert-im6.q16",
            {"-size", "60x40", "xc:white", "+antialias", "-fill", "black", "-stroke", "black",
             "-strokewidth", line ? "19" : "1", "-draw", c.Draw, "-depth", "8", "gray:-"});
        ASSERT_EQ(pgm.size(), 60 * 40);
        const auto ours = [&](int x, int y) { return image->ReadPixel24(x, y).r < 128; };
        const auto peer = [&](int x, int y) { return uint8_t(pgm[y * 60 + x]) < 128; };
        const auto near = [](auto& plane, int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < 60 && y + dy >= 0 && y + dy < 40 &&
                        plane(x + dx, y + dy))
                        return true;
            return false;
        };
        int both = 0, either = 0, strays = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                both += ours(x, y) && peer(x, y);
                either += ours(x, y) || peer(x, y);
                strays += (ours(x, y) && !near(peer, x, y)) || (peer(x, y) && !near(ours, x, y));
            }
        ASSERT_GT(either, 0) << c.Draw;
        EXPECT_EQ(strays, 0) << c.Draw;
        // ImageMagick counts the pixels its wide stroke's edge passes through as inside: the
        // line keeps a thin ring more.
        EXPECT_GE(double(both) / either, line ? 0.93 : 0.95)
            << c.Draw << ": " << both << " of " << either;
    }
}

TEST_F(VectDrawing, TextAndMemoWriteInsideTheirBox) {
    for (TIEVObjectKind kind : {vokText, vokMemo}) {
        MakeVect(120, 60);
        Add(kind, 10, 10, 100, 40, [](TIEVObject& t) {
            t.Text = "Hello";
            t.PenColor = platform::clBlack;
            t.PenStyle = platform::psClear;
            t.MemoBorderStyle = platform::psClear;
            t.BrushStyle = platform::bsClear;
            t.MemoBackStyle = platform::bsClear;
            TIELogFont font;
            font.SetHeight(-14);
            t.Font = font;
        });
        const QImage s = Screen();
        int inside = 0, outside = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                (x >= 10 && x <= 100 && y >= 10 && y <= 40 ? inside : outside) +=
                    Dark(s.pixel(x, y));
        EXPECT_GT(inside, 20) << int(kind);
        EXPECT_EQ(outside, 0) << int(kind);
        EXPECT_EQ(fVect->GetObjectRecord(0)->Text, "Hello");
    }
}

// A Greek system writes the angle's degrees in the Greek character set; any other keeps the
// object's font as it is.
TEST_F(VectDrawing, AngleTextTakesTheGreekCharsetOfAGreekSystem) {
    const struct {
        const char* Locale;
        int Charset;
    } cases[] = {{"el_GR.UTF-8", 161}, {"en_US.UTF-8", 1}};
    for (const auto& c : cases) {
        const test::ScopedMessagesLocale locale(c.Locale, nullptr, nullptr);
        MakeVect(80, 60);
        Add(vokAngle, 10, 20, 60, 50, [](TIEVObject& t) {
            t.AnglePoints = {{{10, 50}, {30, 20}, {60, 50}}};
        });
        int charset = -1;
        fVect->OnAfterDrawObject = [&](TZazodEdVect*, int32_t, platform::TBitmap& Destination,
                                       const platform::TRect&, bool DrawingAlpha, bool&) {
            if (!DrawingAlpha)
                charset = Destination.Canvas().Font().Charset;
        };
        Screen();
        EXPECT_EQ(charset, c.Charset) << c.Locale;
    }
}

namespace {

enum class TRaiser { BeforeDraw, AfterDraw, CustomDraw };

// A custom object that draws nothing itself: its drawing goes to a hook.
class THookedObject : public TIEVCustomObject {
public:
    explicit THookedObject(std::function<void(bool AlphaPass)> Hook) : fHook(std::move(Hook)) {}
    std::unique_ptr<TIEVCustomObject> Clone() const override {
        return std::make_unique<THookedObject>(*this);
    }
    void Draw(platform::TBitmap&, int32_t, int32_t, int32_t, int32_t, bool AlphaPass, double,
              double) override {
        fHook(AlphaPass);
    }

private:
    std::function<void(bool)> fHook;
};

// The values a drawing step may switch for a while.
std::string Describe(const TIEVObjectValues& V) {
    std::ostringstream out;
    out << "kind " << int(V.Kind) << " box " << V.X1 << "," << V.Y1 << "," << V.X2 << "," << V.Y2
        << std::hex << " pen " << V.PenColor << " brush " << V.BrushColor << " label "
        << V.LabelBrushColor << " memo border " << V.MemoBorderColor << std::dec << " angle";
    for (const platform::TPoint& p : V.AnglePoints)
        out << " " << p.X << "," << p.Y;
    return out.str();
}

// What a drawing step leaves behind: the objects' and the template's values, the drawing
// settings, the image changes announced, and later paints of the view without its first object
// and as it is.
struct TLeft {
    std::vector<std::string> Values;
    bool ForceAntialias = false, QuickDrawing = false;
    int ImageChanges = 0;
    QImage LaterWithoutFirst, Later;
};

class VectDrawingRaise : public VectDrawing {
protected:
    struct TCase {
        const char* Name;
        TRaiser Raiser;
        bool AlphaPass;
        int Call; // the call of Raiser in that pass that raises
        std::function<void()> Scene, Step;
        // A raise undoes the whole step (a burn): the run compared with does not take the step.
        bool Undone = false;
    };

    // The case's step, its handler raising at the case's call; in the run it is compared with,
    // the handler takes that object over instead, or the step a raise undoes is not taken.
    TLeft Run(const TCase& Case, bool Raising) {
        fCase = &Case;
        fRaising = Raising;
        fArmed = fReached = false;
        fCalls = 0;
        Case.Scene();
        const auto handler = [this](TRaiser Raiser) {
            return [this, Raiser](TZazodEdVect*, int32_t, platform::TBitmap&,
                                  const platform::TRect&, bool AlphaPass,
                                  bool& Handled) { Handled = Reach(Raiser, AlphaPass); };
        };
        fVect->OnBeforeDrawObject = handler(TRaiser::BeforeDraw);
        fVect->OnAfterDrawObject = handler(TRaiser::AfterDraw);
        TLeft left;
        fVect->OnImageChange = [&left](TZazodEdView*) { ++left.ImageChanges; };
        if (Raising || !Case.Undone) {
            fArmed = true;
            try {
                Case.Step();
            } catch (const std::runtime_error&) {
                // a burn passes the raise on; a paint ends there
            }
            fArmed = false;
            EXPECT_TRUE(fReached) << Case.Name;
        }
        fVect->OnImageChange = nullptr;
        for (int32_t h : fVect->DrawingOrder())
            left.Values.push_back(Describe(*fVect->GetObjectRecord(h)));
        left.Values.push_back(Describe(*fVect->GetObjectRecord(IEV_TEMPLATE)));
        left.ForceAntialias = fVect->ForceAntialias();
        left.QuickDrawing = fVect->QuickDrawing();
        // Without the first object first: drawing it again would hide what it left.
        TIEVStyle* firstStyle = fVect->ObjectsCount() > 0
                                    ? &fVect->GetObjectRecord(fVect->DrawingOrder().front())->Style
                                    : nullptr;
        if (firstStyle)
            *firstStyle &= ~IEVS(vosVisible);
        fVect->Update();
        left.LaterWithoutFirst = Screen();
        if (firstStyle)
            *firstStyle |= IEVS(vosVisible);
        fVect->Update();
        left.Later = Screen();
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            Release(0, 0);
        return left;
    }

    // True (the object taken over) at the case's call, where the raising run raises instead.
    bool Reach(TRaiser Raiser, bool AlphaPass) {
        if (!fArmed || Raiser != fCase->Raiser || AlphaPass != fCase->AlphaPass ||
            ++fCalls != fCase->Call)
            return false;
        fReached = true;
        if (fRaising)
            throw std::runtime_error("the handler raises");
        return true;
    }

    // A first object of Kind with a soft shadow, so that it goes through the render cache, then
    // a box over the whole view that draws nothing but also goes through the cache: where the
    // cache's alpha plane is not clear, the box's colour shows.
    void Objects(TIEVObjectKind Kind) {
        MakeVect(80, 50);
        const int32_t first = Add(Kind, 10, 8, 60, 40, [](TIEVObject& t) {
            t.Text = "Ab";
            t.Transparency = 128;
            t.PenColor = platform::clRed;
            t.BrushStyle = platform::bsSolid;
            t.BrushColor = platform::clYellow;
            t.LabelBrushColor = platform::clLime;
            t.MemoBorderColor = platform::clNavy;
            t.Shadow.Enabled = true;
            t.Shadow.Radius = 2;
            t.Shadow.OffsetX = t.Shadow.OffsetY = 3;
        });
        if (Kind == vokBitmap) {
            TIEBitmap picture(8, 8, ie24RGB);
            picture.Fill(0x336699);
            fVect->SetObjectBitmap(first, &picture);
        }
        if (Kind == vokCustom)
            fVect->GetObjectRecord(first)->Custom = std::make_unique<THookedObject>(
                [this](bool AlphaPass) { Reach(TRaiser::CustomDraw, AlphaPass); });
        Add(vokBox, 0, 0, 79, 49, [](TIEVObject& t) {
            t.PenStyle = platform::psClear;
            t.BrushStyle = platform::bsClear;
            t.PenColor = platform::clBlue;
            t.Shadow.Enabled = true;
        });
    }

    // Two black boxes side by side on a white image of Format.
    void Boxes(TIEPixelFormat Format) {
        MakeVect(80, 50);
        TIEBitmap* image = fVect->GetImageBitmap();
        if (Format != ie24RGB) {
            image->Allocate(80, 50, Format);
            image->Fill(255);
            fVect->Update();
        }
        ASSERT_EQ(image->PixelFormat(), Format);
        if (Format == ie24RGB) {
            ASSERT_EQ(image->Location(), ieTBitmap);
        }
        for (int32_t x : {5, 45})
            Add(vokBox, x, 10, x + 25, 40, [](TIEVObject& t) {
                t.BrushStyle = platform::bsSolid;
                t.BrushColor = platform::clBlack;
            });
    }

    const TCase* fCase = nullptr;
    bool fRaising = false, fArmed = false, fReached = false;
    int fCalls = 0;
};

} // namespace

// A drawing handler that raises once ends its drawing step, and leaves the vector layer as a
// handler taking the object over would, or, after a burn, as it was before: the objects'
// colours and points, the template, forced antialiasing, quick drawing, the image changes
// announced and every later paint are those of that run.
TEST_F(VectDrawingRaise, ARaisingHandlerLeavesTheLayerAsItWas) {
    platform::TTimer::ManualTimers timers;
    const auto paint = [this] { Screen(); };
    const auto burn = [this] { fVect->DrawObjectsOntoImage(true); };
    const TCase cases[] = {
        {"before drawing a text's alpha", TRaiser::BeforeDraw, true, 1,
         [this] { Objects(vokText); }, paint},
        {"after drawing a text's alpha", TRaiser::AfterDraw, true, 1, [this] { Objects(vokText); },
         paint},
        {"a custom object drawing its alpha", TRaiser::CustomDraw, true, 1,
         [this] { Objects(vokCustom); }, paint},
        // A picture puts its own alpha into the cache while its colours are drawn.
        {"after drawing a picture", TRaiser::AfterDraw, false, 1, [this] { Objects(vokBitmap); },
         paint},
        // A box drawn straight, with the button held (quick drawing on) and without forced
        // antialiasing.
        {"before burning a box in", TRaiser::BeforeDraw, false, 1,
         [this] {
             MakeVect(80, 50);
             Add(vokBox, 10, 8, 60, 40, [](TIEVObject& t) { t.BrushStyle = platform::bsSolid; });
             Press(70, 45);
             Screen();
             ASSERT_TRUE(fVect->QuickDrawing());
         },
         burn, true},
        // The first box is burnt in when the second raises: a 24-bit image is drawn on in place,
        // any other on a copy.
        {"before burning the second box into a 24-bit image", TRaiser::BeforeDraw, false, 2,
         [this] { Boxes(ie24RGB); }, burn, true},
        {"before burning the second box into an 8-bit image", TRaiser::BeforeDraw, false, 2,
         [this] { Boxes(ie8g); }, burn, true},
        {"before drawing the ruler being dragged out", TRaiser::BeforeDraw, false, 1,
         [this] {
             MakeVect(80, 50);
             fVect->SetVectInteract(IEVI(viPutRuler));
             Press(10, 10);
             Move(60, 40);
         },
         paint},
        // The angle is drawn as it is, then with its next point at the mouse.
        {"before drawing an angle's next point", TRaiser::BeforeDraw, false, 2,
         [this] {
             MakeVect(80, 50);
             fVect->SetVectInteract(IEVI(viPutAngle));
             Click(10, 40);
             Move(60, 40);
         },
         paint},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLeft expected = Run(c, false);
        const TLeft left = Run(c, true);
        EXPECT_EQ(left.Values, expected.Values);
        EXPECT_EQ(left.ForceAntialias, expected.ForceAntialias);
        EXPECT_EQ(left.QuickDrawing, expected.QuickDrawing);
        EXPECT_EQ(left.ImageChanges, expected.ImageChanges);
        EXPECT_TRUE(left.LaterWithoutFirst == expected.LaterWithoutFirst);
        EXPECT_TRUE(left.Later == expected.Later);
    }
}
