#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// File names are UTF-8 of any characters ("wide" names); the separator is "/".

// The path with "/" appended unless it already ends with one (an empty path gives "/").
std::string WidePathWithSeparator(const std::string& path);
// The size in bytes of an existing file; -1 when name is not an existing file.
int64_t WideFileSizeByName(const std::string& name);

// A file size for people: "%d Byte" up to 1024 bytes, then "%.2f KB" up to 1024 KB, "%.2f MB"
// up to 1024 MB, else "%.2f GB" (always with ".").
std::string FileSizeText(int64_t size);

// Splits an option string into its arguments, by the C runtime's rules for a command line:
// blanks and tabs separate arguments; double quotes group and are removed; 2N backslashes
// before a quote give N backslashes and the quote groups, 2N+1 give N backslashes and a literal
// quote; other backslashes are kept. Inside a quoted part, two quotes that end the whole text
// give one literal quote, two quotes elsewhere give nothing. A quote never closed takes the
// rest of the text. The text ends at its first zero byte. UTF-8 passes unchanged (its
// multi-byte sequences never contain blanks, backslashes or quotes).
std::vector<std::string> SplitCommandLine(std::string_view text);

// Runs method on the GUI thread and waits until it has run (directly when called there); an
// exception it throws reaches the caller. The caller must hold no lock the GUI thread needs.
void FFCallInMainThread(const std::function<void()>& method);

// On the GUI thread: runs what is queued for it (events, and calls of FFCallInMainThread from
// workers) until nothing is left. Elsewhere it does nothing.
void PumpMessages();

} // namespace engine
