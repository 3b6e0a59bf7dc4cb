// The objects stream of a vector view:
//   - 10,000 mixed objects without pictures written and read, against zlib's compress2 and
//     uncompress at the default level over the same uncompressed record bytes;
//   - 100 picture objects with 256 x 256 24-bit pictures of their own, written and read, against
//     a bare libpng loop writing and reading the same pixels at the same compression level and
//     row filter (5 and none, the PNG writer's defaults) in memory.
#include "BenchPeers.h"
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/ielibrary_units.h"
#include "imaging/view/zazodedvect.h"
#include "platform/rtl/Stream.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// kSide sizes the pictures and the PNG header that BareEncode writes, so the pixels handed to
// libpng and the declared size agree.
constexpr int kObjects = 10000, kPictures = 100, kSide = 256;

// The kinds without pictures or custom instances, in turn.
constexpr TIEVObjectKind kKinds[] = {vokLine,  vokBox,      vokEllipse, vokArc,  vokText,
                                     vokRuler, vokPolyline, vokAngle,   vokMemo, vokLabelLine};

// One record serves as the template for every object, so whatever a kind sets must be set back for
// the next. With ten kinds in turn, each kind gets 1,000 of the 10,000 objects.
void FillObjects(TZazodEdVect& View) {
    TIEVObject r;
    TIELogFont font;
    font.SetHeight(-14);
    font.SetFaceName("Arial");
    for (int i = 0; i < kObjects; ++i) {
        r.Kind = kKinds[i % std::size(kKinds)];
        // Boxes are 40 to 52 wide and 30 to 36 high, never empty. For i = 1000 the corner is (3,
        // 2) and the far corner (3 + 40 + 12, 2 + 30 + 6) = (55, 38).
        r.X1 = i % 997, r.Y1 = i % 499, r.X2 = r.X1 + 40 + i % 13, r.Y2 = r.Y1 + 30 + i % 7;
        r.Name = "object " + std::to_string(i);
        r.Tag = i;
        // The factor runs from 0 to 4, so no byte carries into the next: the largest colour is
        // 0x4080C0.
        r.PenColor = 0x102030u * uint32_t(i % 5);
        r.Font = font;
        r.Text = r.Kind == vokText || r.Kind == vokMemo || r.Kind == vokLabelLine
                     ? "label number " + std::to_string(i)
                     : std::string();
        // A memo has one format index per character, all 0, pointing at the single entry of
        // CharFormats. Object 8, the first memo, has the 14 characters of "label number 8" and so
        // 14 indexes. The other kinds get empty arrays, which also drops what the last memo left.
        r.CharFormatIndex.assign(r.Kind == vokMemo ? r.Text.size() : 0, 0);
        r.CharFormats.assign(r.Kind == vokMemo ? 1 : 0, IEEmptyCharFormat());
        r.Points.clear();
        if (r.Kind == vokPolyline)
            r.Points = {{0, 0}, {10, 4}, {20, 0}, {30, 9}};
        // The bounds of the four polyline points above; the other kinds carry them too, with no
        // points.
        r.PointsBase = {0, 0, 30, 9};
        View.AddObjectFromTemplate(r);
    }
}

// The seed is fixed, so every run packs the same pixels and results can be compared between runs.
void FillPictures(TZazodEdVect& View) {
    TIEVObject r;
    r.Kind = vokBitmap;
    uint32_t seed = 1;
    for (int i = 0; i < kPictures; ++i) {
        TIEBitmap picture(kSide, kSide, ie24RGB);
        for (int y = 0; y < kSide; ++y) {
            uint8_t* row = picture.GetScanline(y);
            for (int x = 0; x < kSide; ++x) {
                // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The
                // lowest bits of such a generator repeat quickly, so the noise is taken from bit
                // 16 upwards.
                seed = seed * 1103515245u + 12345u;
                // A gradient with noise of 0 to 3 on top, cut to a byte: x = 200, i = 99 and noise
                // 3 give 302, stored as 46. The third channel has no noise.
                row[x * 3] = uint8_t(x + i + ((seed >> 16) & 3));
                row[x * 3 + 1] = uint8_t(y + ((seed >> 20) & 3));
                row[x * 3 + 2] = uint8_t((x + y) / 2 + i);
            }
        }
        // The object is added first because the call's result names the object that takes the
        // picture.
        View.SetObjectBitmap(View.AddObjectFromTemplate(r), &picture);
    }
}

// ---- the bare libpng loops, in memory ----

struct TMemoryReader {
    // A read position over bytes it does not own; Data and Left move together, so Left is what
    // remains from Data on.
    const uint8_t* Data;
    size_t Left;
};

// libpng expects exactly length bytes or no return at all, so a short source ends in png_error,
// which leaves through BareError.
void MemoryRead(png_structp png, png_bytep data, size_t length) {
    auto* source = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    if (length > source->Left)
        png_error(png, "short");
    std::memcpy(data, source->Data, length);
    source->Data += length;
    source->Left -= length;
}

void MemoryWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given explicitly because with a null flush callback libpng falls back on its own, which takes
// the io pointer for a FILE, while here it is a vector.
void NoFlush(png_structp) {}

// libpng does not allow an error handler to return. The jump lands at the setjmp of BareEncode or
// BareDecode with the value 1, so their body is left and the structs are destroyed.
[[noreturn]] void BareError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void BareWarning(png_structp, png_const_charp) {}

