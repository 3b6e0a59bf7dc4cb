// The program's entry: the application object, the program's windows and the message loop.
#include "app/p_forms.h"
#include "app/p_main.h"
#include "app/p_windows.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt takes the numeric locale from the environment; FFmpeg parses numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    try {
        const std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
        app::CentreOnScreen(*app::Windows().main);
        app::Windows().main->show();
        return QApplication::exec();
    } catch (const app::EProgramEnd&) {
        return 1;
    }
}
