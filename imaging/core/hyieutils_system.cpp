/*
 * Wraps POSIX, Qt and compiler facilities in free functions that hardly depend on each other.
 * Folder creation recurses from the wanted folder up to its first existing parent and makes the
 * missing ones on the way back. Temporary naming draws random names until one is free. The two
 * colour table routines are a pair: one writes the gray ramp, the other tests for it.
 */
#include "imaging/core/hyieutils_system.h"

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Exception.h"

#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace imaging {

namespace {

// Makes Path after its parents; an empty path (the root, or the end of a relative path's
// parents) needs nothing.
void ForceDirectory(std::string path) {
    // Without the trailing slash, rfind below finds the parent: "a/b/" becomes "a/b", which
    // recurses with "a/", which becomes "a".
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.empty() || IEDirectoryExists(path))
        return;
    const size_t slash = path.rfind('/');
    // mkdir makes one level only, so the parents must come first.
    if (slash != std::string::npos)
        ForceDirectory(path.substr(0, slash + 1));
    ::mkdir(path.c_str(), 0777);
}

bool NameExists(const std::string& name) {
    struct stat status;
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    return ::lstat(name.c_str(), &status) == 0;
}

} // namespace

bool IEDirectoryExists(const std::string& Path) {
    struct stat status;
    return ::stat(Path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void IEForceDirectories(const std::string& Path) {
    if (Path.empty())
        throw platform::Exception("Cannot Create Directory");
    ForceDirectory(Path);
}

void IEUniqueTempFileName(const std::string& Prefix, const std::string& Folder, std::string& Name) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> draw(0, 2147483646);
    // Built before Name is written, so Name may be the same string as Prefix or Folder.
    const std::string head =
        Folder.empty() || Folder.back() == '/' ? Folder + Prefix : Folder + "/" + Prefix;
    do {
        // The largest draw, 0x7FFFFFFE, fills eight digits; the ninth char holds the terminator.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", draw(generator));
        Name = head + "-" + digits + ".tmp";
    } while (NameExists(Name));
}

QWidget* IEFindWindowHandle(QObject* Component) {
    for (QObject* object = Component; object; object = object->parent())
        if (object->isWidgetType())
            return static_cast<QWidget*>(object);
    return nullptr;
}

bool IEMMXSupported() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

bool IEIsRemoteSession() {
    return std::getenv("SSH_CONNECTION") != nullptr;
}

bool IEIsPrimaryButtonDown() {
    // The window system has already mapped swapped buttons: the primary one is Qt's left.
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

bool IEOpenClipboardRetry() {
    constexpr int attempts = 10;
    for (int attempt = 1;; ++attempt) {
        if (qGuiApp && QThread::currentThread() == qGuiApp->thread() &&
            QGuiApplication::clipboard())
            return true;
        if (attempt == attempts)
            return false;
        // The last attempt returns before this wait, so False comes after nine waits, about 180
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void IESetGrayColorTable(platform::TBitmap& Bitmap) {
    if (Bitmap.PixelFormat() != platform::pf8bit)
        return;
    std::vector<platform::TColor> gray(256);
    for (int i = 0; i < 256; ++i)
        gray[size_t(i)] = platform::RGB(uint8_t(i), uint8_t(i), uint8_t(i));
    Bitmap.SetPalette(gray);
}

bool IEHasGrayColorTable(const platform::TBitmap& Bitmap) {
    const std::vector<platform::TColor>& table = Bitmap.Palette();
    // Stopping at 256 keeps the uint8_t casts below from wrapping.
    for (size_t i = 0; i < std::min<size_t>(table.size(), 256); ++i)
        if (table[i] != platform::RGB(uint8_t(i), uint8_t(i), uint8_t(i)))
            return false;
    return true;
}

} // namespace imaging
