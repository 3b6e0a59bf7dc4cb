// Takes a "ZAZODED TEXTMEMO" clipboard block apart and pastes it into a text control, then lays
// the text out and draws it: whatever the block holds (no zero byte, partial records, stray
// UTF-8 bytes, absurd font heights), the records never outnumber the text bytes, every byte
// is counted by exactly one record, and nothing is read or written outside the buffers.
#include "FuzzView.h"

#include "imaging/view/ietextc.h"
#include "platform/gui/Bitmap.h"

#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Qt's cache of hatch brush patterns is a static made on first use; made after the
    // scene, it would be gone when the scene's application cleans it up at exit.
    static const bool patternsFirst = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        QPainter(&image).fillRect(image.rect(), QBrush(Qt::black, Qt::HorPattern));
        return true;
    }();
    (void)patternsFirst;
    imaging::TZazodEdView& view = fuzz::SceneView();
    static imaging::TIETextControl* control = [&view] {
        auto* c = new imaging::TIETextControl(view.parentWidget());
        c->setGeometry(0, 0, 64, 48);
        return c;
    }();

    const imaging::TIETextMemoBlock block = imaging::IEParseTextMemoBlock(data, size);
    if (block.Formats.size() > block.Text.size() || block.Text.find('\0') != std::string::npos)
        std::abort();

    control->LendBuffers({}, {}, {});
    control->Reset();
    QMimeData mime;
    mime.setData(QString::fromLatin1(imaging::kIETextMemoFormatName),
                 QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    control->PasteFrom(mime);
    if (control->Text() != block.Text)
        std::abort();

    platform::TBitmap bitmap(64, 48);
    imaging::TIECanvas canvas(bitmap.Canvas(), false);
    control->LayOutAndDraw(canvas, 0, 0, 64, 48);

    int64_t counted = 0;
    for (const imaging::TIECharFormat& format : control->Formats())
        counted += format.UseCount;
    if (counted != control->TextLength())
        std::abort();
    control->DropUnusedFormats();
    for (int32_t index : control->FormatIndices())
        if (index < 0 || size_t(index) >= control->Formats().size())
            std::abort();
    return 0;
}
