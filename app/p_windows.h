#pragma once

// The program's window set: every window is created once, in a fixed order, and reached
// through Windows() from anywhere on the GUI thread. The main window comes first.

#include <memory>
#include <vector>

class QWidget;

namespace app {

class Tmain;
class Tabout;
class Tbatchaudioc;
class Tprocessing2;
class Tshowdragvideo;
class Tshowdragaudio;
class Textractnewaudio;
class Ts_amplify_plus;
class Ts_amplify_reduce;
class TProcessing;
class Tsavenewaudio;
class Tsetcrop;
class Teffects;

// Each pointer is null while its window does not exist.
struct TWindowSet {
    Tmain* main = nullptr;
    Tabout* about = nullptr;
    Tbatchaudioc* batchaudioc = nullptr;
    Tprocessing2* processing2 = nullptr;
    Tshowdragvideo* showdragvideo = nullptr;
    Tshowdragaudio* showdragaudio = nullptr;
    Textractnewaudio* extractnewaudio = nullptr;
    Ts_amplify_plus* s_amplify_plus = nullptr;
    Ts_amplify_reduce* s_amplify_reduce = nullptr;
    TProcessing* Processing = nullptr;
    Tsavenewaudio* savenewaudio = nullptr;
    Tsetcrop* setcrop = nullptr;
    Teffects* effects = nullptr;
};

const TWindowSet& Windows();

// Owns the window set: creates the windows in the start-up order and destroys them in the
// reverse order. One at a time per process. The main window's set-up may raise EProgramEnd;
// nothing is left created then.
class TProgramWindows {
public:
    TProgramWindows();
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

private:
    template <typename Window, typename... Args> Window* Create(Window*& slot, Args&&... args);
    void DestroyAll();

    std::vector<std::unique_ptr<QWidget>> fWindows; // in creation order
};

// Start-up: keeps Qt's user settings (the file dialogs' folder and history) in the run's work
// folder, or in memory where there is none, shows the splash window, names the application
// "Vantrel", creates the window set and closes the splash again. Raises EProgramEnd, with nothing
// left created, when the media libraries load from no folder.
std::unique_ptr<TProgramWindows> StartProgram();

} // namespace app
