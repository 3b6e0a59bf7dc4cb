// The owning wrappers' out-of-line parts and the text of the libraries' error codes.
#include "engine/FFObjects.h"

#include "platform/rtl/Format.h"

#include <cstring>

namespace engine {

using platform::Format;

TAVDict& TAVDict::operator=(TAVDict&& other) noexcept {
    // Moving an object onto itself must do nothing: Reset would free the dictionary and Release
    // would then hand back nullptr, losing the entries.
    if (this != &other) {
        Reset();
        fDict = other.Release();
    }
    return *this;
}

// The caller becomes the owner and must free the result; this wrapper is left empty, so its
// destructor frees nothing.
AVDictionary* TAVDict::Release() {
    AVDictionary* dict = fDict;
    fDict = nullptr;
    return dict;
}

void TAVDict::Reset() {
    // An empty wrapper never calls through the slot, so it can be destroyed even when avutil is
    // not loaded.
    if (fDict)
        FFAVUtil.av_dict_free(&fDict);
    fDict = nullptr;
}

int TAVDict::Count() const {
    return fDict ? FFAVUtil.av_dict_count(fDict) : 0;
}

// The returned text belongs to the dictionary: it must not be freed, nor used after the entry is
// replaced or the dictionary is freed.
const char* TAVDict::Value(const char* key) const {
    const AVDictionaryEntry* entry = fDict ? FFAVUtil.av_dict_get(fDict, key, nullptr, 0) : nullptr;
    return entry ? entry->value : nullptr;
}

TAVDict TAVDict::Copy() const {
    TAVDict copy;
    // The copy starts as a null dictionary, which av_dict_copy allocates through Addr(); an empty
    // source leaves it null.
    if (fDict)
        FFAVUtil.av_dict_copy(copy.Addr(), fDict, 0);
    return copy;
}

namespace {

struct TErrorRow {
    int Code;
    const char* Text;
};

// The engine's own texts, searched first. The library's own codes, then the C error numbers
// whose texts the engine words differently from the C library.
constexpr TErrorRow kErrorRows[] = {
    {-1179861752, "Bitstream filter not found"},
    {-558323010, "Internal bug, should not have happened"},
    {-541545794, "Internal bug, should not have happened"},
    {-1397118274, "Buffer too small"},
    {-1128613112, "Decoder not found"},
    {-1296385272, "Demuxer not found"},
    {-1129203192, "Encoder not found"},
    {-541478725, "End of file"},
    {-1414092869, "Immediate exit requested"},
    {-542398533, "Generic error in an external library"},
    {-1279870712, "Filter not found"},
    {-1094995529, "Invalid data found when processing input"},
    {-1481985528, "Muxer not found"},
    {-1414549496, "Option not found"},
    {-1163346256, "Not yet implemented in FFmpeg, patches welcome"},
    {-1330794744, "Protocol not found"},
    {-1381258232, "Stream not found"},
    {-1313558101, "Unknown error occurred"},
    {-733130664, "Requested feature is flagged experimental. Set strict_std_compliance if you "
                 "really want to use it."},
    {-2, "No such file or directory"},
    {-5, "I/O error"},
    {-11, "Resource temporarily unavailable / Try again"},
    {-12, "Not enough space / Out of memory"},
    {-22, "Invalid argument / Invalid data found when processing input"},
    {-32, "Broken pipe"},
};

// The other C error numbers the table covers take the C library's own text.
bool IsTabledErrno(int number) {
    // Numbers outside the table get the numeric text: -13 yields "Permission denied", but -1 and
    // -41 yield "Error number -1 occurred" and "Error number -41 occurred".
    return number >= 2 && number <= 131 && number != 41 && number != 42 && number != 58;
}

} // namespace

std::string FFErrorText(const std::string& name, int code) {
    std::string text;
    for (const TErrorRow& row : kErrorRows) {
        if (row.Code == code) {
            text = row.Text;
            break;
        }
    }
    if (text.empty() && code < 0 && IsTabledErrno(-code)) {
        // Unlike strerror, this gives untranslated text and uses no shared buffer; it answers
        // nullptr for an unknown number, which leaves text empty for the fallback below.
        const char* description = strerrordesc_np(-code);
        if (description)
            text = description;
    }
    if (text.empty())
        text = Format("Error number %d occurred", code);
    // With name "a.mp4" and code -2 the result is "a.mp4: No such file or directory".
    return name.empty() ? text : name + ": " + text;
}

} // namespace engine