// MemoryWrite appends to Out, so the callers pass it in empty.
void BareEncode(TIEBitmap& Picture, std::vector<uint8_t>& Out) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, BareError, BareWarning);
    png_infop info = png_create_info_struct(png);
    // The first pass returns 0 and runs the body. png and info are set before this point and so
    // keep their values after a jump; objects with destructors must stay out of the body, as a
    // jump would skip them.
    if (!setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &Out, MemoryWrite, NoFlush);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 5);
        png_set_bgr(png);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y)
            png_write_row(png, Picture.GetScanline(y));
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
}

void BareDecode(const std::vector<uint8_t>& Data, TIEBitmap& Picture) {
    TMemoryReader source{Data.data(), Data.size()};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, BareError, BareWarning);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_set_read_fn(png, &source, MemoryRead);
        png_read_info(png, info);
        png_set_bgr(png);
        // Must follow png_set_bgr, as it fixes the transformations for the rows read next.
        png_read_update_info(png, info);
        Picture.Allocate(int32_t(png_get_image_width(png, info)),
                         int32_t(png_get_image_height(png, info)), ie24RGB);
        // One pass gives finished rows because BareEncode writes without interlacing.
        for (int32_t y = 0; y < Picture.Height(); ++y)
            png_read_row(png, Picture.GetScanline(y), nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

// Everything the benchmarks share, built once. The views are filled before the streams are written
// from them, and the read benchmarks all load into target.
struct Scene {
    std::unique_ptr<TZazodEdVect> objects, pictures, target;
    std::vector<uint8_t> records; // the uncompressed record bytes of the objects stream
    platform::TMemoryStream objectsStream, picturesStream;

    Scene() {
        objects = std::make_unique<TZazodEdVect>();
        pictures = std::make_unique<TZazodEdVect>();
        target = std::make_unique<TZazodEdVect>();
        FillObjects(*objects);
        FillPictures(*pictures);
        platform::TMemoryStream raw;
        // The count goes first, then all the records, so zlib gets one flat block to pack.
        raw.WriteLE<int32_t>(objects->ObjectsCount());
        objects->WriteObjectRecord(raw, IEV_ALL_OBJECTS);
        const auto* p = static_cast<const uint8_t*>(raw.Memory());
        records.assign(p, p + raw.Size());
        objects->WriteObjectsStream(objectsStream);
        pictures->WriteObjectsStream(picturesStream);
    }
};

std::unique_ptr<Scene>& SceneHolder() {
    static std::unique_ptr<Scene> scene;
    return scene;
}

// Built by the first benchmark that asks, ahead of its timed loop, so the set-up is not measured.
Scene& TheScene() {
    if (!SceneHolder())
        SceneHolder() = std::make_unique<Scene>();
    return *SceneHolder();
}

void Objects_Write(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State) {
        platform::TMemoryStream out;
        scene.objects->WriteObjectsStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
}

void Zlib_Compress(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State) {
        // compressBound gives the worst-case size, so the output always fits. size goes in as the
        // capacity and comes back as the packed length.
        std::vector<uint8_t> out(compressBound(uLong(scene.records.size())));
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, scene.records.data(), uLong(scene.records.size()),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
}

void Objects_Read(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State) {
        // Rewound on each pass, since the stream is shared and reading moves its position.
        scene.objectsStream.SetPosition(0);
        scene.target->ReadObjectsStream(scene.objectsStream);
    }
}

void Zlib_Uncompress(benchmark::State& State) {
    Scene& scene = TheScene();
    std::vector<uint8_t> packed(compressBound(uLong(scene.records.size())));
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, scene.records.data(), uLong(scene.records.size()),
              Z_DEFAULT_COMPRESSION);
    for (auto _ : State) {
        // The packed data does not tell its full length, so the buffer takes it from records.
        std::vector<uint8_t> out(scene.records.size());
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
}

void Pictures_Write(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State) {
        platform::TMemoryStream out;
        scene.pictures->WriteObjectsStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
}

void Pictures_Read(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State) {
        scene.picturesStream.SetPosition(0);
        scene.target->ReadObjectsStream(scene.picturesStream);
    }
}

void Libpng_Write(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State)
        for (int i = 1; i <= kPictures; ++i) {
            std::vector<uint8_t> out;
            BareEncode(*scene.pictures->GetSharedBitmap(i), out);
            benchmark::DoNotOptimize(out.data());
        }
}

void Libpng_Read(benchmark::State& State) {
    Scene& scene = TheScene();
    // Encoded before the loop, so only decoding is timed.
    std::vector<std::vector<uint8_t>> encoded(kPictures);
    for (int i = 0; i < kPictures; ++i)
        BareEncode(*scene.pictures->GetSharedBitmap(i + 1), encoded[i]);
    for (auto _ : State)
        for (const auto& data : encoded) {
            TIEBitmap picture;
            BareDecode(data, picture);
            benchmark::DoNotOptimize(picture.GetScanline(0));
        }
}

} // namespace

BENCHMARK(Objects_Write)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Zlib_Compress)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Objects_Read)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Zlib_Uncompress)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Pictures_Write)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Libpng_Write)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Pictures_Read)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Libpng_Read)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    // Each row is a label, the measured benchmark and its peer; the names must match the functions
    // registered above.
    program.Ratios = {
        {"objects write", "Objects_Write", "Zlib_Compress"},
        {"objects read", "Objects_Read", "Zlib_Uncompress"},
        {"pictures write", "Pictures_Write", "Libpng_Write"},
        {"pictures read", "Pictures_Read", "Libpng_Read"},
    };
    // Lets the runner free the views and streams, which would otherwise live until static
    // destruction.
    program.Release = [] { SceneHolder().reset(); };
    return bench::RunBenchmarks(argc, argv, program);
}
