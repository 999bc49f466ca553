// korvex-firmware upgrade run as a separate process: the image the printer receives, the log and
// progress lines, the wait for the printer's restart, the ways a transfer ends early, and the
// upgrade history each transfer adds to.

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include "CliProgramTest.h"
#include "core/Environment.h"
#include "firmware/UpgradeHistory.h"
#include "support/FwrSamples.h"
#include "virtual_printer/PseudoTerminal.h"

namespace {

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Every byte the program wrote has reached the printer once the link has been quiet a moment.
void WaitUntilQuiet(const VirtualUsbPrinter& device) {
    while (device.WaitForReceived(device.ReceivedCount() + 1, std::chrono::milliseconds(200))) {
    }
}

QList<QByteArray> ProgressLines(const QByteArray& err) {
    QList<QByteArray> lines;
    for (const QByteArray& line : err.split('\n')) {
        if (line.startsWith("Progress: "))
            lines.append(line);
    }
    return lines;
}

TEST_F(CliProgram, RawAndPackedImagesReachThePrinterWhole) {
    const QByteArray image = fwr_samples::FirmwareLikeImage(300000);
    const QByteArray unpacked = files.filePath("unpacked.fwr").toLocal8Bit();
    const struct {
        const char* name;
        QByteArray file;
        QByteArray received;
        QList<QByteArray> preparation;  // between the file's line and the prompt
        bool raw;                       // sent to a freshly opened printer
    } cases[] = {
        {"fw.bin", image, image, {}, true},
        {"fw.fwr",
         fwr_samples::FwrFile(image),
         fwr_samples::SentImage(image),
         {"Extract firmware"},
         false},
        // A ".fwr" name without the "$FWR" mark: sent as it is, as it always was, but said.
        {"unpacked.fwr",
         image,
         image,
         {"The file \"" + unpacked +
          "\" is named .fwr but is not a packed firmware file: it is sent as a raw image."},
         true},
    };
    VirtualUsbPrinter& device = PlugIn();
    const QByteArray path = device.DevicePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.ClearRecords();
        const QString file = WriteFile(c.name, c.file);
        const Outcome run = Run({"upgrade", file});
        SCOPED_TRACE(run.err.toStdString());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        WaitUntilQuiet(device);
        EXPECT_EQ(printer.FirmwareByteCount(), c.received.size());
        EXPECT_EQ(printer.FirmwareSha256(), Sha256(c.received));

        // The file is named with its size and checksum once loaded; a raw image goes to a
        // freshly opened printer, a packed one after its extraction; the P2500 asks for a
        // confirmation on its panel.
        const QByteArray checksum = "Firmware file \"" + file.toLocal8Bit() +
                                    "\": " + QByteArray::number(c.file.size()) +
                                    " bytes, SHA-256 " + Sha256(c.file).toHex() + ".";
        const QList<QByteArray> prompt{"Please, confirm firmware upgrade!",
                                       "Printer: Cancel/Continue button;",
                                       "MFP: Start (<|>) button."};
        const QList<QByteArray> expected =
            QList<QByteArray>{path, checksum} + c.preparation + prompt +
            (c.raw ? QList<QByteArray>{path} : QList<QByteArray>{}) +
            QList<QByteArray>{"Sending data has started.", "Sending data is completed.",
                              "Wait for the device to reboot!"};
        EXPECT_EQ(run.log, expected);

        const QList<QJsonObject> records = HistoryRecords();
        ASSERT_EQ(records.size(), &c - cases + 1);
        EXPECT_EQ(records.last().value("outcome"), "completed");
        EXPECT_EQ(records.last().value("program"), "korvex-firmware");
        EXPECT_EQ(records.last().value("sha256"), QString::fromLatin1(Sha256(c.file).toHex()));
        EXPECT_EQ(records.last().value("sentBytes").toInteger(), c.received.size());

        // Not on a terminal: one line per 10 %, the last one at the end of the image.
        const QList<QByteArray> progress = ProgressLines(run.err);
        ASSERT_EQ(progress.size(), 10);
        const QRegularExpression line(QStringLiteral("^Progress: (\\d+)%, (\\d+) of (\\d+) bytes"));
        for (int i = 0; i < 10; ++i) {
            const auto match = line.match(QString::fromLatin1(progress[i]));
            ASSERT_TRUE(match.hasMatch()) << progress[i].toStdString();
            const qint64 sent = match.captured(2).toLongLong();
            EXPECT_EQ(match.captured(3).toLongLong(), c.received.size());
            // Said once the tenth is passed, with the share sent then.
            EXPECT_EQ(sent * 10 / c.received.size(), i + 1);
            EXPECT_EQ(match.captured(1).toInt(), qRound(double(sent) * 100 / c.received.size()));
        }
        EXPECT_TRUE(progress.last().startsWith("Progress: 100%"));
    }
}

