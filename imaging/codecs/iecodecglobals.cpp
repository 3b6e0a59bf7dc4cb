/*
 * Appends time-stamped lines to log files; the debug log is the general writer aimed at the
 * configured file name.
 */
#include "imaging/codecs/iecodecglobals.h"

#include <cstdio>
#include <ctime>

namespace imaging {

void IEDebugLog(const std::string& Message) {
    IEAppendLogLine(IEDebugLogFileName, Message);
}

void IEAppendLogLine(const std::string& FileName, const std::string& Message) {
    if (FileName.empty())
        return;
    // Append mode creates a missing file; when opening fails, the message is dropped.
    FILE* file = std::fopen(FileName.c_str(), "a");
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%x %X", &local);
    std::fprintf(file, "%s : %s\n", stamp, Message.c_str());
    std::fclose(file);
}

} // namespace imaging
