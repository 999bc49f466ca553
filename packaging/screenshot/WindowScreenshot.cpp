// Takes the screenshot software centres show of the window program: the window with its demo
// printer after Get Printer ID and an upgrade whose restart the window has followed, drawn on
// Qt's offscreen platform at twice its size, so that it stays sharp when a software centre shows
// it large, and saved as PNG.
//   korvex-window-screenshot OUTPUT.png
// The upgrade history it adds goes to a temporary folder, not the user's.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/RestartWatch.h"
#include "app/ScriptedClicks.h"
#include "app/TForm1.h"
#include "core/ProgramVersion.h"
#include "virtual_printer/DemoPrinter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: korvex-window-screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QFile::decodeName(argv[1]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));

    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication app(argc, argv);
    DemoPrinter printer(true);
    if (!printer.Error().isEmpty()) {
        std::fprintf(stderr, "The demo printer could not start: %s\n", qPrintable(printer.Error()));
        return 1;
    }
    // A small raw image with a plain name in a short folder, as a technician would pick it: bytes
    // of every value, as firmware code has, so that no warning says it looks like something else.
    QTemporaryDir files(QDir::tempPath() + QStringLiteral("/korvex-shot-XXXXXX"));
    const QString image = files.filePath(QStringLiteral("P2500.bin"));
    QByteArray bytes(256 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 256) & 0xFF);
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
        return 1;
    file.close();

    Form1 = new TForm1({app.arguments().constFirst(), image});
    Form1->show();
    StartScriptedClicks({QStringLiteral("Button9"), QStringLiteral("Button10")}, true);
    int status = app.exec();
    // The clicks are done once the image is sent; the restart the window follows takes a few
    // seconds more, and its lines belong in the picture.
    QTimer tick;
    tick.start(20);
    while (RestartWatch::Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    if (status == 0 && !Form1->grab().save(output, "PNG")) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(output));
        status = 1;
    }
    RestartWatch::End();
    delete Form1;
    return status;
}
