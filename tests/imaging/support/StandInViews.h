#pragma once

#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/view/ieview.h"
#include "platform/gui/Bitmap.h"

// Views of the base class that the components attach to in tests.
namespace test {

// Shows a 6 x 4 ie24RGB image of its own.
struct TImageView : imaging::TIEView {
    imaging::TIEBitmap Image{6, 4, imaging::ie24RGB};
    imaging::TIEBitmap* GetImageBitmap() override { return &Image; }
};

// Offers only a legacy platform bitmap of 6 x 4 pixels, which it may drop (and free).
struct TLegacyView : imaging::TIEView {
    std::unique_ptr<platform::TBitmap> Legacy =
        std::make_unique<platform::TBitmap>(6, 4, platform::pf24bit);
    platform::TBitmap* GetLegacyBitmap() override { return Legacy.get(); }
    void DropLegacy() {
        Legacy.reset();
        NotifyListeners();
    }
};

} // namespace test
