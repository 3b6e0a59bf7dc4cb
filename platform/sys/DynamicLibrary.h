#pragma once

#include <string>

namespace platform {

// A shared library mapped with dlopen. Failures leave the dlerror() text in Error().
// Not thread-safe: one owner loads, resolves and unloads.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Unload(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Maps fileName (a path, or a soname for the system's search) with RTLD_NOW, plus
    // RTLD_GLOBAL when global is set. Unloads what was loaded before.
    bool Load(const std::string& fileName, bool global = false);
    // Resolves a symbol; nullptr with Error() set when it is missing.
    void* Symbol(const char* name);
    // Unmaps the library (dlclose).
    void Unload();
    // Forgets the handle without unmapping, so the library stays for the life of the process.
    void Keep();

    bool Loaded() const { return fHandle != nullptr; }
    const std::string& Error() const { return fError; }
    const std::string& FileName() const { return fFileName; }

private:
    void* fHandle = nullptr;
    std::string fFileName;
    std::string fError;
};

} // namespace platform
