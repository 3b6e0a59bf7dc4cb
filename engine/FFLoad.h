#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sys/DynamicLibrary.h"

namespace engine {

// The rows of the library table; the row number is also the library's bit in a set.
enum TLibraryRow : int {
    lrAVCodec = 0,
    lrAVDevice = 1,
    lrAVFilter = 2,
    lrAVFormat = 3,
    lrAVUtil = 4,
    lrSwResample = 5,
    lrSwScale = 6,
    lrLibC = 7
};
constexpr int kLibraryCount = 8;

// Library sets: bit N means row N.
using TLibrarySet = uint8_t;
constexpr TLibrarySet FF_ALL_LIBRARIES = 0xFF;
constexpr TLibrarySet FF_ENCODER_LIBRARIES = 0xFF;
// All but avdevice and avfilter.
constexpr TLibrarySet FF_DECODER_LIBRARIES = 0xF9;

// Loads the media libraries at run time and resolves every entry point of engine/FFEntries.h
// into its slot. One process-wide instance (FFLoader()); loading and unloading happen on the
// GUI thread, IsLoaded/LibrariesLoaded/CheckLibraries may be asked on any thread.
//
// A row's file is "lib" + base name + ".so." + major ("libavcodec.so.59"); the C library row is
// "libc.so.6". With a library folder set, a row whose file is in that folder is loaded from it,
// any other by its soname through the system's search. The rows of a set are mapped in
// dependency order (avutil, swresample, swscale, avcodec, avformat, avfilter, avdevice), so that
// each library finds its siblings already loaded from the same folder and the process never
// holds two copies of one library. Each loaded library's major version must match the headers
// the program was built with. The libraries stay loaded at process exit.
//
// The floating-point control word is left as the process has it: on x86-64 the libraries
// compute with SSE, whose exceptions are masked by default, and need no x87 setting.
class TFFLoader {
public:
    TFFLoader() = default;
    ~TFFLoader();
    TFFLoader(const TFFLoader&) = delete;
    TFFLoader& operator=(const TFFLoader&) = delete;

    // The text of the last failure ("Load library %s error: %s", "Load function %s@%s error: %s").
    std::string GetLastError() const { return fLastError; }
    void SetLibraryPath(const std::string& folder) { fLibraryPath = folder; }
    const std::string& LibraryPath() const { return fLibraryPath; }
    std::string GetLibraryFileName(int row) const;
    // The row's base name ("avcodec"; "msvcrt" for the C library).
    static const char* LibraryBaseName(int row);

    // Loads one row: maps its file, resolves its entry points, checks its version and runs its
    // registrations. A row that was loaded before keeps its module and entry points; its
    // registrations run again. A failed row keeps neither module nor entry points.
    // Load a row only after the rows it depends on (LoadLibraries does this).
    bool LoadLibraryItem(int row);
    // Loads every row of the set. When a row fails, every row of the set is unloaded (also
    // those loaded before this call) and the error of the first failing row, in row order,
    // is the last error.
    bool LoadLibraries(TLibrarySet set);
    bool IsLoaded(int row) const;
    bool LibrariesLoaded(TLibrarySet set) const;
    // Raises platform::Exception "Library %s not loaded." (base name) for the first row of the
    // set, in row order, that is not loaded.
    void CheckLibraries(TLibrarySet set) const;
    // Forgets the row's entry points (after its closing calls) and unmaps its file.
    void UnloadLibraryItem(int row);
    void UnloadLibraries(TLibrarySet set);

private:
    struct TLibraryStatus {
        platform::DynamicLibrary Module;
        std::atomic<bool> Loaded{false};
    };

    bool MapLibrary(int row);
    bool ResolveLibrary(int row);
    void Register(int row);

    std::string fLibraryPath;
    std::string fLastError;
    std::array<TLibraryStatus, kLibraryCount> fStatus;
};

// The process-wide loader.
TFFLoader& FFLoader();

} // namespace engine
