/*
 * Runs the command-line program as a child process against a fake device tree and gathers its
 * output, exit status and upgrade history. SetUp fixes the environment and program once, and each
 * later Start uses whatever the shared QProcess then holds, so changes to either must come before
 * Start. Run is Start followed by Finish; a test that must act in mid-run calls Start,
 * WaitForErrors and Signal itself, then Finish. Output taken while waiting collects in out_ and
 * err_, which Finish joins with the rest.
 */
#include "CliProgramTest.h"

#include <grp.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <csignal>

#include "core/Environment.h"

void CliProgram::SetUp() {
    ASSERT_TRUE(temp.isValid() && files.isValid() && stateHome.isValid() && tree.IsValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing that could lead to a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"})
        environment.remove(name);
    environment.insert("TMPDIR", temp.path());
    // The demo printer's tree goes into the user's runtime folder: here one of the test's own.
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("XDG_STATE_HOME", stateHome.path());
    environment.insert(kSysfsRootVariable, tree.SysfsRoot());
    environment.insert(kDevRootVariable, tree.DevRoot());
    environment.insert(kReadWaitVariable, "200");
    environment.insert(kWriteWaitVariable, "3000");
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(KORVEX_CLI_PATH));
}

void CliProgram::TearDown() {
    // A test that fails an assertion after Start leaves the program running; it is ended here
    // before the virtual printers it may be using are destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    devices.clear();
}

// The reference stays valid until TearDown: when the vector grows, it moves the pointers, not the
// printers.
VirtualUsbPrinter& CliProgram::PlugIn(const FakeUsbPrinter& identity, PrinterBehaviour* behaviour) {
    devices.push_back(
        std::make_unique<VirtualUsbPrinter>(tree, identity, behaviour ? *behaviour : printer));
    EXPECT_TRUE(devices.back()->Error().isEmpty()) << devices.back()->Error().toStdString();
    return *devices.back();
}

CliProgram::Outcome CliProgram::Run(const QStringList& arguments) {
    Start(arguments);
    return Finish();
}

void CliProgram::Start(const QStringList& arguments) {
    out_.clear();
    err_.clear();
    process.setArguments(arguments);
    process.start();
    EXPECT_TRUE(process.waitForStarted(kLimitMs));
}

// Stdout is drained too, and kept for Finish. By default waitForReadyRead wakes for stdout only,
// so the 50 ms limit is what gets new stderr text noticed.
bool CliProgram::WaitForErrors(const QByteArray& text) {
    QElapsedTimer timer;
    timer.start();
    while (!err_.contains(text) && timer.elapsed() < kLimitMs) {
        process.waitForReadyRead(50);
        out_ += process.readAllStandardOutput();
        err_ += process.readAllStandardError();
        if (process.state() == QProcess::NotRunning) {
            err_ += process.readAllStandardError();
            break;
        }
    }
    return err_.contains(text);
}

CliProgram::Outcome CliProgram::Finish() {
    const bool ended = process.waitForFinished(kLimitMs);
    EXPECT_TRUE(ended) << "the program did not end";
    Outcome outcome;
    outcome.out = out_ + process.readAllStandardOutput();
    outcome.err = err_ + process.readAllStandardError();
    outcome.log = LogMessages(outcome.err);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << outcome.err.toStdString();
    // A run that did not end reports -1, which no real exit status equals.
    outcome.status = ended ? process.exitCode() : -1;
    return outcome;
}

// Call this only while the program runs: otherwise processId() is 0, which kill takes as the
// caller's whole process group.
void CliProgram::Signal(int signal) {
    ::kill(pid_t(process.processId()), signal);
}

void CliProgram::RunAsNobody() {
    if (getuid() != 0)
        return;
    const QString copy = files.filePath(QStringLiteral("korvex-firmware"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEX_CLI_PATH), copy));
    // One hex digit each for owner, user, group and others: 7 is read, write and enter, 5 is read
    // and enter. Temporary folders start closed to other users.
    const auto open = QFile::Permissions(0x7755);
    for (const QString& path :
         {copy, files.path(), temp.path(), runtime.path(), QFileInfo(tree.SysfsRoot()).path()})
        ASSERT_TRUE(QFile::setPermissions(path, open)) << path.toStdString();
    process.setProgram(copy);
    // In a folder nobody may enter, not the build's.
    process.setWorkingDirectory(files.path());
    // Runs in the child before the program is loaded. Groups go first and the user last, since
    // giving up root also gives up the right to change groups. If a step fails, the child exits
    // with 99 instead of running as root.
    process.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
    });
}

void CliProgram::StartWindow(QProcess& window, const QStringList& arguments) {
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(KORVEX_PROGRAM_PATH), arguments);
}

QString CliProgram::WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = files.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return path;
}

// processEnvironment() returns a copy, so the change counts only once set back, and reaches the
// next start, not a running program.
void CliProgram::SetEnvironment(const QString& name, const QString& value) {
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(name, value);
    process.setProcessEnvironment(environment);
}

QString CliProgram::HistoryPath() const {
    return stateHome.filePath(QStringLiteral("korvex-firmware/upgrades.jsonl"));
}

// A history not yet written gives an empty list. A line that is no JSON object still counts, as an
// empty record.
QList<QJsonObject> CliProgram::HistoryRecords() const {
    QFile file(HistoryPath());
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

QJsonDocument CliProgram::Json(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document;
}

// Keeps only lines with a bracketed stamp: "[x] : Sending data has started." gives "Sending data
// has started.", while "Progress: 10%" is dropped.
QList<QByteArray> CliProgram::LogMessages(const QByteArray& output) {
    static const QRegularExpression logLine(QStringLiteral("^\\[[^\\]]+\\] : (.*)$"));
    QList<QByteArray> messages;
    for (const QByteArray& line : output.split('\n')) {
        const auto match = logLine.match(QString::fromLocal8Bit(line));
        if (match.hasMatch())
            messages.append(match.captured(1).toLocal8Bit());
    }
    return messages;
}
