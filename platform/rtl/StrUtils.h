#pragma once

#include <string>
#include <string_view>

namespace platform {

// ASCII-only case mapping; bytes of multi-byte UTF-8 sequences pass unchanged.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// The extension of a path with its dot (".avi"), taken from the last dot of the last path
// component; "/a.b/clip" and "clip" have none (""). Both '/' and '\' separate components.
std::string ExtractFileExt(std::string_view path);

// The shortest text that reads back as the same double, with "." as the decimal separator
// whatever the process locale ("1.5", "0.1", "100", "1e+20").
std::string FloatToText(double value);

} // namespace platform
