// Reads a GIF picture from the fuzz input, the way its first byte picks: the whole stream with
// frame 0 decoded, the length-prefixed property form, or the undecoded form with every frame
// then decoded and the picture written back. Damaged data raises the picture's exceptions;
// nothing reads or writes outside its buffers.
#include "FuzzInput.h"

#include "imaging/codecs/RxGIF.h"
#include "platform/rtl/Stream.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TGIFImage image;
    try {
        switch (options % 3) {
        case 0:
            image.LoadFromStream(stream);
            break;
        case 1:
            image.ReadData(stream);
            break;
        default: {
            image.ReadGIF(stream.Size(), stream, false);
            for (int i = 0; i < image.Count(); ++i) {
                try {
                    image.Frame(i).Bitmap();
                } catch (const std::exception&) {
                }
            }
            platform::TMemoryStream out;
            image.SaveToStream(out);
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
