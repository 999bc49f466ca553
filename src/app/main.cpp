#include <QApplication>

#include "app/SharedState.h"
#include "app/TForm1.h"

int main(int argc, char** argv) {
    // The application name only: a display name would be appended to every window caption by
    // some desktops, and the caption is the title with at most one suffix of our own.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // Scale the window to the screen's pixel density with the exact factor, not a rounded one.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);

    // Program options of our own (the demo mode's virtual printer) go here: they are taken out
    // of the argument list before the window looks at its first argument.
    const QStringList arguments = app.arguments();

    Form1 = new TForm1(arguments);
    Form1->show();
    const int status = app.exec();
    delete Form1;
    return status;
}
