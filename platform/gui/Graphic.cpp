/*
 * Implements graphics that load, save, draw and copy themselves, and a picture that owns one
 * graphic of whichever class fits its content. A registry behind one mutex maps file extensions
 * and clipboard formats to factories; TPicture looks up a factory there, fills a new graphic and
 * only then replaces the one it holds. Graphics are assigned in two steps: the destination tries
 * the source classes it knows, then the source is asked to write itself into the destination.
 * Changes to a graphic's content end in Changed(), which notifies its listener.
 */
#include "platform/gui/Graphic.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct TFileFormat {
    std::string extension; // lower case, without the dot
    std::string description;
    // Compared with what ClassName() of a graphic returns, so both must be spelled alike for
    // TPicture::Assign to find the factory.
    std::string className;
    TGraphicFactory factory;
};

struct TClipboardFormat {
    std::string name;
    std::string className;
    TGraphicFactory factory;
};

// The lock covers both lists and the icon's format name. It is not recursive: code that holds it
// must not call anything that takes it again, such as TIcon::ClipboardFormat.
struct TRegistry {
    std::mutex lock;
    std::vector<TFileFormat> files;
    std::vector<TClipboardFormat> clipboard;
    std::string iconClipboardFormat;
};

TRegistry& Registry() {
    // Created at first use, so classes can register themselves from static initialisers in any
    // order.
    static TRegistry registry;
    return registry;
}

// A dot before the last slash belongs to a directory: "/photos.old/cat" has no extension,
// "/photos/Cat.BMP" gives "bmp".
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return LowerCase(path.substr(dot + 1));
}

// Returns a copy of the factory, so the caller runs it after the lock is released. An empty result
// means an unknown extension. The first registration of an extension wins, and the built-in "bmp"
// is consulted last, so a registered class can take its place.
TGraphicFactory FileFactory(const std::string& extension) {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    for (const TFileFormat& format : registry.files)
        if (format.extension == extension)
            return format.factory;
    if (extension == "bmp")
        return [] { return std::make_unique<TBitmapGraphic>(); };
    return {};
}

} // namespace

// ---- TGraphic ----

void TGraphic::SetTransparent(bool transparent) {
    if (fTransparent == transparent)
        return;
    fTransparent = transparent;
    Changed();
}

void TGraphic::Changed() {
    // Set before the listener runs, so that it already sees the graphic as modified.
    Modified = true;
    if (OnChange)
        OnChange(*this);
}

void TGraphic::Progress(TProgressStage stage, int percent, const std::string& message) {
    if (OnProgress)
        OnProgress(*this, stage, percent, false, TRect{}, message);
}

void TGraphic::LoadFromFile(const std::string& path) {
    TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) {
    TFileStream stream(path, fmCreate);
    SaveToStream(stream);
}

// Graphics of the same class are equal when they save to the same bytes. The casts are needed
// because Empty and SaveToStream are not const.
bool TGraphic::Equals(const TGraphic* other) {
    if (other == this)
        return true;
    if (!other || other->ClassName() != ClassName())
        return false;
    // Empty graphics are settled here without being saved: two are equal, one empty and one filled
    // are not.
    if (Empty() || const_cast<TGraphic*>(other)->Empty())
        return Empty() == const_cast<TGraphic*>(other)->Empty();
    TMemoryStream mine;
    TMemoryStream theirs;
    SaveToStream(mine);
    const_cast<TGraphic*>(other)->SaveToStream(theirs);
    // Sizes are compared first, because std::equal reads as many bytes from the second buffer as
    // the first one holds.
    return mine.Size() == theirs.Size() &&
           std::equal(static_cast<const uint8_t*>(mine.Memory()),
                      static_cast<const uint8_t*>(mine.Memory()) + mine.Size(),
                      static_cast<const uint8_t*>(theirs.Memory()));
}

// Reached when the destination does not know the source's class. An override of AssignTo may call
// Assign back on the destination only for a class that it handles itself, or the two would call
// each other without end.
void TGraphic::Assign(const TGraphic* source) {
    if (source && source->AssignTo(this))
        return;
    RaiseCannotAssign(source, *this);
}

bool TGraphic::AssignTo(TGraphic*) const {
    return false;
}

void RaiseCannotAssign(const TGraphic* source, const TGraphic& dest) {
    throw EConvertError(Format("Cannot assign a %s to a %s",
                               source ? source->ClassName() : std::string("nil"),
                               dest.ClassName()));
}

// ---- TBitmapGraphic ----

void TBitmapGraphic::Draw(TCanvas& canvas, const TRect& rect) {
    canvas.StretchDraw(rect, fBitmap);
}

void TBitmapGraphic::SetWidth(int width) {
    fBitmap.SetWidth(width);
    Changed();
}

void TBitmapGraphic::SetHeight(int height) {
    fBitmap.SetHeight(height);
    Changed();
}

void TBitmapGraphic::LoadFromStream(TStream& stream) {
    // Reads from the current position to the end, not the whole stream; a position beyond the end
    // counts as nothing to read.
    const int64_t count = stream.Size() - stream.Position();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(count, 0)));
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    fBitmap.LoadFromBmp(bytes);
    Changed();
}

