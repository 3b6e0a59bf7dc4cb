/*
 * Fills the tag list in two ways, by taking over a value block from the caller or by deep-copying
 * another list, so that no two records share a block.
 */
#include "imaging/core/iedicomtags.h"

#include <algorithm>

namespace imaging {

int32_t TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, int32_t DataLength,
                             std::unique_ptr<uint8_t[]>&& Data, const std::string& VR) {
    TIEDICOMTag& tag = fTags.emplace_back();
    tag.Group = Group;
    tag.Element = Element;
    if (VR.size() == 2)
        std::copy_n(VR.begin(), 2, tag.VR);
    // Without a block there is nothing a length could describe: a copy would read from null.
    if (DataLength >= 0 && Data) {
        // Data is moved from only here, so a caller whose block was not taken still owns it.
        tag.Data = std::move(Data);
        tag.DataLength = DataLength;
    }
    return Count() - 1;
}

void TIEDICOMTags::CopyFrom(const TIEDICOMTags& Source) {
    if (&Source == this)
        return;
    // Clearing comes after the self-check, since it would otherwise empty the source too.
    Clear();
    fTags.reserve(Source.fTags.size());
    for (const TIEDICOMTag& source : Source.fTags) {
        TIEDICOMTag& tag = fTags.emplace_back();
        tag.Group = source.Group;
        tag.Element = source.Element;
        std::copy_n(source.VR, 2, tag.VR);
        if (source.DataLength > 0) {
            // The extra byte carries the terminating zero along.
            const size_t size = size_t(source.DataLength) + 1;
            tag.Data = std::make_unique_for_overwrite<uint8_t[]>(size);
            std::copy_n(source.Data.get(), size, tag.Data.get());
            tag.DataLength = source.DataLength;
        }
    }
}

} // namespace imaging
