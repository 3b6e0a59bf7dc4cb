#pragma once

#include <cstdint>
#include <string>

namespace engine {

// File names are UTF-8 of any characters ("wide" names); the separator is "/".

// The path with "/" appended unless it already ends with one (an empty path gives "/").
std::string WidePathWithSeparator(const std::string& path);
// True when name is an existing file system entry that is not a directory.
bool WideFileExists(const std::string& name);
// The size in bytes of an existing file; -1 when name is not an existing file.
int64_t WideFileSizeByName(const std::string& name);

} // namespace engine