TEST_F(CliProgram, OnATerminalTheProgressLineIsRedrawnInPlace) {
    PlugIn();
    const QString file = WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(600000));
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen()) << terminal.Error().toStdString();
    const std::string slave = terminal.SlavePath().toStdString();
    process.setChildProcessModifier([slave] {
        const int fd = open(slave.c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(99);
        close(fd);
    });
    QByteArray screen;
    const auto drain = [&] {
        char chunk[4096];
        for (ssize_t n; (n = read(terminal.Master(), chunk, sizeof chunk)) > 0;)
            screen.append(chunk, n);
    };
    Start({"upgrade", file});
    while (!process.waitForFinished(20)) drain();
    drain();
    EXPECT_EQ(process.exitCode(), 0) << screen.toStdString();

    // Every redraw starts at the line's beginning and clears what a longer one left; the line
    // ends once, before the next log line.
    const qsizetype started = screen.indexOf("] : Sending data has started.\n");
    const qsizetype completed =
        screen.lastIndexOf('\n', screen.indexOf("] : Sending data is completed.\n")) + 1;
    ASSERT_TRUE(started > 0 && completed > started) << screen.toStdString();
    const QByteArray progress = screen.mid(started, completed - started);
    EXPECT_GE(progress.count("\rProgress: "), 2) << progress.toStdString();
    EXPECT_EQ(progress.count("\rProgress: "), progress.count("\033[K"));
    EXPECT_EQ(progress.count('\n'), 2) << progress.toStdString();
    EXPECT_TRUE(progress.endsWith("Progress: 100%, 600000 of 600000 bytes\033[K\n") ||
                progress.contains("Progress: 100%, 600000 of 600000 bytes, "))
        << progress.toStdString();
}

TEST_F(CliProgram, AnUpgradeIsTheWindowsUpgrade) {
    const QString file =
        WriteFile("P2500.fwr", fwr_samples::FwrFile(fwr_samples::FirmwareLikeImage(70000)));
    VirtualUsbPrinter& device = PlugIn();
    QProcess window;
    StartWindow(window, {"--click", "Button10", "--quit-when-done", file});
    ASSERT_TRUE(window.waitForFinished(kLimitMs));
    ASSERT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    QList<QByteArray> windowLog = LogMessages(window.readAllStandardOutput());
    // The window says first which file the command line gave it.
    windowLog.removeFirst();
    WaitUntilQuiet(device);
    const QList<AclRequestRecord> windowRequests = printer.Requests();
    const QByteArray windowImage = printer.FirmwareSha256();
    printer.ClearRecords();

    const Outcome cli = Run({"upgrade", file});
    EXPECT_EQ(cli.status, 0) << cli.err.toStdString();
    EXPECT_EQ(cli.log, windowLog);
    WaitUntilQuiet(device);
    EXPECT_EQ(printer.FirmwareSha256(), windowImage);
    const QList<AclRequestRecord> cliRequests = printer.Requests();
    ASSERT_EQ(cliRequests.size(), windowRequests.size());
    for (qsizetype i = 0; i < cliRequests.size(); ++i)
        EXPECT_EQ(cliRequests[i].raw, windowRequests[i].raw) << "request " << i;
}

