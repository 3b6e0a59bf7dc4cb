#include "engine/MyUtils.h"

#include <QCoreApplication>
#include <sys/stat.h>

#include "platform/rtl/Format.h"
#include "platform/sys/GuiThread.h"

namespace engine {

std::string WidePathWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

int64_t WideFileSizeByName(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;
    return info.st_size;
}

std::string FileSizeText(int64_t size) {
    constexpr int64_t kKB = 1024;
    constexpr int64_t kMB = kKB * 1024;
    constexpr int64_t kGB = kMB * 1024;
    if (size <= kKB)
        return platform::Format("%d Byte", size);
    if (size <= kMB)
        return platform::Format("%.2f KB", static_cast<double>(size) / kKB);
    if (size <= kGB)
        return platform::Format("%.2f MB", static_cast<double>(size) / kMB);
    return platform::Format("%.2f GB", static_cast<double>(size) / kGB);
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    auto at = [&](size_t index) { return index < text.size() ? text[index] : '\0'; };
    std::vector<std::string> arguments;
    bool quoted = false;
    size_t i = 0;
    for (;;) {
        while (at(i) == ' ' || at(i) == '\t')
            ++i;
        if (at(i) == '\0')
            return arguments;
        std::string& argument = arguments.emplace_back();
        while (at(i) != '\0' && (quoted || (at(i) != ' ' && at(i) != '\t'))) {
            size_t backslashes = 0;
            while (at(i) == '\\') {
                ++backslashes;
                ++i;
            }
            if (at(i) != '"') {
                argument.append(backslashes, '\\');
                if (backslashes == 0)
                    argument += text[i++];
                continue;
            }
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument += '"';
                ++i;
                continue;
            }
            if (quoted && at(i + 1) == '"' && i + 2 == text.size()) {
                argument += '"';
                i += 2;
            } else {
                ++i;
            }
            quoted = !quoted;
        }
    }
}

void FFCallInMainThread(const std::function<void()>& method) {
    platform::CallInGuiThread(method);
}

void PumpMessages() {
    if (!platform::IsGuiThread())
        return;
    platform::ServeGuiCalls();
    QCoreApplication::processEvents();
}

} // namespace engine
