// korvex-firmware: the printer commands of the window, without a window, for print servers,
// ssh sessions and scripts.

#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "acl/OidAccess.h"
#include "cli/CommandLine.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/ProgramHelp.h"
#include "cli/StopSignals.h"
#include "core/Environment.h"
#include "core/Errors.h"
#include "core/ProgramVersion.h"
#include "core/RunContext.h"
#include "recording/PrinterRecording.h"
#include "usb/PrinterContext.h"
#include "virtual_printer/DemoPrinter.h"

namespace {

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The hidden wait overrides of the tests: a positive number of milliseconds, or the default.
std::chrono::milliseconds WaitFromEnvironment(const char* name,
                                              std::chrono::milliseconds fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? std::chrono::milliseconds(value) : fallback;
}

// A command line the parser took names a command of the table.
int RunCommand(const CommandLine& line, const PrinterContext& printers) {
    const CommandDefinition& command = *FindCommand(line.command);
    return command.run(line, printers);
}

}  // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    const QStringList arguments = ArgumentsOf(argc, argv);
    const CommandLine line = ParseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "korvex-firmware: %s\nTry \"korvex-firmware --help\".\n",
                     qPrintable(line.error));
        // A script that asked for JSON gets its document, whatever else the line got wrong.
        if (arguments.contains(QStringLiteral("--json"))) {
            PrintJson(QJsonObject{{QStringLiteral("error"),
                                   QJsonObject{{QStringLiteral("exitStatus"), int(kExitUsage)},
                                               {QStringLiteral("message"), line.error}}}});
        }
        return kExitUsage;
    }
    SetJsonOutput(line.json);
    if (line.showHelp)
        return FinishOutput(RunHelp(line));
    if (line.showVersion) {
        if (line.json)
            PrintJson(
                QJsonObject{{QStringLiteral("program"), QStringLiteral("korvex-firmware")},
                            {QStringLiteral("version"), QString::fromLatin1(kProgramVersion)}});
        else
            PrintResultText(VersionText());
        return FinishOutput(kExitSuccess);
    }

    // The event log's sink and the time stamps' regional settings need the application object;
    // Qt Core only, so no display is ever needed.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex-firmware"));
    SetUpConsole(line.verbosity);
    CatchStopSignals();
    // What the command runs with: the log on stderr, and a wait on the printer ends within a
    // moment of Ctrl+C, SIGTERM or SIGHUP.
    RunContext run;
    run.log = WriteLogLine;
    run.stop = [] { return StopSignal() != 0; };
    run.waits = {WaitFromEnvironment(kReadWaitVariable, kReadWait),
                 WaitFromEnvironment(kWriteWaitVariable, kWriteWait)};

    // Outlives the command: the printer is closed before the demo printer goes. Quiet, it keeps
    // its own lines to itself too, as a script that asked for -q expects of a real printer.
    std::unique_ptr<DemoPrinter> demoPrinter;
    if (line.virtualPrinter) {
        demoPrinter = std::make_unique<DemoPrinter>(line.verbosity == Verbosity::Quiet);
        if (!demoPrinter->Error().isEmpty()) {
            PrintError(
                QStringLiteral("the demo printer could not start: %1").arg(demoPrinter->Error()));
            return FinishOutput(kExitFailure);
        }
    }

    // A replay's difference is what a run that went its own way is about: it is said the moment
    // it happens, before the failures it causes, also when quiet (the replay's only log line).
    RunContext replayRun = run;
    replayRun.log = [](const QString& logLine) {
        if (ConsoleVerbosity() != Verbosity::Quiet) {
            WriteLogLine(logLine);
            return;
        }
        const qsizetype stamp = logLine.indexOf(QStringLiteral("] : "));
        PrintError(stamp < 0 ? logLine : logLine.mid(stamp + 4));
    };

    // Chosen before any printer is looked at: every step on the printer goes through it.
    ProgramPrinters printers;
    if (!line.recordFile.isEmpty()) {
        const QString error =
            printers.StartRecording(line.recordFile, QStringLiteral("korvex-firmware"));
        if (!error.isEmpty()) {
            PrintError(error);
            return FinishOutput(kExitFailure);
        }
        PrintNote(QStringLiteral("recording the printer to %1: the recording holds the printer's "
                                 "serial number, MAC address and identity (\"korvex-firmware "
                                 "redact %1\" replaces the serial numbers and MAC addresses)")
                      .arg(line.recordFile));
    }
    if (!line.replayFile.isEmpty()) {
        const QString error = printers.StartReplay(line.replayFile, replayRun);
        if (!error.isEmpty()) {
            PrintError(error);
            return FinishOutput(kExitFailure);
        }
    }

    // --printer may name a printer by the serial number in its identity.
    const PrinterContext context{run, printers.Access(),
                                 [](PrinterLink& link) { return GetSerialNumber(link); }};
    int status = kExitFailure;
    try {
        status = RunCommand(line, context);
    } catch (const PrinterAnswerError& error) {
        PrintError(error.Sentence());
        status = kExitNoAnswer;
    } catch (const CommandStopped& stopped) {
        // A replay that went its own way stops the command; its line has said why.
        if (printers.ReplayDifference().isEmpty())
            PrintError(stopped.Text());
    } catch (const PrinterSilenceError& silence) {
        PrintError(QStringLiteral("the printer did not answer: %1").arg(silence.Text()));
        status = kExitNoAnswer;
    } catch (const CommandError& error) {
        PrintError(error.Text());
    } catch (const std::exception& error) {
        PrintError(QString::fromLocal8Bit(error.what()));
    }
    // The replay's difference was said as it happened.
    if (!printers.ReplayDifference().isEmpty())
        status = kExitReplayDiffers;
    if (const int signal = StopSignal())
        status = ExitStatusForSignal(signal);
    status = FinishOutput(status);
    // A recording cut short (a full disk) is no recording of the whole command: the run fails.
    if (const QString incomplete = printers.EndRecording(status); !incomplete.isEmpty()) {
        PrintError(incomplete);
        status = std::max(status, int(kExitFailure));
    }
    return status;
}
