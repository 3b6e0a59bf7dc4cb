/*
 * Locates the media libraries by asking the dynamic linker where the process's own C library was
 * loaded from, loads them from a folder next to it or else from the program's folder, and looks up
 * one encoder in the loaded set.
 */
#include "app/p_main_engine.h"

#include "engine/FFEncode.h"
#include "engine/FFEntries.h"
#include "platform/rtl/FileUtils.h"

#include <dlfcn.h>
#include <filesystem>
#include <link.h>

namespace app {

std::string getsystemfolder() {
    // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process.
    // The handle still holds a reference, which dlclose drops.
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!libc)
        return {};
    const link_map* map = nullptr;
    const bool found = dlinfo(libc, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name;
    // The path is copied out before dlclose, because l_name belongs to the linker's own record.
    const std::string path = found ? map->l_name : "";
    dlclose(libc);
    if (path.empty())
        return {};
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    // When the links in the path cannot be resolved, the folder comes from the path as the linker
    // gave it.
    const std::filesystem::path folder = (error ? std::filesystem::path(path) : real).parent_path();
    return folder.empty() ? std::string() : folder.string() + "/";
}

std::string enginefolder() {
    return getsystemfolder() + "vntl/ff";
}

bool LoadEngineLibraries(engine::TCustomEncoder& encoder) {
    return encoder.LibrariesLoaded() || encoder.LoadLibraries(enginefolder()) ||
           encoder.LoadLibraries(platform::ProgramFolder() + "redist/ff");
}

bool LibrariesHaveAmrNbEncoder() {
    const auto findEncoder = engine::FFAVCodec.avcodec_find_encoder;
    return findEncoder && findEncoder(AV_CODEC_ID_AMR_NB) != nullptr;
}

} // namespace app
