/*
 * Wraps dlopen, dlsym and dlclose in a movable owner of one library handle. Load and Symbol keep
 * the text of a failure, and a null handle means there is nothing to resolve from or close.
 */
#include "platform/sys/DynamicLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace platform {
namespace {

std::string TakeDlError() {
    // dlerror clears its message when read, so one call fetches it and the text is copied at once.
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

} // namespace

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : fHandle(std::exchange(other.fHandle, nullptr)), fFileName(std::move(other.fFileName)),
      fError(std::move(other.fError)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        // Emptying the source's handle leaves a single owner to close the library.
        fHandle = std::exchange(other.fHandle, nullptr);
        fFileName = std::move(other.fFileName);
        fError = std::move(other.fError);
    }
    return *this;
}

bool DynamicLibrary::Load(const std::string& fileName, bool global) {
    Unload();
    fFileName = fileName;
    fError.clear();
    ::dlerror();
    fHandle = ::dlopen(fileName.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!fHandle)
        fError = TakeDlError();
    return fHandle != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) {
    if (!fHandle) {
        fError = "library not loaded";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(fHandle, name);
    // A symbol whose address is null also counts as missing.
    if (!address)
        fError = TakeDlError();
    return address;
}

void DynamicLibrary::Unload() {
    if (fHandle)
        ::dlclose(fHandle);
    fHandle = nullptr;
}

void DynamicLibrary::Keep() {
    fHandle = nullptr;
}

} // namespace platform
