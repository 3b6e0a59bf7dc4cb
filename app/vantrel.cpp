// The program's entry: the application object, the program's windows and the message loop.
#include "app/p_forms.h"
#include "app/p_main.h"
#include "app/p_windows.h"
#include "imaging/core/ielibrary.h"
#include "imaging/ielibrary_units.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    imaging::IEWireLibrary();
    QApplication application(argc, argv);
    // The image library is up while the application object exists.
    const imaging::TIEUtilsUnitSections imagingLibrary;
    // Qt takes the numeric locale from the environment; FFmpeg parses numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    // Making this process's work folder now also removes those that ended runs left behind.
    // A folder that cannot be made now is tried again when a job first needs it.
    try {
        platform::WorkFolder();
    } catch (const platform::Exception&) {
    }
    try {
        const std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
        app::CentreOnScreen(*app::Windows().main);
        app::Windows().main->show();
        return QApplication::exec();
    } catch (const app::EProgramEnd&) {
        return 1;
    }
}
