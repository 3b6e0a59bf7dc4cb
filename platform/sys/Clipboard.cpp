#include "platform/sys/Clipboard.h"

#include "platform/rtl/StrUtils.h"

#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// Registered formats are numbered from here, above the predefined ones.
constexpr uint32_t kFirstRegisteredFormat = 0xC000;

} // namespace

uint32_t RegisterClipboardFormatA(std::string_view Name) {
    static std::mutex lock;
    static std::map<std::string, uint32_t> formats;
    const std::lock_guard guard(lock);
    const auto [entry, added] =
        formats.try_emplace(LowerCase(Name), kFirstRegisteredFormat + uint32_t(formats.size()));
    return entry->second;
}

} // namespace platform
