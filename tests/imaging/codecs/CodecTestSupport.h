#pragma once

#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// What the GIF, PNG and Targa codec tests share: a test image, a progress record, and what the
// peers make of them.
namespace test {

class CodecTest : public ImagingIOTest {
protected:
    // A progress record over fAborting, cleared.
    imaging::TIEProgressRecord& Progress();

    imaging::TIOParamsVals fParams{nullptr};
    imaging::TIEBitmap fBitmap;
    std::unique_ptr<imaging::TIEMask> fMask;
    bool fAborting = false;

private:
    imaging::TIEProgressRecord fProgress;
};

// An ie24RGB image of Width x Height with colour ramps, a few flat areas and distinct corners.
std::unique_ptr<imaging::TIEBitmap> TestImage(int32_t Width, int32_t Height);

// Runs a Pillow script with the path as sys.argv[1].
void RunPillow(const QString& Script, const std::string& Path);

// The alpha bytes of Mask (255 everywhere without one), rows top first.
QByteArray MaskBytes(const imaging::TIEMask* Mask, int32_t Width, int32_t Height);
// The alpha channel of Bitmap (255 everywhere without one), rows top first.
QByteArray AlphaBytes(imaging::TIEBitmap& Bitmap);
// The alpha of a file as ImageMagick / Pillow read it (255 everywhere for files without).
QByteArray ImageMagickAlpha(const std::string& Path);
QByteArray PillowAlpha(const std::string& Path);

} // namespace test
