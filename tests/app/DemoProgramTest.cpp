#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>

#include "app/Flash.h"
#include "support/FwrSamples.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

// The whole program in a process of its own, as a technician or a script starts it, on the
// offscreen platform with a temporary folder of its own, so that what it leaves there shows.
class DemoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid() && runtime.isValid() && files.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TMPDIR", temp.path());
        // Keeps Qt from making a runtime folder of its own in TMPDIR.
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(KORVEX_PROGRAM_PATH));
    }

    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Runs the program to its end; false when it did not end in time.
    bool Run(const QStringList& arguments) {
        process.setArguments(arguments);
        process.start();
        if (!process.waitForFinished(kLimitMs))
            return false;
        output = process.readAllStandardOutput();
        errors = process.readAllStandardError();
        return true;
    }

    // Starts the program and returns at once.
    bool Start(const QStringList& arguments) {
        process.setArguments(arguments);
        process.start();
        return process.waitForStarted(kLimitMs);
    }

    // Reads what the program writes until its stdout holds `text`; false when it never does.
    bool WaitForOutput(const QByteArray& text) {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text) && timer.elapsed() < kLimitMs) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            errors += process.readAllStandardError();
            if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
                break;
        }
        return output.contains(text);
    }

    // Waits for the program's end and collects the rest of what it wrote; false when it did not
    // end within `limitMs`.
    bool WaitForEnd(int limitMs = kLimitMs) {
        const bool ended = process.waitForFinished(limitMs);
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        return ended;
    }

    void Signal(int signal) { ::kill(pid_t(process.processId()), signal); }

    // Points the program's discovery at `tree` instead of this machine's own devices.
    void DiscoverIn(const FakeUsbTree& tree) {
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert("KORVEX_SYSFS_ROOT", tree.SysfsRoot());
        environment.insert("KORVEX_DEV_ROOT", tree.DevRoot());
        process.setProcessEnvironment(environment);
    }

    // A ".fwr" file whose image is large but packs small, so that loading it is quick and the
    // extraction takes a moment, and the transfer a few seconds.
    QString BigFwrFile() {
        const QString path = files.filePath("big.fwr");
        fwr_samples::WriteSampleFile(path, fwr_samples::FwrFile(QByteArray(kBigImage, '\0')));
        return path;
    }

    // The demo printer's tree, as the program announced it on stderr.
    QString TreeFolder() const {
        const auto match =
            QRegularExpression("Demo printer: device tree in (.*)\n").match(QString(errors));
        return match.captured(1);
    }

    // What is left in the program's temporary folder, and the demo trees in its runtime folder.
    QStringList LeftInTemp() const {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) +
               QDir(runtime.path())
                   .entryList({QStringLiteral("korvex-demo-*")},
                              QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    static constexpr int kLimitMs = 60000;
    static constexpr qsizetype kBigImage = qsizetype(128) * 1024 * 1024;
    QTemporaryDir temp;
    QTemporaryDir runtime;
    // The test's own files, kept apart from what the program leaves.
    QTemporaryDir files;
    QProcess process;
    QByteArray output;
    QByteArray errors;
};

