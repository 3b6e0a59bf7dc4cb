// Detects the format of the fuzz input from a start offset taken from its first byte: the
// answer is a known code and the stream is back at the start offset.
#include "FuzzInput.h"

#include "imaging/io/iefileformats.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::IEBuildFileFormatList();
    fuzz::FuzzInput input(data, size);
    const auto offset = input.Take<uint8_t>() % 4;
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(offset);
    const imaging::TIEFileFormat code = imaging::IEDetectFileFormat(stream);
    if (stream.Position() != offset)
        std::abort();
    if (code != imaging::iefUnknown && !imaging::IEFileFormatInfoByType(code) &&
        code != imaging::iefAVI)
        std::abort();
    imaging::IEFreeFileFormatList();
    return 0;
}
