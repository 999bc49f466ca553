#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/Flash.h"
#include "app/ProgramOptions.h"
#include "app/RestartWatch.h"
#include "app/ScriptedClicks.h"
#include "app/TForm1.h"
#include "app/TerminationSignals.h"
#include "app/WindowContext.h"
#include "app/WindowState.h"
#include "core/ExitStatus.h"
#include "core/ProgramVersion.h"
#include "recording/PrinterRecording.h"
#include "virtual_printer/DemoPrinter.h"

namespace {

constexpr int kCommandLineNotUnderstood = 2;
constexpr int kReplayDiffers = 10;
constexpr int kServePollMs = 20;

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Serves a stopping sender's last reports until it has closed the printer. Events are handled
// here directly: the event loop has ended, and a nested one would return at once.
void FinishStoppedTransfer() {
    if (!Flash::Running())
        return;
    Flash::StopForClose();
    QTimer tick;
    tick.start(kServePollMs);
    while (Flash::Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the application connects to a display: a script or a package check asks
    // for help or the version where there is none.
    const ProgramOptions early = ParseProgramOptions(ArgumentsOf(argc, argv));
    if (!early.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(early.error));
        return kCommandLineNotUnderstood;
    }
    if (early.showHelp || early.showVersion) {
        std::fputs(qPrintable(early.showHelp ? ProgramHelpText() : ProgramVersionText()), stdout);
        return 0;
    }

    // The application name only: a display name would be appended to every window caption by
    // some desktops, and the caption is the title with at most one suffix of our own.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The installed desktop entry's id: a Wayland desktop matches the window to its entry (name,
    // icon) by it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
    // Scale the window to the screen's pixel density with the exact factor, not a rounded one.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);

    // Taken again without the toolkit's own options (-platform ...), so that the window's first
    // argument is the firmware file.
    const ProgramOptions options = ParseProgramOptions(app.arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(options.error));
        return kCommandLineNotUnderstood;
    }
    EndOnTerminationSignals();
    // What the replay says its difference with (app/WindowContext).
    const RunContext run = WindowRunContext();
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

    // Before any printer is looked at: the recording notes the first look, a replay answers it.
    ProgramPrinters printers;
    if (!options.recordFile.isEmpty()) {
        const QString error =
            printers.StartRecording(options.recordFile, QString::fromLatin1(kApplicationTitle));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr,
                     "Recording the printer to %s: the recording holds the printer's serial "
                     "number, MAC address and identity.\n",
                     qPrintable(options.recordFile));
    }
    if (!options.replayFile.isEmpty()) {
        if (const QString error = printers.StartReplay(options.replayFile, run); !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }

    ChosenPrinter = options.printer;
    PrinterFixed = !options.printer.isEmpty();
    const PrinterContext context = WindowPrinterContext(printers.Access());
    Form1 = new TForm1(options.windowArguments, context);
    Form1->show();
    StartScriptedClicks(options.clicks, options.quitWhenDone);
    int status = app.exec();
    // The technician may have closed the window during a transfer: the sender stops between
    // blocks, says how far it got and closes the printer before the window and the image go away.
    FinishStoppedTransfer();
    Flash::StopAndWait();
    RestartWatch::End();
    delete Form1;
    if (const int signal = ReceivedTerminationSignal())
        status = ExitStatusForSignal(signal);
    if (const QString difference = printers.ReplayDifference(); !difference.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(difference));
        status = kReplayDiffers;
    }
    // A recording cut short (a full disk) is no recording of the whole run: the run fails.
    if (const QString incomplete = printers.EndRecording(status); !incomplete.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(incomplete));
        status = std::max(status, 1);
    }
    return status;
}