void TBitmapGraphic::SaveToStream(TStream& stream) {
    const std::vector<uint8_t> bytes = fBitmap.SaveToBmp();
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TBitmapGraphic::LoadFromClipboardFormat(const QMimeData& data) {
    const QImage image = qvariant_cast<QImage>(data.imageData());
    // Thrown before the bitmap is touched, so its old content survives a failed paste.
    if (image.isNull())
        throw EInvalidGraphic("Unsupported clipboard format");
    // Both sides now use 4 bytes a pixel, so each row copies width * 4 bytes, 400 for 100 pixels.
    // Copying row by row leaves each image its own row layout.
    const QImage converted = image.convertToFormat(QImage::Format_RGB32);
    fBitmap.SetPixelFormat(pf32bit);
    fBitmap.SetSize(converted.width(), converted.height());
    for (int y = 0; y < converted.height(); ++y)
        std::copy_n(converted.constScanLine(y), size_t(converted.width()) * 4, fBitmap.ScanLine(y));
    Changed();
}

void TBitmapGraphic::SaveToClipboardFormat(QMimeData& data) {
    // A deep copy, so later drawing on the bitmap does not reach the clipboard's image.
    data.setImageData(fBitmap.Image().copy());
}

// Assigning the bitmap to itself copies nothing but still notifies, and a null source empties it
// to 0 by 0. Other classes go to the base, which asks the source to convert itself.
void TBitmapGraphic::Assign(const TGraphic* source) {
    if (const auto* other = dynamic_cast<const TBitmapGraphic*>(source)) {
        if (other != this)
            fBitmap.Assign(other->fBitmap);
        Changed();
        return;
    }
    if (!source) {
        fBitmap.SetSize(0, 0);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

bool TBitmapGraphic::AssignTo(TGraphic* dest) const {
    if (auto* other = dynamic_cast<TBitmapGraphic*>(dest)) {
        // Ends in the first branch of Assign, which knows this class, so the call does not come
        // back here.
        other->Assign(this);
        return true;
    }
    return false;
}

// ---- TIcon ----

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    if (fImage.isNull() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    // At its own size the image is drawn without resampling; otherwise it is stretched to the
    // rectangle, whatever its proportions.
    if (rect.Width() == fImage.width() && rect.Height() == fImage.height())
        canvas.DrawQImage(rect.Left, rect.Top, fImage);
    else
        canvas.DrawQImage(rect.Left, rect.Top,
                          fImage.scaled(rect.Width(), rect.Height(), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation));
}

void TIcon::SetWidth(int) {
    throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::SetHeight(int) {
    throw EInvalidGraphic("Cannot change the size of an icon");
}

// Checks and decodes before changing a field, so after an exception the icon still holds its
// former image.
void TIcon::TakeBytes(std::vector<uint8_t> bytes) {
    // An icon directory: reserved 0, type 1, at least one image, and an image Qt decodes.
    const bool directory = bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 &&
                           bytes[3] == 0 && (bytes[4] != 0 || bytes[5] != 0);
    QImage image;
    // fromRawData does not copy, so bytes has to stay in place until decoding is done; it is moved
    // away only afterwards.
    if (directory)
        image =
            QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                     qsizetype(bytes.size())),
                             "ICO");
    if (image.isNull())
        throw EInvalidGraphic("Icon image is not valid");
    // The original bytes are kept beside the decoded image: drawing uses the image, while saving
    // and the clipboard write the bytes back unchanged, with all the images of the directory.
    fBytes = std::move(bytes);
    fImage = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changed();
}

void TIcon::LoadFromStream(TStream& stream) {
    const int64_t count = stream.Size() - stream.Position();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(count, 0)));
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    TakeBytes(std::move(bytes));
}

void TIcon::SaveToStream(TStream& stream) {
    stream.WriteBuffer(fBytes.data(), int64_t(fBytes.size()));
}

