// Recordings replayed through korvex-firmware give the output the command had when recorded:
// every recording in tests/recordings (a recording made on a real printer is dropped in there
// with its .expected file and any file its command names), and the same printers recorded and
// replayed on the spot.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include "RecordingScenarios.h"
#include "acl/AclCommand.h"
#include "acl/DeviceInfo.h"
#include "acl/OidValues.h"
#include "core/Environment.h"
#include "recording/ReplayScript.h"
#include "support/CaseName.h"
#include "usb/UsbIds.h"

namespace {

const QString kRecordings = QStringLiteral(KORVEX_RECORDINGS_DIR);

FakeUsbPrinter BootLoader() {
    FakeUsbPrinter identity;
    identity.productId = kBootLoaderProductId;
    return identity;
}

const RecordingScenario kScenarios[] = {
    {.name = "Identity", .command = {"id"}},
    {.name = "BootLoaderIdentity", .command = {"id", "--json"}, .identity = BootLoader()},
    // No model number and no version file: the model, build and memory come from the printer's
    // information blocks instead.
    {.name = "IdentityFallbacks",
     .command = {"id"},
     .answers =
         [](AclPrinter& printer) {
             printer.SetOidValue(kOidProductModel, QByteArray(1, '\0'));
             printer.SetFile(kVersionFilePath, "");
             printer.SetBuildText("B3001\r\n");
             printer.SetReplyPayload(AclCommand::MemoryBlock, QByteArray::fromHex("0001"));
             printer.SetReplyPayload(AclCommand::ModelBlock, QByteArray::fromHex("0000BEEF"));
         }},
    {.name = "SilentPrinter", .command = {"id"}, .silent = true},
    {.name = "UnpluggedDuringIdentity", .command = {"id"}, .unplugAtRequest = 3},
    {.name = "SetSleep", .command = {"set-sleep", "5"}},
    {.name = "Upgrade", .command = {"upgrade", kUpgradeImageName}},
    {.name = "UnpluggedDuringUpgrade",
     .command = {"upgrade", kUpgradeImageName},
     .unplugDuringTransfer = true},
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

std::vector<std::string> RecordingsInFolder() {
    std::vector<std::string> names;
    for (const QFileInfo& file :
         QDir(kRecordings).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name))
        names.push_back(file.completeBaseName().toStdString());
    return names;
}

std::string CaseNameOf(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    return name;
}

void ExpectSameRun(const RecordedRun& replayed, const RecordedRun& recorded) {
    EXPECT_EQ(replayed.err.toStdString(), recorded.err.toStdString());
    EXPECT_EQ(replayed.out.toStdString(), recorded.out.toStdString());
    EXPECT_EQ(replayed.status, recorded.status);
}

class RecordingFolder : public RecordingProgram,
                        public ::testing::WithParamInterface<std::string> {};

// A copy of the folder, so the command finds the files it names (and the upgrade image the
// virtual printers' recordings send) and writes nothing into the sources.
TEST_P(RecordingFolder, ReplaysAsRecorded) {
    const QString name = QString::fromStdString(GetParam());
    const std::optional<RecordedRun> recorded =
        RecordedRun::Parse(ReadAll(kRecordings + u'/' + name + QStringLiteral(".expected")));
    ASSERT_TRUE(recorded) << "no readable " << name.toStdString() << ".expected";
    const QString folder = files.path();
    for (const QFileInfo& file : QDir(kRecordings).entryInfoList(QDir::Files))
        QFile::copy(file.filePath(), QDir(folder).filePath(file.fileName()));
    PutUpgradeImage(folder);
    ExpectSameRun(Replay(name + QStringLiteral(".jsonl"), recorded->command, folder), *recorded);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingFolder, ::testing::ValuesIn(RecordingsInFolder()),
                         CaseNameOf);

// The window replays the command line's recordings of the commands it has (Get Printer ID,
// Upgrade Firmware): the same steps on the printer, the same log lines and identity text. The
// window follows no restart here (the suite's KORVEX_RESTART_WAIT_S=0), as upgrade without --wait.
TEST_P(RecordingFolder, TheWindowReplaysTheCommandLinesRecording) {
    const QString name = QString::fromStdString(GetParam());
    const std::optional<RecordedRun> recorded =
        RecordedRun::Parse(ReadAll(kRecordings + u'/' + name + QStringLiteral(".expected")));
    ASSERT_TRUE(recorded);
    const QStringList& command = recorded->command;
    QStringList clicks;
    if (command == QStringList{"id"})
        clicks = {"--click", "Button9"};
    else if (command.size() == 2 && command[0] == QLatin1String("upgrade"))
        clicks = {"--click", "Button10", command[1]};
    else
        GTEST_SKIP() << "the window has no command like " << command.join(' ').toStdString();
    const QString folder = files.path();
    for (const QFileInfo& file : QDir(kRecordings).entryInfoList(QDir::Files))
        QFile::copy(file.filePath(), QDir(folder).filePath(file.fileName()));
    PutUpgradeImage(folder);

    QProcess window;
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", folder);
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(folder);
    window.start(QStringLiteral(KORVEX_PROGRAM_PATH),
                 QStringList{"--replay", name + QStringLiteral(".jsonl")} + clicks +
                     QStringList{"--quit-when-done"});
    ASSERT_TRUE(window.waitForFinished(kLimitMs));
    const QByteArray err = window.readAllStandardError();
    EXPECT_FALSE(err.contains("replay:")) << err.toStdString();
    // Without its time stamps; the window names first the file its command line gave it.
    const QByteArray out = window.readAllStandardOutput();
    QList<QByteArray> windowLog = LogMessages(out);
    if (command[0] == QLatin1String("upgrade"))
        windowLog.removeFirst();
    QList<QByteArray> recordedLog;
    QByteArray identity;
    for (const QByteArray& line : recorded->err.split('\n')) {
        if (line.startsWith("[time] : "))
            recordedLog.append(line.mid(9));
    }
    // The identity text follows the window's log.
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("Memo1: "))
            identity = line.mid(7);
    }
    EXPECT_EQ(windowLog, recordedLog);
    EXPECT_EQ(identity, recorded->out.trimmed());
    EXPECT_EQ(window.exitCode(), recorded->status == 0 ? 0 : 1);
}

