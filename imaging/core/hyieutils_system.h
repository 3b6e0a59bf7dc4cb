#pragma once

#include <string>

class QObject;
class QWidget;

namespace platform {
class TBitmap;
}

// Small routines over the platform that the image library shares: folders and temporary file
// names, the window of a component, processor and session probes, the mouse and the clipboard,
// and the gray colour table of 8-bit platform bitmaps.
namespace imaging {

// True when Path names an existing folder (a link to one included).
bool IEDirectoryExists(const std::string& Path);
// Creates the folder Path and every missing parent; one trailing "/" is ignored, the root and
// existing folders are left alone, and a folder that cannot be made is not reported (callers
// find out when they use it). An empty Path raises platform::Exception "Cannot Create
// Directory".
void IEForceDirectories(const std::string& Path);
// Sets Name to Folder (with a "/" added when it lacks one) + Prefix + "-" + 8 upper-case hex
// digits of a random number + ".tmp", drawn again while that name exists. It only names the
// file: a caller creates it with O_EXCL and asks again when another process took the name in
// between.
void IEUniqueTempFileName(const std::string& Prefix, const std::string& Folder, std::string& Name);
// The window of a component: the first widget on the way from Component up its parents
// (Component itself when it is one), or nullptr.
QWidget* IEFindWindowHandle(QObject* Component);
// True when the processor has MMX; False on other than x86 processors.
bool IEMMXSupported();
// True when the program runs in a remote session (a login over SSH).
bool IEIsRemoteSession();
// True while the primary mouse button is down, as the application last saw it.
bool IEIsPrimaryButtonDown();
// True when the clipboard can be used: there is a GUI application and this is its thread.
// Tries up to 10 times, 20 ms apart, before it answers False.
bool IEOpenClipboardRetry();
// Gives an 8-bit bitmap the gray colour table (entry i is red = green = blue = i); other
// bitmaps are left alone.
void IESetGrayColorTable(platform::TBitmap& Bitmap);
// True when every entry of the bitmap's colour table (the first 256) is the gray of its index;
// a bitmap without a colour table counts as gray.
bool IEHasGrayColorTable(const platform::TBitmap& Bitmap);

} // namespace imaging
