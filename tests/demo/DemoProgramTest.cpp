#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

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

    // The demo printer's tree, as the program announced it on stderr.
    QString TreeFolder() const {
        const auto match =
            QRegularExpression("Demo printer: device tree in (.*)\n").match(QString(errors));
        return match.captured(1);
    }

    // What is left in the program's temporary folder.
    QStringList LeftInTemp() const {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    static constexpr int kLimitMs = 60000;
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
    process.setArguments({"--virtual-printer"});
    process.setReadChannel(QProcess::StandardError);
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    while (!errors.contains("device tree in") && process.waitForReadyRead(kLimitMs))
        errors += process.readAllStandardError();
    const QString tree = TreeFolder();
    ASSERT_TRUE(QFileInfo::exists(tree)) << errors.toStdString();

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(kLimitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(LeftInTemp(), QStringList());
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
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Demo printer"));
    EXPECT_TRUE(output.contains("] : USB Printer is not found!\n")) << output.toStdString();
}

}  // namespace
