#include "engine/MyUtils.h"

#include <sys/stat.h>

namespace engine {

std::string WidePathWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

bool WideFileExists(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int64_t WideFileSizeByName(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;
    return info.st_size;
}

} // namespace engine
