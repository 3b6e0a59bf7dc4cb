// The one main of every test binary: an application object on the offscreen platform,
// the C numeric locale, the image library's wiring, and GoogleTest.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

#include "imaging/ielibrary_units.h"

// Read by the sanitizer runtimes at start-up, before main.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:detect_odr_violation=0:allocator_may_return_null=1";
}
extern "C" const char* __lsan_default_options() {
    return "suppressions=" VANTREL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VANTREL_MEDIA_CACHE", VANTREL_MEDIA_CACHE_DEFAULT, 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QDir::tempPath().toUtf8() + "/vantrel-test-runtime";
        QDir().mkpath(QString::fromUtf8(runtime));
        QFile::setPermissions(QString::fromUtf8(runtime), QFileDevice::ReadOwner |
                                                              QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    }
    // The image library's units in their start-up slots; tests start the library themselves.
    imaging::IEWireLibrary();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Qt takes the numeric locale from the environment; FFmpeg parses numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
