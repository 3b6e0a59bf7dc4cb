/*
 * Ties the icon clipboard format to the icon class and to the picture registry, and undoes both
 * ties again.
 */
#include "imaging/codecs/ClipIcon.h"

#include "platform/gui/Graphic.h"
#include "platform/sys/Clipboard.h"

namespace imaging {

void RegisterIconClipboardFormat() {
    platform::RegisterClipboardFormatA(kIconClipboardFormat);
    platform::TIcon::SetClipboardFormat(kIconClipboardFormat);
    platform::TPicture::RegisterClipboardFormat(kIconClipboardFormat, "TIcon",
                                                [] { return std::make_unique<platform::TIcon>(); });
}

void UnregisterIconClipboardFormat() {
    // The registered format name itself is left in place.
    platform::TPicture::UnregisterGraphicClass("TIcon");
    platform::TIcon::SetClipboardFormat({});
}

} // namespace imaging
