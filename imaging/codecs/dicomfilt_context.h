#pragma once

#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

// What the DICOM reader's element walk learned about the image, for its pixel decoders.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

constexpr const char* kDICOMBigEndianSyntax = "1.2.840.10008.1.2.2";

struct TDICOMContext {
    TIOParamsVals* Params = nullptr;
    TIEBitmap* Bitmap = nullptr; // the work bitmap
    TIEProgressRecord* Progress = nullptr;
    platform::TStream* Stream = nullptr; // the buffered reader
    int64_t StreamSize = 0;
    bool LittleEndian = true;
    bool PixelWords = false; // the pixel data value is of 16-bit words (OW)
    std::string TransferSyntax;
    int32_t SamplesPerPixel = 1;
    std::string PhotometricInterpretation;
    int32_t PlanarConfiguration = 0;
    int32_t NumberOfFrames = 1;
    int32_t PixelRepresentation = 0;
    int32_t Columns = 0, Rows = 0;
    int32_t BitsAllocated = 0, BitsStored = 0;
    double WindowCenter = -1, WindowWidth = -1;
    double RescaleIntercept = 0, RescaleSlope = 1;
};

// Decodes one frame of the pixel data whose value starts at the stream's position into the
// work bitmap.
void IEDICOMReadPixels(TDICOMContext& Context);

// PackBits from memory: answers the bytes produced, at most Capacity.
int64_t IEDICOMUnpackBitsMemory(const uint8_t* Input, int64_t Size, uint8_t* Output,
                                int64_t Capacity);

} // namespace imaging