namespace {

TEST_F(DemoProgram, GetPrinterIdAndAnUpgradeRunEndToEndAndTheTreeGoes) {
    QByteArray image(5000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i) image[i] = char(i * 7 + i / 256);
    const QString imagePath = files.filePath("fw.bin");
    QFile file(imagePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    file.close();

    ASSERT_TRUE(Run({"--virtual-printer", "--click", "Button9", "--click", "Button10",
                     "--quit-when-done", imagePath}))
        << "the program did not end";
    SCOPED_TRACE(errors.toStdString());
    SCOPED_TRACE(output.toStdString());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(output.contains("] : Model :P2500 Series Laser Printer\n"));
    const auto identity =
        QRegularExpression("^Memo1: ([A-Za-z0-9+/]+=*)$", QRegularExpression::MultilineOption)
            .match(QString(output));
    ASSERT_TRUE(identity.hasMatch());
    EXPECT_TRUE(QByteArray::fromBase64(identity.captured(1).toLatin1()).endsWith("::5.2"));
    // Completion and the reboot notice, in this order, after the transfer started.
    const qsizetype started = output.indexOf("] : Sending data has started.\n");
    const qsizetype completed = output.indexOf("] : Sending data is completed.\n");
    const qsizetype reboot = output.indexOf("] : Wait for the device to reboot!\n");
    EXPECT_TRUE(started >= 0 && started < completed && completed < reboot);
    // The printer got the image as it is on disk.
    EXPECT_TRUE(errors.contains(
        "Demo printer received 5000 firmware bytes, SHA-256 " +
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex() + "\n"));

    ASSERT_FALSE(TreeFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TreeFolder()));
    EXPECT_EQ(LeftInTemp(), QStringList());
}

TEST_F(DemoProgram, ADialogOrAButtonThatCannotBeClickedFailsTheRunWithoutHangingIt) {
    // No firmware file: Upgrade Firmware asks with its file chooser, which nobody can answer.
    // The factory reset button is hidden.
    ASSERT_TRUE(
        Run({"--virtual-printer", "--click", "Button10", "--click", "Button8", "--quit-when-done"}))
        << "the program did not end";
    SCOPED_TRACE(errors.toStdString());
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(errors.contains("Cancelled a dialog"));
    EXPECT_TRUE(errors.contains("Cannot click Button8: it is hidden or disabled"));
    EXPECT_EQ(LeftInTemp(), QStringList());
}

TEST_F(DemoProgram, EndedByASignalItStillRemovesTheTree) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        errors.clear();
        process.setArguments({"--virtual-printer"});
        process.setReadChannel(QProcess::StandardError);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        while (!errors.contains("device tree in") && process.waitForReadyRead(kLimitMs))
            errors += process.readAllStandardError();
        const QString tree = TreeFolder();
        ASSERT_TRUE(QFileInfo::exists(tree)) << errors.toStdString();

        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(kLimitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);
        EXPECT_FALSE(QFileInfo::exists(tree));
        EXPECT_EQ(LeftInTemp(), QStringList());
    }
}

TEST_F(DemoProgram, WithoutTheOptionNoDemoPrinterIsStarted) {
    // Discovery looks at a tree without printers instead of this machine's own.
    ASSERT_TRUE(QDir(files.path()).mkpath("sys/class/usbmisc") &&
                QDir(files.path()).mkpath("dev/usb"));
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert("KORVEX_SYSFS_ROOT", files.filePath("sys"));
    environment.insert("KORVEX_DEV_ROOT", files.filePath("dev"));
    process.setProcessEnvironment(environment);

    ASSERT_TRUE(Run({"--click", "Button9", "--quit-when-done"}));
    // No printer, so no identity: the run failed.
    EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Demo printer"));
    EXPECT_TRUE(output.contains("] : USB Printer is not found!\n")) << output.toStdString();
}

