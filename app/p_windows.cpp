#include "app/p_windows.h"

#include "app/p_about.h"
#include "app/p_batchaudioc.h"
#include "app/p_crop.h"
#include "app/p_effects.h"
#include "app/p_extractnewaudio.h"
#include "app/p_flash.h"
#include "app/p_main.h"
#include "app/p_processing.h"
#include "app/p_processing2.h"
#include "app/p_s_amplify_plus.h"
#include "app/p_s_amplify_reduce.h"
#include "app/p_savenewaudio.h"
#include "app/p_showdragaudio.h"
#include "app/p_showdragvideo.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"

#include <QApplication>
#include <QSettings>

namespace app {

namespace {
TWindowSet gWindows;
}

const TWindowSet& Windows() {
    return gWindows;
}

template <typename Window, typename... Args>
Window* TProgramWindows::Create(Window*& slot, Args&&... args) {
    auto window = std::make_unique<Window>(std::forward<Args>(args)...);
    slot = window.get();
    fWindows.push_back(std::move(window));
    return slot;
}

TProgramWindows::TProgramWindows() {
    try {
        Tmain& main = *Create(gWindows.main);
        Create(gWindows.about);
        Create(gWindows.batchaudioc)->OnCancel = [&main] { main.CancelRunningJob(); };
        Create(gWindows.processing2, *main.AudioEditor2);
        Create(gWindows.showdragvideo);
        Create(gWindows.showdragaudio);
        Create(gWindows.extractnewaudio)->OnConverted = [&main](const std::string& wavfile,
                                                                const std::string& sourcefile) {
            main.OpenConvertedAudio(wavfile, sourcefile);
        };
        Create(gWindows.s_amplify_plus, *main.AudioEditor1);
        Create(gWindows.s_amplify_reduce, *main.AudioEditor1);
        Create(gWindows.Processing, *main.AudioEditor1);
        Create(gWindows.savenewaudio);
        Create(gWindows.setcrop);
        Create(gWindows.effects);
    } catch (...) {
        DestroyAll();
        throw;
    }
}

TProgramWindows::~TProgramWindows() {
    DestroyAll();
}

void TProgramWindows::DestroyAll() {
    while (!fWindows.empty())
        fWindows.pop_back();
    gWindows = {};
}

namespace {

// The program keeps no settings between runs, but Qt's file dialogs store their last folder
// and history in the user's settings (QtProject.conf): this run's user settings go to its work
// folder, which goes with the run. Without a work folder they are kept in memory for the run,
// and nothing is written outside: Qt's own place is the user's configuration, and with HOME
// unset the file system's root. Qt shares the settings of one place among all the process's
// settings objects while one of them lives, so one kept by the application holds them; the
// place is in Qt's read-only resource system, where nothing is written.
void KeepSettingsForThisRun() {
    QString folder;
    try {
        folder = QString::fromStdString(platform::WorkFolder());
    } catch (const platform::Exception&) {
    }
    const bool inMemory = folder.isEmpty();
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope,
                           inMemory ? QStringLiteral(":/vantrel-settings") : folder);
    if (inMemory) {
        [[maybe_unused]] static const QSettings* const kept =
            new QSettings(QSettings::UserScope, QStringLiteral("QtProject"), QString(), qApp);
    }
}

} // namespace

std::unique_ptr<TProgramWindows> StartProgram() {
    KeepSettingsForThisRun();
    // Painted at once, so that it shows during the long creation of the windows.
    auto flash = std::make_unique<Tflash>();
    flash->show();
    flash->repaint();
    QCoreApplication::processEvents();
    // Only the name: Qt appends a display name that was set to every window title, and the
    // main window's caption is its own. The display name (message box captions) follows it.
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    auto windows = std::make_unique<TProgramWindows>();
    flash->close();
    return windows;
}

} // namespace app
