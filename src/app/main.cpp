#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/DemoPrinter.h"
#include "app/ProgramOptions.h"
#include "app/ScriptedClicks.h"
#include "app/SharedState.h"
#include "app/TForm1.h"
#include "firmware/Flash.h"

int main(int argc, char** argv) {
    // The application name only: a display name would be appended to every window caption by
    // some desktops, and the caption is the title with at most one suffix of our own.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // Scale the window to the screen's pixel density with the exact factor, not a rounded one.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);

    // Our own options are taken out before the window looks at its first argument.
    const ProgramOptions options = ParseProgramOptions(app.arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(options.error));
        return 2;
    }
    if (options.showHelp) {
        std::fputs(qPrintable(ProgramHelpText()), stdout);
        return 0;
    }
    // Outlives the window and the sender thread: both may still talk to it until the end.
    std::unique_ptr<DemoPrinter> demoPrinter;
    if (options.virtualPrinter) {
        demoPrinter = std::make_unique<DemoPrinter>();
        if (!demoPrinter->Error().isEmpty()) {
            std::fprintf(stderr, "The demo printer could not start: %s\n",
                         qPrintable(demoPrinter->Error()));
            return 1;
        }
    }

    Form1 = new TForm1(options.windowArguments);
    Form1->show();
    StartScriptedClicks(options.clicks, options.quitWhenDone);
    const int status = app.exec();
    // The technician may have closed the window during a transfer: stop the sender between
    // blocks and let it close the printer before the window and the image go away.
    Flash::StopAndWait();
    delete Form1;
    return status;
}