// The demo printer restarts after an upgrade: a second after the last byte it leaves the bus
// for about two seconds, and comes back as KORVEX_DEMO_REBOOT says (restarting again a second
// after each return but the last). The command line follows it with --wait, the window on its
// own: both say the same sentences and record the same outcome, that of the last return.
const QByteArray kWatchingAfterOld =
    "The printer came back with the old firmware version V2.0.17: watching whether it restarts "
    "again with the new firmware.";
const QByteArray kWatchingAfterBootLoader =
    "The printer came back in boot-loader mode: watching whether it restarts again with the new "
    "firmware.";

struct RestartCase {
    const char* play;
    int waitSeconds;
    int status;
    // The line a return in boot-loader mode or with the old version says as the watch goes on;
    // empty: the watch says none.
    QByteArray watching;
    // The versions the command line prints on stdout, and the window logs.
    QList<QByteArray> versions;
    // What the command line says on stderr (after "korvex-firmware: "), and the window logs with
    // a capital letter, when the upgrade is not verified.
    QByteArray says;
    // The history's record: its outcome and the version read once the printer was back.
    const char* outcome;
    const char* firmwareAfter;
};

QByteArray Capitalized(QByteArray sentence) {
    sentence[0] = QChar::toUpper(sentence[0]);
    return sentence;
}

void CheckRestartCases(QProcess& process, const QString& image,
                       const std::function<QList<QJsonObject>()>& history,
                       std::initializer_list<RestartCase> cases) {
    QTemporaryDir runtime;
    qsizetype records = history().size();
    for (const RestartCase& c : cases) {
        for (const bool window : {false, true}) {
            SCOPED_TRACE(std::string(c.play) + (window ? " (window)" : " (command line)"));
            QProcessEnvironment environment = process.processEnvironment();
            environment.insert(kDemoRebootVariable, c.play);
            environment.insert(kRestartWaitVariable, QString::number(c.waitSeconds));
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            environment.insert("XDG_RUNTIME_DIR", runtime.path());
            QProcess run;
            run.setProcessEnvironment(environment);
            if (window) {
                run.start(QStringLiteral(KORVEX_PROGRAM_PATH),
                          {"--virtual-printer", "--click", "Button10", "--quit-when-done", image});
            } else {
                run.start(QStringLiteral(KORVEX_CLI_PATH),
                          {"--virtual-printer", "upgrade", image,
                           QStringLiteral("--wait=%1").arg(c.waitSeconds)});
            }
            ASSERT_TRUE(run.waitForFinished(CliProgram::kLimitMs));
            const QByteArray out = run.readAllStandardOutput();
            const QByteArray err = run.readAllStandardError();
            SCOPED_TRACE(out.toStdString() + err.toStdString());
            const QByteArray& log = window ? out : err;
            if (c.watching.isEmpty())
                EXPECT_FALSE(log.contains("watching whether it restarts again"));
            else
                EXPECT_TRUE(log.contains("] : " + c.watching + "\n"));
            if (window) {
                // The upgrade itself went through; the log tells how the restart went.
                EXPECT_EQ(run.exitCode(), 0);
                EXPECT_TRUE(out.contains("] : The printer has left the bus.\n"));
                for (const QByteArray& version : c.versions)
                    EXPECT_TRUE(out.contains("] : " + version + "\n"));
                EXPECT_TRUE(c.says.isEmpty() || out.contains("] : " + Capitalized(c.says)));
            } else {
                EXPECT_EQ(run.exitCode(), c.status);
                EXPECT_EQ(out, c.versions.isEmpty() ? QByteArray() : c.versions.join('\n') + '\n');
                EXPECT_TRUE(c.says.isEmpty() || err.contains("korvex-firmware: " + c.says));
            }
            // Recorded once the check is over, with what it found.
            const QList<QJsonObject> recorded = history();
            ASSERT_EQ(recorded.size(), ++records);
            const QJsonObject& record = recorded.last();
            EXPECT_EQ(record.value("program"),
                      window ? "KorvexFirmwareUpgrade" : "korvex-firmware");
            EXPECT_EQ(record.value("outcome"), c.outcome);
            EXPECT_EQ(record.value("firmwareBefore"), "V2.0.17");
            EXPECT_EQ(record.value("firmwareAfter"), c.firmwareAfter);
            EXPECT_EQ(record.value("sentBytes"), record.value("imageBytes"));
        }
    }
}

