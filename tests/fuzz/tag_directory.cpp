// Takes the input as a maker-note directory (Intel order, values after the entries) and reads
// every entry with each tag value reader; no read may leave the data.
#include "imaging/codecs/ietagshandler.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIETagsHandler handler;
    handler.Data.WriteBuffer(data, int64_t(size));
    handler.ParseDirectory();
    const TTIFFDirectory& dir = handler.Directory;
    for (const TTIFFEntry& entry : dir.Entries) {
        dir.ReadInteger(entry.Tag, 0);
        dir.ReadArrayElement(entry.Tag, 1, 0);
        dir.ReadArray(entry.Tag);
        dir.ReadRational(entry.Tag, 2);
        dir.ReadString(entry.Tag);
        dir.ReadUTF16(entry.Tag);
        dir.ReadRawData(entry.Tag);
    }
    return 0;
}