void TIcon::LoadFromClipboardFormat(const QMimeData& data) {
    const QString format = QString::fromStdString(ClipboardFormat());
    // The format name is empty until SetClipboardFormat has been called, and until then icons can
    // be neither pasted nor copied.
    if (format.isEmpty() || !data.hasFormat(format))
        throw EInvalidGraphic("Unsupported clipboard format");
    const QByteArray bytes = data.data(format);
    TakeBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void TIcon::SaveToClipboardFormat(QMimeData& data) {
    const std::string format = ClipboardFormat();
    if (format.empty())
        throw EInvalidGraphic("Unsupported clipboard format");
    data.setData(
        QString::fromStdString(format),
        QByteArray(reinterpret_cast<const char*>(fBytes.data()), qsizetype(fBytes.size())));
}

void TIcon::Assign(const TGraphic* source) {
    if (const auto* other = dynamic_cast<const TIcon*>(source)) {
        if (other != this) {
            // Bytes and image are copied together, since one is decoded from the other.
            fBytes = other->fBytes;
            fImage = other->fImage;
        }
        Changed();
        return;
    }
    if (!source) {
        fBytes.clear();
        fImage = QImage();
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

bool TIcon::AssignTo(TGraphic* dest) const {
    if (auto* other = dynamic_cast<TIcon*>(dest)) {
        other->Assign(this);
        return true;
    }
    return false;
}

void TIcon::SetClipboardFormat(const std::string& name) {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    registry.iconClipboardFormat = name;
}

std::string TIcon::ClipboardFormat() {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    // The copy is made while the lock is still held, so a concurrent SetClipboardFormat cannot
    // change the string during it.
    return registry.iconClipboardFormat;
}

// ---- TPicture ----

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    fGraphic = std::move(graphic);
    Changed();
}

// Not a mere getter: if the picture holds nothing or another class, such as an icon, that content
// is discarded for an empty bitmap and the listener is told. The reference is valid until the
// graphic is next replaced.
TBitmap& TPicture::Bitmap() {
    auto* bitmap = dynamic_cast<TBitmapGraphic*>(fGraphic.get());
    if (!bitmap) {
        auto fresh = std::make_unique<TBitmapGraphic>();
        bitmap = fresh.get();
        fGraphic = std::move(fresh);
        Changed();
    }
    return bitmap->Bitmap();
}

void TPicture::LoadFromFile(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    const TGraphicFactory factory = FileFactory(extension);
    if (!factory)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extension));
    // Loaded before it is installed, so a file that fails to load leaves the picture as it was.
    std::unique_ptr<TGraphic> graphic = factory();
    graphic->LoadFromFile(path);
    SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& path) {
    // An empty picture writes nothing and creates no file.
    if (fGraphic)
        fGraphic->SaveToFile(path);
}

void TPicture::PasteFromClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        throw EInvalidGraphic("Unsupported clipboard format");
    // The first registered format that the clipboard offers wins, in order of registration. With
    // no match a bitmap is tried, which throws if the clipboard holds no image.
    TGraphicFactory factory;
    {
        TRegistry& registry = Registry();
        const std::lock_guard guard(registry.lock);
        for (const TClipboardFormat& format : registry.clipboard)
            if (data->hasFormat(QString::fromStdString(format.name))) {
                // Only copied here and called after the block: loading an icon reads its format
                // name under the same lock and would deadlock.
                factory = format.factory;
                break;
            }
    }
    std::unique_ptr<TGraphic> graphic =
        factory ? factory() : std::unique_ptr<TGraphic>(std::make_unique<TBitmapGraphic>());
    graphic->LoadFromClipboardFormat(*data);
    SetGraphic(std::move(graphic));
}

void TPicture::CopyToClipboard() {
    if (!fGraphic)
        return;
    auto data = std::make_unique<QMimeData>();
    fGraphic->SaveToClipboardFormat(*data);
    // The clipboard takes ownership of the data, hence release().
    QGuiApplication::clipboard()->setMimeData(data.release());
}

// Makes an independent copy, in a new graphic of the source's class if that class is registered
// for a file extension. Otherwise a bitmap is tried, and an exception from its Assign leaves this
// picture unchanged.
void TPicture::Assign(const TPicture& source) {
    if (&source == this)
        return;
    if (!source.fGraphic) {
        SetGraphic(nullptr);
        return;
    }
    std::unique_ptr<TGraphic> graphic;
    const std::string className = source.fGraphic->ClassName();
    {
        TRegistry& registry = Registry();
        const std::lock_guard guard(registry.lock);
        for (const TFileFormat& format : registry.files)
            if (format.className == className) {
                // Runs under the registry's lock, so a factory must not use the registry itself.
                graphic = format.factory();
                break;
            }
    }
    if (!graphic)
        graphic = std::make_unique<TBitmapGraphic>();
    graphic->Assign(source.fGraphic.get());
    SetGraphic(std::move(graphic));
}

void TPicture::Changed() {
    if (OnChange)
        OnChange(*this);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  std::string className, TGraphicFactory factory) {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    // Stored in lower case because ExtensionOf answers in lower case. A second registration of an
    // extension is kept behind the first and takes effect once the first one's class is
    // unregistered.
    registry.files.push_back(
        {LowerCase(extension), description, std::move(className), std::move(factory)});
}

void TPicture::RegisterClipboardFormat(const std::string& formatName, std::string className,
                                       TGraphicFactory factory) {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    registry.clipboard.push_back({formatName, std::move(className), std::move(factory)});
}

// Removes every entry of the class from both lists. Graphics that already exist stay as they are,
// and the built-in "bmp" remains because it is not in the list.
void TPicture::UnregisterGraphicClass(const std::string& className) {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    std::erase_if(registry.files,
                  [&](const TFileFormat& format) { return format.className == className; });
    std::erase_if(registry.clipboard,
                  [&](const TClipboardFormat& format) { return format.className == className; });
}

std::string TPicture::FileFormatDescription(const std::string& extension) {
    TRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    // Only registered formats have a description: "BMP" gives "" unless a class was registered for
    // it, although such files can be loaded.
    for (const TFileFormat& format : registry.files)
        if (format.extension == LowerCase(extension))
            return format.description;
    return {};
}

} // namespace platform