TEST_F(CliProgram, BothProgramsFollowTheDemoPrintersRestart) {
    const QString image = WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(20000));
    CheckRestartCases(
        process, image, [this] { return HistoryRecords(); },
        {{"",
          30,
          0,
          "",
          {"Firmware before: V2.0.17", "Firmware now: V2.0.18"},
          "",
          "verified",
          "V2.0.18"},
         // Back about 3 s in: the old version's or the boot loader's verdict when the time is up.
         {"old",
          6,
          9,
          kWatchingAfterOld,
          {"Firmware before: V2.0.17", "Firmware now: V2.0.17"},
          "the printer came back with the old firmware version V2.0.17: the upgrade did not take.",
          "not-verified",
          "V2.0.17"},
         {"never",
          3,
          9,
          "",
          {},
          "the printer did not come back within 3 s after the upgrade.",
          "not-verified",
          ""},
         {"bootloader",
          6,
          9,
          kWatchingAfterBootLoader,
          {},
          "the printer came back in boot-loader mode",
          "not-verified",
          ""}});
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

// A printer that writes its flash from the boot loader, or starts the old firmware first, comes
// back once more with the new one: that return decides.
TEST_F(CliProgram, BothProgramsDecideOnThePrintersLastReturn) {
    const QString image = WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(20000));
    CheckRestartCases(process, image, [this] { return HistoryRecords(); },
                      {{"bootloader,new",
                        30,
                        0,
                        kWatchingAfterBootLoader,
                        {"Firmware before: V2.0.17", "Firmware now: V2.0.18"},
                        "",
                        "verified",
                        "V2.0.18"},
                       {"old,new",
                        30,
                        0,
                        kWatchingAfterOld,
                        {"Firmware before: V2.0.17", "Firmware now: V2.0.18"},
                        "",
                        "verified",
                        "V2.0.18"}});
}

// -q leaves stderr to errors, the demo printer's own lines included: where its tree is, its
// restart and the firmware it took (none after list and id) are said only without it.
TEST_F(CliProgram, QuietSilencesTheDemoPrintersOwnLinesToo) {
    const QByteArray image = fwr_samples::FirmwareLikeImage(20000);
    const QString file = WriteFile("fw.bin", image);
    const struct {
        QStringList arguments;
        QByteArray received;  // the firmware the demo printer takes
        QByteArray restart;   // its line when back from a restart
    } cases[] = {
        {{"list"}, "", ""},
        {{"id"}, "", ""},
        {{"upgrade", file, "--wait=30"}, image, "Demo printer: back with firmware V2.0.18\n"},
    };
    for (const auto& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString() + (quiet ? ", quiet" : ""));
            const Outcome run = Run((quiet ? QStringList{"-q"} : QStringList{}) +
                                    QStringList{"--virtual-printer"} + c.arguments);
            SCOPED_TRACE(run.err.toStdString());
            EXPECT_EQ(run.status, 0);
            EXPECT_FALSE(run.out.isEmpty());
            if (quiet) {
                EXPECT_EQ(run.err.toStdString(), "");
                continue;
            }
            EXPECT_TRUE(run.err.contains("Demo printer: device tree in "));
            // What it took is said only of an upgrade.
            EXPECT_EQ(
                run.err.contains("Demo printer received " + QByteArray::number(c.received.size()) +
                                 " firmware bytes, SHA-256 " + Sha256(c.received).toHex() + "\n"),
                !c.received.isEmpty());
            EXPECT_EQ(run.err.contains("Demo printer received"), !c.received.isEmpty());
            EXPECT_TRUE(run.err.contains(c.restart));
        }
    }
}