class RecordedPrinter : public RecordingProgram,
                        public ::testing::WithParamInterface<RecordingScenario> {};

// What the recordings in the folder are checked against is made by the program as it is now.
TEST_P(RecordedPrinter, ReplaysAsItRanWhenRecorded) {
    PutUpgradeImage(files.path());
    const QString recording = files.filePath(QStringLiteral("printer.jsonl"));
    const RecordedRun recorded = Record(GetParam(), recording, files.path());
    ExpectSameRun(Replay(recording, GetParam().command, files.path()), recorded);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RecordedPrinter, ::testing::ValuesIn(kScenarios), CaseName());

// Makes the recordings of tests/recordings anew, run on purpose:
//   recording_tests --gtest_also_run_disabled_tests --gtest_filter='*MakeRecordings*'
TEST_P(RecordedPrinter, DISABLED_MakeRecordings) {
    const RecordingScenario& scenario = GetParam();
    PutUpgradeImage(files.path());
    const QString name = QString::fromStdString(scenario.name);
    const QString recording = files.filePath(name + QStringLiteral(".jsonl"));
    const RecordedRun recorded = Record(scenario, QFileInfo(recording).fileName(), files.path());
    QFile::remove(kRecordings + u'/' + name + QStringLiteral(".jsonl"));
    ASSERT_TRUE(QFile::copy(recording, kRecordings + u'/' + name + QStringLiteral(".jsonl")));
    QFile expected(kRecordings + u'/' + name + QStringLiteral(".expected"));
    ASSERT_TRUE(expected.open(QIODevice::WriteOnly | QIODevice::Truncate));
    expected.write(recorded.Text());
}

