#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Takes a fuzz input apart: small numbers that steer a target from its front, the data from
// what is left. Past the end every number is 0.
namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : fData(data), fSize(size) {}

    template <typename T> T Take() {
        T value{};
        const size_t n = sizeof(T) < fSize ? sizeof(T) : fSize;
        std::memcpy(&value, fData, n);
        fData += n;
        fSize -= n;
        return value;
    }
    bool Empty() const { return fSize == 0; }
    const uint8_t* Rest() const { return fData; }
    size_t RestSize() const { return fSize; }

private:
    const uint8_t* fData;
    size_t fSize;
};

} // namespace fuzz