// A ".fwr" file whose image is large but packs small: the transfer takes a moment.
QByteArray BigFwrFile() {
    return fwr_samples::FwrFile(QByteArray(64 * 1024 * 1024, '\0'));
}

const QRegularExpression kStopped(QStringLiteral(
    "\\] : Upgrade failed: (\\d+) of (\\d+) bytes were sent \\((.*)\\)\\. Start the upgrade "
    "again\\.\n"));

TEST_F(CliProgram, ASignalStopsTheTransferBetweenBlocks) {
    const QString file = WriteFile("big.fwr", BigFwrFile());
    VirtualUsbPrinter& device = PlugIn();
    // SIGHUP: the ssh connection the upgrade was started from dropped.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        printer.ClearRecords();
        Start({"upgrade", file});
        ASSERT_TRUE(WaitForErrors("] : Sending data has started.\n"));
        ASSERT_TRUE(device.WaitForReceived(device.ReceivedCount() + 1024 * 1024,
                                           std::chrono::milliseconds(kLimitMs)));
        Signal(signal);
        const Outcome run = Finish();
        SCOPED_TRACE(run.err.toStdString());
        EXPECT_EQ(run.status, 128 + signal);
        const auto stopped = kStopped.match(QString::fromLocal8Bit(run.err));
        ASSERT_TRUE(stopped.hasMatch());
        const qint64 sent = stopped.captured(1).toLongLong();
        EXPECT_LT(sent, stopped.captured(2).toLongLong());
        EXPECT_EQ(sent % 2048, 0) << "stopped inside a block";
        EXPECT_EQ(stopped.captured(3), "the program was ended by a signal");
        EXPECT_FALSE(run.log.contains("Sending data is completed."));
        WaitUntilQuiet(device);
        EXPECT_EQ(printer.FirmwareByteCount(), sent);
        const QJsonObject record = HistoryRecords().value(HistoryRecords().size() - 1);
        EXPECT_EQ(record.value("outcome"), "stopped");
        EXPECT_EQ(record.value("sentBytes").toInteger(), sent);
    }
    EXPECT_EQ(HistoryRecords().size(), 3);
}

// A stop during --wait ends it with a line saying the printer may still be writing its firmware:
// while the printer is away, or back with the old version while the watch goes on.
TEST_F(CliProgram, AStopDuringTheWaitSaysThePrinterMayStillBeWriting) {
    const QString file = WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(20000));
    const struct {
        const char* play;
        QByteArray stopAfter;
    } cases[] = {
        {"never", "] : The printer has left the bus.\n"},
        {"old", "] : " + kWatchingAfterOld + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.play);
        SetEnvironment(kDemoRebootVariable, c.play);
        Start({"--virtual-printer", "upgrade", file, "--wait=60"});
        ASSERT_TRUE(WaitForErrors(c.stopAfter));
        Signal(SIGTERM);
        const Outcome run = Finish();
        SCOPED_TRACE(run.err.toStdString());
        EXPECT_EQ(run.status, 128 + SIGTERM);
        ASSERT_FALSE(run.log.isEmpty());
        EXPECT_EQ(run.log.last(),
                  "The wait for the printer's restart was ended before its firmware version was "
                  "read. It may still be writing the firmware: do not switch it off.");
        EXPECT_EQ(HistoryRecords().last().value("outcome"), "not-verified");
    }
}