QList<QJsonObject> Events(const QString& path) {
    QList<QJsonObject> events;
    for (const QByteArray& line : ReadAll(path).split('\n')) {
        if (!line.isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

// A whole upgrade: the firmware is kept as its SHA-256, the recording stays small, and the
// technician is told once what the recording holds.
TEST_F(RecordingProgram, AnUpgradeIsRecordedByItsSizesAndChecksum) {
    PutUpgradeImage(files.path());
    const QString recording = files.filePath(QStringLiteral("upgrade.jsonl"));
    PlugIn();
    process.setWorkingDirectory(files.path());
    const Outcome run = Run({"--record", recording, "upgrade", kUpgradeImageName});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count("the recording holds the printer's serial number, MAC address and "
                            "identity"),
              1);
    EXPECT_LT(QFileInfo(recording).size(), 8 * 1024);

    const QList<QJsonObject> events = Events(recording);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first()["format"], "korvex-printer-recording");
    EXPECT_EQ(events.first()["printers"][0]["serial"], "VP000001");
    qint64 blockBytes = 0;
    QString lastSha;
    for (const QJsonObject& event : events) {
        if (event["event"] == "blocks") {
            blockBytes += event["bytes"].toInteger();
            lastSha = event["sha256"].toString();
        }
    }
    EXPECT_EQ(blockBytes, UpgradeImage().size());
    EXPECT_EQ(lastSha,
              QCryptographicHash::hash(UpgradeImage(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(events.last()["event"], "end");
    EXPECT_EQ(events.last()["status"], 0);
}

// Stopped with Ctrl+C in the middle of the transfer, the recording is whole up to the stop:
// the blocks sent, the close and the exit status.
TEST_F(RecordingProgram, AStoppedUpgradeLeavesAWholeRecording) {
    PutUpgradeImage(files.path());
    const QString recording = files.filePath(QStringLiteral("stopped.jsonl"));
    VirtualUsbPrinter& device = PlugIn();
    // It stops taking data part-way through the image, however fast the program writes: the
    // stop comes during the transfer.
    constexpr qsizetype kStallAt = 512 * 1024;
    device.SetStallAt(kStallAt);
    process.setWorkingDirectory(files.path());
    Start({"--record", recording, "upgrade", kUpgradeImageName});
    ASSERT_TRUE(WaitForErrors("] : Sending data has started.\n"));
    ASSERT_TRUE(device.WaitForReceived(kStallAt, std::chrono::milliseconds(kLimitMs)));
    Signal(SIGINT);
    const Outcome run = Finish();
    EXPECT_EQ(run.status, 130) << run.err.toStdString();
    const QList<QJsonObject> events = Events(recording);
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events[events.size() - 3]["event"], "waitTaken");
    EXPECT_EQ(events[events.size() - 2]["event"], "close");
    EXPECT_EQ(events.last()["status"], 130);
}

// A recording that cannot be written, or a file that is no recording, ends the program before
// any printer is looked at.
TEST_F(RecordingProgram, ARecordingOrReplayThatCannotStartTouchesNoPrinter) {
    VirtualUsbPrinter& device = PlugIn();
    const struct {
        QStringList arguments;
        QByteArray says;
    } cases[] = {
        {{"--record", files.filePath("no-folder/x.jsonl"), "id"}, "cannot write the recording"},
        {{"--replay", files.filePath("missing.jsonl"), "id"}, "cannot read the recording"},
        {{"--replay", WriteFile("history.jsonl", "{\"time\":\"2026\"}\n"), "id"},
         "history.jsonl is no printer recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith("korvex-firmware: ") && run.err.contains(c.says))
            << run.err.toStdString();
    }
    EXPECT_EQ(device.ReceivedCount(), 0);
}

// Either program as a process of its own, with the fixture's environment, given a few seconds:
// a run that waits longer (on a pipe nobody writes into) is killed and fails the test.
struct BoundedRun {
    int status = -1;
    QByteArray err;
};

BoundedRun RunBounded(const QProcessEnvironment& fixture, bool window, const QStringList& arguments,
                      rlim_t fileSizeLimit = RLIM_INFINITY) {
    QProcess program;
    QProcessEnvironment environment = fixture;
    if (window) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", environment.value("TMPDIR"));
    }
    program.setProcessEnvironment(environment);
    // Past the limit every write fails with EFBIG, as on a full disk, for any user.
    if (fileSizeLimit != RLIM_INFINITY) {
        program.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    program.start(window ? QStringLiteral(KORVEX_PROGRAM_PATH) : QStringLiteral(KORVEX_CLI_PATH),
                  arguments);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "the program did not end within 10 s";
        return {};
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    return {program.exitCode(), program.readAllStandardError()};
}

// A name that is no regular file is refused at once, in one line, by either program, as a
// recording to replay, to redact or to write: nothing is opened that could wait (a pipe without
// a writer held the program for ever), nothing endless is read (/dev/zero), nothing is written
// through a link or onto a device, and no printer is touched.
TEST_F(RecordingProgram, ANameThatIsNoRegularFileIsRefusedAtOnce) {
    VirtualUsbPrinter& device = PlugIn();
    const QString pipe = files.filePath("pipe.jsonl");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray notes = "the technician's notes\n";
    const QString precious = WriteFile("precious.txt", notes);
    const QString link = files.filePath("link.jsonl");
    ASSERT_TRUE(QFile::link(precious, link));
    const QString folder = files.filePath("folder.jsonl");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Larger than any recording, without taking the disk: a file of holes.
    const QString huge = files.filePath("huge.jsonl");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(kMaxRecordingSize + 1));
    }
    const QString aPipe = QStringLiteral(": it is not a regular file but a pipe");
    const QString aDevice = QStringLiteral(": it is not a regular file but a device");
    const QString tooLarge = QStringLiteral(": it is larger than 64 MiB");
    const QString read = QStringLiteral("cannot read the recording ");
    const QString write = QStringLiteral("cannot write the recording ");
    const struct {
        bool window;
        QStringList arguments;
        QString line;
    } cases[] = {
        {false, {"--replay", pipe, "id"}, read + pipe + aPipe},
        {false, {"--replay", "/dev/zero", "id"}, read + "/dev/zero" + aDevice},
        {false, {"--replay", huge, "id"}, read + huge + tooLarge},
        {false, {"redact", pipe}, read + pipe + aPipe},
        {false, {"redact", "/dev/urandom"}, read + "/dev/urandom" + aDevice},
        {false, {"redact", huge}, read + huge + tooLarge},
        {false, {"--record", pipe, "id"}, write + pipe + aPipe},
        {false, {"--record", link, "id"}, write + link + ": it is a symbolic link"},
        {false, {"--record", "/dev/full", "id"}, write + "/dev/full" + aDevice},
        {false, {"--record", folder, "id"}, write + folder + ": it is a folder"},
        {true, {"--replay", pipe, "--quit-when-done"}, read + pipe + aPipe},
        {true, {"--replay", "/dev/zero", "--quit-when-done"}, read + "/dev/zero" + aDevice},
        {true, {"--record", link, "--quit-when-done"}, write + link + ": it is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.window ? "window " : "") + c.arguments.join(' ').toStdString());
        const BoundedRun run = RunBounded(process.processEnvironment(), c.window, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.toStdString(),
                  ((c.window ? "" : "korvex-firmware: ") + c.line + "\n").toStdString());
    }
    EXPECT_EQ(device.ReceivedCount(), 0);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), precious);
    EXPECT_EQ(ReadAll(precious), notes);
}

// A recording that could not be written to its end (the disk filled up; here the file size
// limit that fails every write past it) fails the run and says why, in both programs; a command
// that failed on its own keeps its own status. The earlier file under the name is replaced as a
// whole, and stays as it was when not even the recording's first line could be written: then
// no printer is touched.
TEST_F(RecordingProgram, ARecordingThatCouldNotBeWrittenFailsTheRun) {
    VirtualUsbPrinter& device = PlugIn();
    const QString recording = files.filePath("cut.jsonl");
    const QByteArray earlier = QByteArray("an earlier recording\n").repeated(200);
    const QString incomplete = "the recording " + recording + " is incomplete: File too large\n";
    const QString noHeader = "cannot write the recording " + recording + ": File too large\n";
    const QStringList getPrinterId = {"--click", "Button9", "--quit-when-done"};
    const QString cli = QStringLiteral("korvex-firmware: ");
    const struct {
        const char* what;
        bool window;
        QStringList arguments;
        bool silent;
        rlim_t limit;
        int status;
        QString says;
    } cases[] = {
        // First: no request of an earlier row may still be on its way to the printer.
        {"no header", false, {"id"}, false, 64, 1, cli + noHeader},
        {"identity read", false, {"id"}, false, 1024, 1, cli + incomplete},
        {"in the window", true, getPrinterId, false, 1024, 1, incomplete},
        {"silent printer", false, {"id"}, true, 1024, 7, cli + incomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(recording);
        WriteFile("cut.jsonl", earlier);
        device.SetStalled(c.silent);
        const qsizetype received = device.ReceivedCount();
        const BoundedRun run =
            RunBounded(process.processEnvironment(), c.window,
                       QStringList{"--record", recording} + c.arguments, c.limit);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(c.says.toUtf8())) << run.err.toStdString();
        const QByteArray written = ReadAll(recording);
        if (c.limit < 100) {
            EXPECT_EQ(written, earlier);
            EXPECT_EQ(device.ReceivedCount(), received);
        } else {
            EXPECT_TRUE(written.startsWith("{\"format\":\"korvex-printer-recording\""));
            EXPECT_EQ(written.size(), qsizetype(c.limit));
        }
    }
    // No file begun and left beside the recording.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files), QStringList{"cut.jsonl"});
}

// A printer that stayed silent for the whole wait is replayed at once.
TEST_F(RecordingProgram, ASilenceIsReplayedWithoutWaiting) {
    const QString recording = files.filePath(QStringLiteral("silent.jsonl"));
    PlugIn().SetStalled(true);
    SetEnvironment(kReadWaitVariable, "3000");
    QElapsedTimer recordingTime;
    recordingTime.start();
    const Outcome recorded = Run({"--record", recording, "id"});
    ASSERT_GE(recordingTime.elapsed(), 3000);
    QElapsedTimer replayTime;
    replayTime.start();
    const RecordedRun replayed = Replay(recording, {"id"}, files.path());
    EXPECT_LT(replayTime.elapsed(), 1500);
    EXPECT_EQ(replayed.err.toStdString(), ::Comparable(recorded.err).toStdString());
    EXPECT_EQ(replayed.status, 7);
}

}  // namespace
