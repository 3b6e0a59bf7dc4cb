#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Message box flags and answers, with the system's numbers.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct TMessageBoxRequest {
    std::string Text;
    std::string Caption;
    uint32_t Flags = MB_OK;
};
using TMessageBoxHandler = std::function<int(const TMessageBoxRequest&)>;

// Shows a modal message box with the text, the caption as given (an empty caption stays
// empty) and the buttons and icon of the flags; answers the button pressed. GUI thread only.
int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
// Replaces what MessageBox shows (tests answer without a window); answers the handler it
// replaced. An empty handler puts the Qt message box back.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// The application's handler of an exception that reached an event's edge: a message box
// with the exception's text, the application's name as caption and the error icon.
void HandleException(const std::exception& e);

// The system's filter strings ("Description|*.EXT;*.EXT|Other|*.x|") as Qt name filters,
// one per description ("Description (*.[eE][xX][tT] ...)"). Qt matches patterns with regard
// to case on Linux; each letter becomes a bracket of both cases so that "*.mpg" also finds
// "CLIP.MPG". A trailing "|" is optional; a description without patterns is dropped.
std::vector<std::string> FilterToQt(const std::string& filter);

enum class TFileDialogKind { Open, Save };

// What a file dialog asks and, after a run, what the user chose (FileName, FilterIndex).
struct TFileDialogRequest {
    TFileDialogKind Kind = TFileDialogKind::Open;
    std::string Title;
    std::vector<std::string> Filters; // Qt name filters
    int FilterIndex = 0;              // 0-based
    std::string FileName;
    std::string InitialDir;
};
using TFileDialogRunner = std::function<bool(TFileDialogRequest& request)>;
// Replaces the dialog shown (tests choose a file without a window); answers the runner it
// replaced. An empty runner puts Qt's file dialog back.
TFileDialogRunner SetFileDialogRunner(TFileDialogRunner runner);

// Open and save dialogs with the system's fields. Filter is a filter string as above;
// FilterIndex counts from 1 (0 means the first filter) and holds the chosen filter after a
// run. Never asks about overwriting: the windows ask themselves.
class TOpenDialog {
public:
    std::string Filter;
    int FilterIndex = 1;
    std::string FileName;
    // A save dialog appends an extension to a name typed without one: the chosen filter's
    // when its first pattern names one ("*.mkv"), else this one ("avi", without the dot).
    std::string DefaultExt;
    std::string Title;
    std::string InitialDir;

    virtual ~TOpenDialog() = default;
    // Runs the dialog modally; true with FileName and FilterIndex set when the user chose.
    bool Execute();

protected:
    TFileDialogKind fKind = TFileDialogKind::Open;
};

class TSaveDialog : public TOpenDialog {
public:
    TSaveDialog() { fKind = TFileDialogKind::Save; }
};

} // namespace platform
