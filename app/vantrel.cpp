// The program's entry: the application object, then the main window and the message loop.
#include <QApplication>
#include <QMainWindow>
#include <clocale>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt takes the numeric locale from the environment; FFmpeg parses numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Vantrel");

    QMainWindow mainWindow;
    mainWindow.setWindowTitle("Vantrel V5.6.4");
    mainWindow.resize(988, 681);
    mainWindow.show();
    return QApplication::exec();
}