TEST_F(DemoProgram, HelpAndVersionAnswerWithoutADisplay) {
    QProcessEnvironment environment = process.processEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    process.setProcessEnvironment(environment);

    const struct {
        QStringList arguments;
        QByteArray startsWith;
        QByteArray alsoSays;
    } cases[] = {
        {{"--help"},
         "Usage: KorvexFirmwareUpgrade [options] [firmware-file]\n",
         "\nExit status:\n"},
        {{"-h", "--virtual-printer"}, "Usage: KorvexFirmwareUpgrade", "  --version "},
        {{"--version"}, "KorvexFirmwareUpgrade 5.2\n", ""},
        {{"fw.bin", "--click", "Button9", "--version"}, "KorvexFirmwareUpgrade 5.2\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ASSERT_TRUE(Run(c.arguments));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(output.startsWith(c.startsWith)) << output.toStdString();
        EXPECT_TRUE(output.contains(c.alsoSays));
        if (c.alsoSays.isEmpty()) {
            EXPECT_EQ(output.toStdString(), c.startsWith.toStdString());
        }
        // Nothing about a display, and no demo printer set up only to be removed again.
        EXPECT_EQ(errors.toStdString(), "");
        EXPECT_EQ(LeftInTemp(), QStringList());
    }
}

TEST_F(DemoProgram, TheExitStatusSaysWhetherEveryClickedCommandEndedAsItShould) {
    const QString image = files.filePath("fw.bin");
    fwr_samples::WriteSampleFile(image, fwr_samples::FirmwareLikeImage(20000));
    // Its packed stream is cut short: the extraction fails and its error report is cancelled.
    const QString damaged = files.filePath("damaged.fwr");
    fwr_samples::WriteSampleFile(
        damaged, fwr_samples::FwrFromStream(
                     fwr_samples::ZlibStream(fwr_samples::FirmwareLikeImage(200000)).left(3000)));

    enum class Printer { Plugged, Missing, Busy };
    const struct {
        const char* what;
        Printer printer;
        QStringList arguments;
        int status;
        QByteArray saysOnStderr;
        QByteArray saysOnStdout = {};
    } cases[] = {
        {"identity read", Printer::Plugged, {"--click", "Button9"}, 0, "", "\nMemo1: "},
        {"settings sent",
         Printer::Plugged,
         {"--click", "Button6", "--click", "Button7"},
         0,
         "",
         "\nMemo2: Set Sleep Time: "},
        {"image sent",
         Printer::Plugged,
         {"--click", "Button10", image},
         0,
         "",
         "] : Sending data is completed.\n"},
        {"no printer for the identity",
         Printer::Missing,
         {"--click", "Button9"},
         1,
         "Button9 did not end as it should: no identity text was read\n"},
        {"no printer for a setting",
         Printer::Missing,
         {"--click", "Button7"},
         1,
         "Button7 did not end as it should: the printer was not reached\n"},
        {"printer held by another program",
         Printer::Busy,
         {"--click", "Button6"},
         1,
         "Button6 did not end as it should: the printer was not reached\n"},
        {"no printer for the upgrade",
         Printer::Missing,
         {"--click", "Button10", image},
         1,
         "Button10 did not end as it should: no firmware transfer started\n"},
        {"damaged firmware file",
         Printer::Plugged,
         {"--click", "Button10", damaged},
         1,
         "Button10 did not end as it should: no firmware transfer started\n"},
        {"one failed command fails the run, the others still run",
         Printer::Plugged,
         {"--click", "Button10", damaged, "--click", "Button9"},
         1,
         "Button10 did not end as it should",
         "\nMemo1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsbTree tree;
        ASSERT_TRUE(tree.IsValid());
        AclPrinter printer;
        std::unique_ptr<VirtualUsbPrinter> device;
        if (c.printer != Printer::Missing) {
            device = std::make_unique<VirtualUsbPrinter>(tree, FakeUsbPrinter{}, printer);
            ASSERT_TRUE(device->Error().isEmpty()) << device->Error().toStdString();
            device->SetBusy(c.printer == Printer::Busy);
        }
        DiscoverIn(tree);

        ASSERT_TRUE(Run(QStringList{"--quit-when-done"} + c.arguments))
            << "the program did not end";
        SCOPED_TRACE(errors.toStdString());
        SCOPED_TRACE(output.toStdString());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_TRUE(errors.contains(c.saysOnStderr));
        EXPECT_TRUE(output.contains(c.saysOnStdout));
        if (c.status == 0) {
            EXPECT_FALSE(errors.contains("did not end as it should"));
        }
    }
}

TEST_F(DemoProgram, AnUpgradeThatStopsMidwayFailsTheRun) {
    FakeUsbTree tree;
    AclPrinter printer;
    VirtualUsbPrinter device(tree, FakeUsbPrinter{}, printer);
    ASSERT_TRUE(device.Error().isEmpty()) << device.Error().toStdString();
    DiscoverIn(tree);

    ASSERT_TRUE(Start({"--click", "Button10", "--quit-when-done", BigFwrFile()}));
    ASSERT_TRUE(WaitForOutput("] : Sending data has started.\n")) << errors.toStdString();
    ASSERT_TRUE(device.WaitForReceived(1024 * 1024, std::chrono::milliseconds(kLimitMs)));
    device.Vanish();
    ASSERT_TRUE(WaitForEnd()) << "the program did not end";
    SCOPED_TRACE(errors.toStdString());
    SCOPED_TRACE(output.toStdString());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(output.contains("] : Upgrade failed: "));
    EXPECT_FALSE(output.contains("] : Sending data is completed.\n"));
    EXPECT_TRUE(errors.contains(
        "Button10 did not end as it should: the firmware transfer did not complete\n"));
}

// The failure report of a transfer stopped by a signal: bytes sent, bytes in the image.
const QRegularExpression kStoppedBySignal(
    "\\] : Upgrade failed: (\\d+) of (\\d+) bytes were sent \\(the program was ended by a "
    "signal\\)\\. Start the upgrade again\\.\n");

// A run ended by a signal ends within this, however large the image. Without the orderly end
// it never did: the window waited for a sender that waited for the window.
constexpr int kEndAfterSignalMs = 20000;

TEST_F(DemoProgram, ASignalWhileAnUpgradeIsPreparedEndsTheRunBeforeTheImageIsSent) {
    ASSERT_TRUE(
        Start({"--virtual-printer", "--click", "Button10", "--quit-when-done", BigFwrFile()}));
    ASSERT_TRUE(WaitForOutput("] : Extract firmware\n")) << errors.toStdString();
    const QString tree = TreeFolder();
    Signal(SIGTERM);
    ASSERT_TRUE(WaitForEnd(kEndAfterSignalMs)) << "the program did not end";
    SCOPED_TRACE(errors.toStdString());
    SCOPED_TRACE(output.toStdString());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM);
    const auto stopped = kStoppedBySignal.match(QString(output));
    ASSERT_TRUE(stopped.hasMatch());
    EXPECT_LT(stopped.captured(1).toLongLong(), stopped.captured(2).toLongLong());
    EXPECT_FALSE(output.contains("] : Sending data is completed.\n"));
    ASSERT_FALSE(tree.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(LeftInTemp(), QStringList());
}

TEST_F(DemoProgram, ASignalDuringATransferStopsItBetweenBlocksWithTheFailureReport) {
    ASSERT_TRUE(Start({"--virtual-printer", "--click", "Button9", "--click", "Button10",
                       "--quit-when-done", BigFwrFile()}));
    ASSERT_TRUE(WaitForOutput("] : Sending data has started.\n")) << errors.toStdString();
    const QString tree = TreeFolder();
    Signal(SIGINT);
    ASSERT_TRUE(WaitForEnd(kEndAfterSignalMs)) << "the program did not end";
    SCOPED_TRACE(errors.toStdString());
    SCOPED_TRACE(output.toStdString());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGINT);
    const auto stopped = kStoppedBySignal.match(QString(output));
    ASSERT_TRUE(stopped.hasMatch());
    const qint64 sent = stopped.captured(1).toLongLong();
    EXPECT_LT(sent, stopped.captured(2).toLongLong());
    EXPECT_EQ(sent % Flash::kBlockSize, 0) << "stopped inside a block";
    EXPECT_FALSE(output.contains("] : Sending data is completed.\n"));
    // What was done before the signal is still reported.
    EXPECT_TRUE(output.contains("\nMemo1: "));
    ASSERT_FALSE(tree.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(LeftInTemp(), QStringList());
}

}  // namespace