// With the demo printer, a dropped connection also takes the demo printer's device tree away.
TEST_F(CliProgram, AHangUpLeavesNoDemoPrinterBehind) {
    const QString file = WriteFile("big.fwr", BigFwrFile());
    Start({"--virtual-printer", "upgrade", file});
    ASSERT_TRUE(WaitForErrors("Progress: 10%"));
    Signal(SIGHUP);
    const Outcome run = Finish();
    EXPECT_EQ(run.status, 128 + SIGHUP) << run.err.toStdString();
    EXPECT_TRUE(kStopped.match(QString::fromLocal8Bit(run.err)).hasMatch())
        << run.err.toStdString();
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

// A reader that goes away ("| head") breaks the output, not the transfer: the whole image still
// reaches the printer, and the exit status says the output was lost (1), not that the transfer
// stopped (8, 128 + N).
TEST_F(CliProgram, ABrokenOutputDoesNotStopTheTransferHalfWay) {
    const QByteArray image = fwr_samples::FirmwareLikeImage(16 * 1024 * 1024);
    const QString file = WriteFile("fw.bin", image);
    VirtualUsbPrinter& device = PlugIn();
    process.setProgram("bash");
    const Outcome run = Run({"-c",
                             "\"$0\" upgrade \"$1\" 2>&1 | head -n 2 >/dev/null; "
                             "exit \"${PIPESTATUS[0]}\"",
                             KORVEX_CLI_PATH, file});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    WaitUntilQuiet(device);
    EXPECT_EQ(printer.FirmwareByteCount(), image.size());
    EXPECT_EQ(printer.FirmwareSha256(), Sha256(image));
}

TEST_F(CliProgram, APrinterUnpluggedDuringTheTransferFailsIt) {
    const QString file = WriteFile("big.fwr", BigFwrFile());
    VirtualUsbPrinter& device = PlugIn();
    Start({"upgrade", file});
    ASSERT_TRUE(WaitForErrors("] : Sending data has started.\n"));
    ASSERT_TRUE(device.WaitForReceived(1024 * 1024, std::chrono::milliseconds(kLimitMs)));
    device.Vanish();
    const Outcome run = Finish();
    SCOPED_TRACE(run.err.toStdString());
    EXPECT_EQ(run.status, 8);
    const auto stopped = kStopped.match(QString::fromLocal8Bit(run.err));
    ASSERT_TRUE(stopped.hasMatch());
    EXPECT_LT(stopped.captured(1).toLongLong(), stopped.captured(2).toLongLong());
    EXPECT_TRUE(stopped.captured(3).startsWith("Writing a firmware block failed: "))
        << stopped.captured(3).toStdString();
    const QList<QJsonObject> records = HistoryRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("outcome"), "failed");
    EXPECT_EQ(records[0].value("sentBytes").toInteger(), stopped.captured(1).toLongLong());
}

// The history's folder is taken by a file: the upgrade's exit status is the upgrade's, and the
// technician learns in one line where the record could not go.
TEST_F(CliProgram, AHistoryThatCannotBeWrittenCostsOneLineNotTheExitStatus) {
    PlugIn();
    const QString blocker = stateHome.filePath("korvex-firmware");
    WriteFile("blocker", "");
    ASSERT_TRUE(QFile::copy(files.filePath("blocker"), blocker));
    const Outcome run = Run({"upgrade", WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(5000))});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_FALSE(run.log.isEmpty());
    EXPECT_EQ(
        run.log.mid(run.log.size() - 2),
        (QList<QByteArray>{"Wait for the device to reboot!",
                           "The upgrade history could not be written to " +
                               HistoryPath().toLocal8Bit() + ": " + std::strerror(ENOTDIR) + "."}));
}

