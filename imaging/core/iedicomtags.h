#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

// One DICOM data element as the reader found it.
struct TIEDICOMTag {
    uint16_t Group = 0;
    uint16_t Element = 0;
    // The two-letter value representation, or two zero bytes when none was given.
    char VR[2] = {0, 0};
    // DataLength value bytes followed by one terminating zero byte; null when there is no value.
    std::unique_ptr<uint8_t[]> Data;
    int32_t DataLength = 0;
};

// The data elements of one DICOM file, in file order. The list owns its records and their
// value blocks. One thread at a time.
class TIEDICOMTags {
public:
    TIEDICOMTags() = default;
    TIEDICOMTags(const TIEDICOMTags&) = delete;
    TIEDICOMTags& operator=(const TIEDICOMTags&) = delete;

    // Frees every record and its value block.
    void Clear() { fTags.clear(); }
    // Appends a record and answers its index. VR is kept only when it has exactly two
    // characters. With DataLength >= 0 and a block in Data the record takes the block (allocated
    // with DataLength + 1 bytes, the last one zero) and Data is left null; with a negative
    // DataLength or no block the record has no value and Data stays with the caller.
    int32_t AddTag(uint16_t Group, uint16_t Element, int32_t DataLength,
                   std::unique_ptr<uint8_t[]>&& Data, const std::string& VR);
    // Clears, then appends a copy of every record of Source in order, value blocks included.
    void CopyFrom(const TIEDICOMTags& Source);

    int32_t Count() const { return int32_t(fTags.size()); }
    const TIEDICOMTag& GetTag(int32_t Index) const { return fTags.at(size_t(Index)); }

private:
    std::vector<TIEDICOMTag> fTags;
};

} // namespace imaging
