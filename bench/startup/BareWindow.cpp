// The baseline of the start-up benchmark: the least a Qt 6 program with a main window does. It
// shows an empty QMainWindow of the main window's size and ends at the first turn of the event
// loop after showing it, as `KorvexFirmwareUpgrade --quit-when-done` does.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(573, 490);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