// history reads what both programs recorded, oldest first; it needs no printer.
TEST_F(CliProgram, HistoryShowsTheRecordedUpgradesOldestFirst) {
    const struct {
        const char* what;
        QStringList arguments;
        QByteArray out;
    } missing[] = {
        {"table",
         {"history"},
         "No upgrade has been recorded in " + HistoryPath().toLocal8Bit() + ".\n"},
        {"json", {"history", "--json"}, "[]\n"},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.what);
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }

    UpgradeRecord window;
    window.time = QDateTime(QDate(2026, 3, 2), QTime(9, 15, 2), QTimeZone(3600));
    window.program = "KorvexFirmwareUpgrade";
    window.programVersion = "5.2";
    window.printerPath = "/dev/usb/lp0#vid_232b&pid_4a10";
    window.printName = "P2500 Series";
    window.file = "/media/usb/P2500 beta.fwr";
    window.fileBytes = 70123;
    window.sha256 = QString(64, u'b');
    window.imageBytes = 1048584;
    window.sentBytes = 409600;
    window.outcome = UpgradeOutcome::Failed;
    UpgradeRecord cli = window;
    cli.time = QDateTime(QDate(2026, 3, 2), QTime(9, 31, 40), QTimeZone(3600));
    cli.program = "korvex-firmware";
    cli.usbSerial = "VKX2500123";
    cli.firmwareBefore = "V2.0.17";
    cli.firmwareAfter = "V2.0.18";
    cli.sentBytes = cli.imageBytes;
    cli.outcome = UpgradeOutcome::Verified;
    ASSERT_TRUE(QDir().mkpath(stateHome.filePath("korvex-firmware")));
    QFile file(HistoryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(UpgradeRecordLine(window) + UpgradeRecordLine(cli));
    file.close();

    const Outcome table = Run({"history"});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, "");
    // A printer without a serial number is named by its path.
    EXPECT_EQ(table.out,
              "TIME                       PROGRAM                PRINTER                         "
              "OUTCOME   SENT             FIRMWARE            FILE\n"
              "2026-03-02T09:15:02+01:00  KorvexFirmwareUpgrade  /dev/usb/lp0#vid_232b&pid_4a10  "
              "failed    409600/1048584   -                   P2500 beta.fwr\n"
              "2026-03-02T09:31:40+01:00  korvex-firmware        VKX2500123                      "
              "verified  1048584/1048584  V2.0.17 -> V2.0.18  P2500 beta.fwr\n");

    const Outcome json = Run({"history", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    const QJsonArray records = QJsonDocument::fromJson(json.out).array();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject(), QJsonDocument::fromJson(UpgradeRecordLine(window)).object());
    EXPECT_EQ(records[1].toObject(), QJsonDocument::fromJson(UpgradeRecordLine(cli)).object());
    // --printer keeps one printer's upgrades: by its USB serial number, its path or its node
    // (both records were made on lp0, one of them naming no serial number).
    const struct {
        const char* printer;
        qsizetype records;
    } chosen[] = {{"VKX2500123", 1},
                  {"/dev/usb/lp0", 2},
                  {"/dev/usb/lp0#vid_232b&pid_4a10", 2},
                  {"VP999999", 0}};
    for (const auto& c : chosen) {
        SCOPED_TRACE(c.printer);
        const Outcome one = Run({"history", "--json", "--printer", c.printer});
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(QJsonDocument::fromJson(one.out).array().size(), c.records);
    }
}

// The history holds upgrades that reached a printer: the demo printer's are kept and marked, a
// replay's (gone as recorded, or its own way) are not there at all.
TEST_F(CliProgram, AReplayRecordsNoUpgradeAndTheDemoPrintersUpgradesAreMarked) {
    const QString image = WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(100000));
    const QString recording = files.filePath("upgrade-wait.jsonl");
    const Outcome recorded =
        Run({"--virtual-printer", "--record", recording, "upgrade", image, "--wait=30"});
    ASSERT_EQ(recorded.status, 0) << recorded.err.toStdString();
    const QList<QJsonObject> records = HistoryRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("outcome"), "verified");
    EXPECT_EQ(records[0].value("demo"), true);

    const struct {
        const char* what;
        QString file;
        int status;
    } replays[] = {
        {"as recorded", image, 0},
        {"another image", WriteFile("other.bin", fwr_samples::FirmwareLikeImage(100002)), 10},
    };
    for (const auto& c : replays) {
        SCOPED_TRACE(c.what);
        const Outcome run = Run({"--replay", recording, "upgrade", c.file, "--wait=30"});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_EQ(HistoryRecords(), records);
    }

    const Outcome table = Run({"history"});
    EXPECT_EQ(table.status, 0);
    const QString serial = records[0].value("usbSerial").toString();
    EXPECT_TRUE(table.out.contains("  " + serial.toUtf8() + " (demo)  verified  "))
        << table.out.toStdString();
    const Outcome json = Run({"history", "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(json.out).array().first().toObject().value("demo"), true);
}

}  // namespace
