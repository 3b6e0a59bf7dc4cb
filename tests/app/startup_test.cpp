#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <filesystem>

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
#include "app/p_windows.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Image.h"
#include "platform/rtl/FileUtils.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

// Start-up: the splash, the application's title and the window set.

TEST(StartUp, CreatesEveryWindowAndClosesTheSplash) {
    test::LoadMediaLibraries();
    std::vector<std::string> messages;
    const platform::TMessageBoxHandler previous =
        platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
            messages.push_back(request.Text);
            return platform::IDOK;
        });
    std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(QApplication::applicationDisplayName(), "Vantrel");
    // No display name of its own, which Qt would append to the title bar's text: it follows
    // the application's name.
    QApplication::setApplicationName("Renamed");
    EXPECT_EQ(QApplication::applicationDisplayName(), "Renamed");
    QApplication::setApplicationName("Vantrel");

    const app::TWindowSet& set = app::Windows();
    const QWidget* const created[] = {set.main,
                                      set.about,
                                      set.batchaudioc,
                                      set.processing2,
                                      set.showdragvideo,
                                      set.showdragaudio,
                                      set.extractnewaudio,
                                      set.s_amplify_plus,
                                      set.s_amplify_reduce,
                                      set.Processing,
                                      set.savenewaudio,
                                      set.setcrop,
                                      set.effects};
    for (const QWidget* window : created)
        EXPECT_NE(window, nullptr);
    EXPECT_EQ(set.main->windowTitle(), "Vantrel V5.6.4");
    // The splash is gone before the message loop runs.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<app::Tflash*>(window), nullptr);

    windows.reset();
    platform::SetMessageBoxHandler(previous);
}

// Qt's file dialogs store their folder and history in the user's settings when they close:
// those of a run stay in its work folder, and nothing is written to the user's configuration.
TEST(StartUp, FileDialogsKeepNothingBetweenRuns) {
    const test::TempFolder config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
    test::LoadMediaLibraries();
    const std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
    { QFileDialog dialog(nullptr, "Open", QString::fromStdString(config.Path())); }
    EXPECT_TRUE(std::filesystem::is_empty(config.Path()));
    const std::string settings =
        QSettings(QSettings::UserScope, "QtProject").fileName().toStdString();
    EXPECT_EQ(settings.rfind(platform::WorkFolder(), 0), 0u) << settings;
    EXPECT_TRUE(std::filesystem::exists(settings)) << "the run keeps them";
}

// Disabled: it runs only as a child of StartUp.FileDialogsWriteNothingWithoutAWorkFolder.
TEST(StartUp, DISABLED_FileDialogWithoutAWorkFolder) {
    test::LoadMediaLibraries();
    const std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
    const QString folder = qEnvironmentVariable("VANTREL_TEST_FOLDER");
    { QFileDialog dialog(nullptr, "Open", folder); }
    // The run still has them.
    const QSettings settings(QSettings::UserScope, "QtProject");
    EXPECT_EQ(settings.value("FileDialog/lastVisited").toUrl(), QUrl::fromLocalFile(folder))
        << settings.allKeys().join(' ').toStdString();
}

// Without a work folder, the file dialogs' folder and history stay in memory for the run:
// nothing goes to the user's configuration, nor (with HOME unset) to the file system's root.
TEST(StartUp, FileDialogsWriteNothingWithoutAWorkFolder) {
    const test::TempFolder config, temp;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("HOME");
    environment.remove("XDG_CACHE_HOME");
    environment.insert("TMPDIR", QString::fromStdString(temp.File("missing")));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path()));
    environment.insert("VANTREL_TEST_FOLDER", QString::fromStdString(temp.Path()));
    QProcess run;
    test::StartChildTest(run, "StartUp.DISABLED_FileDialogWithoutAWorkFolder", environment);
    test::ExpectChildTestPassed(run);
    EXPECT_EQ(test::FolderEntries(config.Path()), std::set<std::string>{});
    EXPECT_EQ(test::FolderEntries(temp.Path()), std::set<std::string>{});
}

TEST(StartUp, SplashIsABorderlessPictureCentredOnTheScreen) {
    app::Tflash flash;
    flash.show();
    EXPECT_EQ(flash.size(), QSize(380, 228));
    EXPECT_TRUE(flash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(flash.Image1->geometry(), QRect(0, 0, 380, 228));
    const QPoint centre = flash.screen()->availableGeometry().center();
    EXPECT_LE((flash.frameGeometry().center() - centre).manhattanLength(), 1);
}

TEST(StartUp, OnlyTheMainWindowEndsTheMessageLoop) {
    test::LoadMediaLibraries();
    std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
    const app::TWindowSet& set = app::Windows();
    set.main->show();
    // A window shown without waiting stays open while the main window closes.
    set.s_amplify_plus->show();
    bool mainClosed = false;
    QTimer::singleShot(0, [&] {
        set.about->show();
        set.about->close(); // closing another window leaves the loop running
        QTimer::singleShot(0, [&] {
            mainClosed = true;
            set.main->close();
        });
    });
    // A loop that the main window's close did not end is ended here, and fails the test.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(mainClosed);
    windows.reset();
}
