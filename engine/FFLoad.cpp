#include "engine/FFLoad.h"

#include "engine/FFEntries.h"
#include "engine/FFLog.h"
#include "engine/MyUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"

namespace engine {
namespace {

// One row of the library table.
struct TLibraryItem {
    const char* BaseName;
    bool SystemLibrary;
    // The major version the program was built for; -1 for none.
    int Version;
    // The system library's file name (the others follow the file name rule).
    const char* SystemFileName;
    // The library's own version number (major << 16 | minor << 8 | micro).
    unsigned (*LoadedVersion)();
    // Calls made once the row's entry points are resolved, and before they are forgotten.
    void (*AfterResolve)();
    void (*BeforeForget)();
    // Registrations that depend on the row, repeated on every load request.
    void (*Register)();
};

// Registration of codecs, formats and filters is automatic in these libraries: only avdevice
// still has a call to make (without it the "lavfi" input device is not found). They also lock
// internally: avcodec takes no lock manager, so none is registered and none logs its lines.
const TLibraryItem kLibraries[kLibraryCount] = {
    {"avcodec", false, LIBAVCODEC_VERSION_MAJOR, nullptr,
     [] { return FFAVCodec.avcodec_version(); }, nullptr, nullptr, nullptr},
    {"avdevice", false, LIBAVDEVICE_VERSION_MAJOR, nullptr,
     [] { return FFAVDevice.avdevice_version(); }, [] { FFAVDevice.avdevice_register_all(); },
     nullptr, nullptr},
    {"avfilter", false, LIBAVFILTER_VERSION_MAJOR, nullptr,
     [] { return FFAVFilter.avfilter_version(); }, nullptr, nullptr, nullptr},
    {"avformat", false, LIBAVFORMAT_VERSION_MAJOR, nullptr,
     [] { return FFAVFormat.avformat_version(); }, [] { FFAVFormat.avformat_network_init(); },
     [] {
         if (FFAVFormat.avformat_network_deinit)
             FFAVFormat.avformat_network_deinit();
     },
     nullptr},
    {"avutil", false, LIBAVUTIL_VERSION_MAJOR, nullptr, [] { return FFAVUtil.avutil_version(); },
     nullptr, nullptr, [] { FFLoggerInstance()->HookLibraryLog(); }},
    {"swresample", false, LIBSWRESAMPLE_VERSION_MAJOR, nullptr,
     [] { return FFSwResample.swresample_version(); }, nullptr, nullptr, nullptr},
    {"swscale", false, LIBSWSCALE_VERSION_MAJOR, nullptr,
     [] { return FFSwScale.swscale_version(); }, nullptr, nullptr, nullptr},
    {"msvcrt", true, -1, "libc.so.6", nullptr, nullptr, nullptr, nullptr},
};

// Each library is mapped after those it links to.
const int kMappingOrder[kLibraryCount] = {lrAVUtil,   lrSwResample, lrSwScale,  lrAVCodec,
                                          lrAVFormat, lrAVFilter,   lrAVDevice, lrLibC};

bool InSet(TLibrarySet set, int row) {
    return (set >> row) & 1;
}

void RequireSet(TLibrarySet set) {
    if (set == 0)
        throw platform::Exception("An empty library set was given.");
}

void ForgetEntryPoints(int row) {
    int count = 0;
    const TFFEntryPoint* entries = FFRowEntryPoints(row, count);
    for (int i = 0; i < count; ++i)
        entries[i].Store(nullptr);
}

} // namespace

TFFLoader::~TFFLoader() {
    // Unmapping at exit gains nothing: the libraries stay for the rest of the process.
    for (TLibraryStatus& status : fStatus)
        status.Module.Keep();
}

const char* TFFLoader::LibraryBaseName(int row) {
    return kLibraries[row].BaseName;
}

std::string TFFLoader::GetLibraryFileName(int row) const {
    const TLibraryItem& item = kLibraries[row];
    if (item.SystemFileName)
        return item.SystemFileName;
    std::string name = std::string("lib") + item.BaseName + ".so";
    if (item.Version >= 0)
        name += "." + std::to_string(item.Version);
    return name;
}

bool TFFLoader::IsLoaded(int row) const {
    return fStatus[row].Module.Loaded() && fStatus[row].Loaded;
}

bool TFFLoader::LibrariesLoaded(TLibrarySet set) const {
    RequireSet(set);
    for (int row = 0; row < kLibraryCount; ++row)
        if (InSet(set, row) && !IsLoaded(row))
            return false;
    return true;
}

void TFFLoader::CheckLibraries(TLibrarySet set) const {
    for (int row = 0; row < kLibraryCount; ++row)
        if (InSet(set, row) && !IsLoaded(row))
            throw platform::Exception(
                platform::Format("Library %s not loaded.", LibraryBaseName(row)));
}

// Maps the row's file: from the library folder when the file is there, else by its name
// through the system's search.
bool TFFLoader::MapLibrary(int row) {
    platform::DynamicLibrary& module = fStatus[row].Module;
    if (module.Loaded())
        return true;
    const std::string fileName = GetLibraryFileName(row);
    const std::string folder = fLibraryPath.empty() || kLibraries[row].SystemLibrary
                                   ? std::string()
                                   : WidePathWithSeparator(fLibraryPath);
    if (!folder.empty() && platform::FileExists(folder + fileName)) {
        if (module.Load(folder + fileName))
            return true;
    } else if (module.Load(fileName)) {
        return true;
    }
    fLastError = platform::Format("Load library %s error: %s", folder + fileName, module.Error());
    return false;
}

// Resolves the row's entry points, checks its version and makes its opening calls. Every
// entry point is mandatory: avformat exports none of its internal ones (the image-sequence codec
// guess and protocol registration), so the engine carries its own guess and needs no protocol
// of its own (UnicodeProtocol.h).
bool TFFLoader::ResolveLibrary(int row) {
    TLibraryStatus& status = fStatus[row];
    if (status.Loaded)
        return true;
    const TLibraryItem& item = kLibraries[row];
    const std::string fileName = GetLibraryFileName(row);
    try {
        int count = 0;
        const TFFEntryPoint* entries = FFRowEntryPoints(row, count);
        for (int i = 0; i < count; ++i) {
            void* address = status.Module.Symbol(entries[i].Name);
            if (!address)
                throw platform::Exception(platform::Format("Load function %s@%s error: %s",
                                                           entries[i].Name, fileName,
                                                           status.Module.Error()));
            entries[i].Store(address);
        }
        if (item.LoadedVersion) {
            const unsigned version = item.LoadedVersion();
            if (static_cast<int>(version >> 16) != item.Version)
                throw platform::Exception(platform::Format(
                    "Load library %s error: version %d.%d.%d found, major version %d needed",
                    status.Module.FileName(), version >> 16, (version >> 8) & 0xFF, version & 0xFF,
                    item.Version));
        }
        if (item.AfterResolve)
            item.AfterResolve();
        status.Loaded = true;
    } catch (const std::exception& error) {
        fLastError = error.what();
    }
    return status.Loaded;
}

void TFFLoader::Register(int row) {
    if (kLibraries[row].Register)
        kLibraries[row].Register();
}

bool TFFLoader::LoadLibraryItem(int row) {
    if (!MapLibrary(row))
        return false;
    if (!ResolveLibrary(row)) {
        UnloadLibraryItem(row);
        return false;
    }
    Register(row);
    return true;
}

bool TFFLoader::LoadLibraries(TLibrarySet set) {
    RequireSet(set);
    std::string errors[kLibraryCount];
    bool failed = false;
    for (const int row : kMappingOrder) {
        if (InSet(set, row) && !LoadLibraryItem(row)) {
            errors[row] = fLastError;
            failed = true;
        }
    }
    if (!failed)
        return true;
    UnloadLibraries(set);
    for (int row = 0; row < kLibraryCount; ++row) {
        if (!errors[row].empty()) {
            fLastError = errors[row];
            break;
        }
    }
    return false;
}

void TFFLoader::UnloadLibraryItem(int row) {
    TLibraryStatus& status = fStatus[row];
    if (status.Loaded && kLibraries[row].BeforeForget)
        kLibraries[row].BeforeForget();
    // Also clears what a failed resolve had stored.
    ForgetEntryPoints(row);
    status.Loaded = false;
    status.Module.Unload();
}

void TFFLoader::UnloadLibraries(TLibrarySet set) {
    RequireSet(set);
    for (int row = 0; row < kLibraryCount; ++row)
        if (InSet(set, row))
            UnloadLibraryItem(row);
}

TFFLoader& FFLoader() {
    static TFFLoader loader;
    return loader;
}

} // namespace engine
