#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
class TFileMapping;
class TStream;
} // namespace platform

namespace imaging {

// The bytes of a file stream mapped into memory, so that the page reader decodes its strips and
// tiles straight from the page cache instead of reading them into a buffer first. The file is
// mapped private and writable: a decoder that works on its bytes in place changes only its own
// copy, never the file. Streams that are not files (or a buffered stream over one) give no view,
// and the reader reads them as before. Should the file shrink while mapped, what lies past its
// new end reads as zeros and Cut() tells.
class TTIFFStreamView {
public:
    explicit TTIFFStreamView(platform::TStream& Stream);
    ~TTIFFStreamView();
    TTIFFStreamView(const TTIFFStreamView&) = delete;
    TTIFFStreamView& operator=(const TTIFFStreamView&) = delete;

    bool Mapped() const { return fBytes != nullptr; }
    // The stream's bytes from Position to the end of what the stream shows (Available of them);
    // nil without a mapping or outside it.
    uint8_t* At(int64_t Position, int64_t& Available) const;
    // True when the file turned out shorter than when it was mapped.
    bool Cut() const;

private:
    std::unique_ptr<platform::TFileMapping> fMapping;
    uint8_t* fBytes = nullptr; // the stream's position 0 in the mapping
    int64_t fSize = 0;         // the bytes the stream shows from there
};

} // namespace imaging
