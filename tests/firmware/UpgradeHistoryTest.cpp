// The upgrade history: the record a transfer leaves, its line of JSON, where the file is kept and
// how it is appended to, and what a history that cannot be written costs.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "core/VisibleText.h"
#include "firmware/UpgradeHistory.h"
#include "firmware/UpgradeHistoryTable.h"
#include "firmware/UpgradeJob.h"
#include "support/FwrSamples.h"
#include "support/LogLines.h"
#include "support/ScriptedLink.h"
#include "usb/PrinterSession.h"

namespace {

// Sets an environment variable (or unsets it, for no value) while it exists.
class EnvironmentValue {
public:
    // Remembers the earlier state before the first change, so the destructor can put it back. No
    // value means unset, while an empty string still counts as a value and leaves the variable set
    // but empty, a difference the "unset" and "empty" path cases rely on.
    EnvironmentValue(const char* name, const std::optional<QString>& value)
        : name_(name),
          before_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                  : std::nullopt) {
        Set(value ? std::optional<QByteArray>(QFile::encodeName(*value)) : std::nullopt);
    }
    // Restores at the end of the scope, after a failed assertion too, so one case's environment
    // does not leak into the next.
    ~EnvironmentValue() { Set(before_); }
    // A copy would restore the variable a second time, at the end of its own life, and undo
    // whatever had been set since.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    // Both the constructor and the destructor come through here, so "was not set" is restored by
    // unsetting rather than by writing an empty value.
    void Set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<QByteArray> before_;
};

// Uses lstat so that a symbolic link would be reported as itself and not as its target. The result
// holds the type bits as well as the permissions, which is why callers compare with S_IFDIR or
// S_IFREG included. If the call fails, the test is marked failed and the zeroed struct gives 0.
mode_t Mode(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a failed comparison
// shows the difference between a missing file and an empty one.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

UpgradeRecord SampleRecord(const QString& file = QStringLiteral("/media/usb/P2500.fwr")) {
    UpgradeRecord record;
    // The zone is a fixed offset of 3600 seconds, written as +01:00, so the expected line does not
    // depend on the machine's own time zone.
    record.time = QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9), QTimeZone(3600));
    record.program = QStringLiteral("korvex-firmware");
    record.programVersion = QStringLiteral("5.2");
    record.printerPath = QStringLiteral("/dev/usb/lp0#vid_232b&pid_4a10");
    record.usbSerial = QStringLiteral("VKX2500123");
    record.printName = QStringLiteral("P2500 Series");
    record.firmwareBefore = QStringLiteral("V2.0.17");
    record.firmwareAfter = QStringLiteral("V2.0.18");
    record.file = file;
    record.fileBytes = 70123;
    // Sixty-four characters, the length of a SHA-256 digest in hex.
    record.sha256 = QString(64, u'a');
    record.imageBytes = 1048584;
    record.sentBytes = 1048584;
    record.outcome = UpgradeOutcome::Verified;
    return record;
}

TEST(UpgradeHistory, ARecordIsOneLineOfJsonWithTheTimesOffset) {
    // A file name can hold anything a line or a JSON string could break on.
    const QString file = QString::fromUtf8("/media/usb/\"Prüfung\"\n\\P2500.fwr");
    const QByteArray line = UpgradeRecordLine(SampleRecord(file));
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_EQ(line,
              "{\"time\":\"2026-03-02T14:05:09+01:00\",\"program\":\"korvex-firmware\","
              "\"programVersion\":\"5.2\",\"printerPath\":\"/dev/usb/lp0#vid_232b&pid_4a10\","
              "\"usbSerial\":\"VKX2500123\",\"printName\":\"P2500 Series\","
              "\"firmwareBefore\":\"V2.0.17\",\"firmwareAfter\":\"V2.0.18\","
              "\"file\":\"/media/usb/\\\"Pr\xc3\xbc"
              "fung\\\"\\n\\\\P2500.fwr\",\"fileBytes\":70123,\"sha256\":\"" +
                  QByteArray(64, 'a') +
                  "\",\"imageBytes\":1048584,\"sentBytes\":1048584,\"outcome\":\"verified\"}\n");
    EXPECT_EQ(QJsonDocument::fromJson(line).object().value("file").toString(), file);

    // The demo printer's upgrade says so next to the printer; a real printer's line stays as
    // lines were before the key existed.
    UpgradeRecord demo = SampleRecord();
    demo.printerWay = PrinterWay::Virtual;
    EXPECT_TRUE(UpgradeRecordLine(demo).contains(
        "\"usbSerial\":\"VKX2500123\",\"demo\":true,\"printName\":"));

    // UTC and a zone west of it keep their offsets written out.
    const struct {
        int offset;
        const char* written;
    } zones[] = {{0, "2026-03-02T14:05:09+00:00"},
                 {-(3 * 3600 + 1800), "2026-03-02T14:05:09-03:30"}};
    for (const auto& zone : zones) {
        UpgradeRecord record = SampleRecord();
        record.time = QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9), QTimeZone(zone.offset));
        EXPECT_EQ(QJsonDocument::fromJson(UpgradeRecordLine(record)).object().value("time"),
                  QString::fromLatin1(zone.written));
    }
}

// The folder must be declared before the HOME override, whose initializer asks it for a path.
// Destruction runs the other way round, so HOME is restored before the folder is deleted.
class UpgradeHistoryFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QTemporaryDir folder;
    // No test here reaches the real home.
    EnvironmentValue home{"HOME", folder.filePath("home")};
};

TEST_F(UpgradeHistoryFile, LivesInTheStateFolderOfTheBaseDirectories) {
    const struct {
        const char* what;
        std::optional<QString> state;
        QString history;
    } cases[] = {
        {"XDG_STATE_HOME", folder.filePath("state"),
         folder.filePath("state/korvex-firmware/upgrades.jsonl")},
        {"unset", std::nullopt,
         folder.filePath("home/.local/state/korvex-firmware/upgrades.jsonl")},
        {"empty", QString(), folder.filePath("home/.local/state/korvex-firmware/upgrades.jsonl")},
        {"relative, to be ignored", QStringLiteral("state"),
         folder.filePath("home/.local/state/korvex-firmware/upgrades.jsonl")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lasts for one pass of the loop. The path has to follow the variable from case to case,
        // so it cannot be worked out once and kept.
        EnvironmentValue state("XDG_STATE_HOME", c.state);
        EXPECT_EQ(UpgradeHistoryPath(), c.history);
    }
}

TEST_F(UpgradeHistoryFile, EachRecordIsAppendedToAFileOnlyItsOwnerCanRead) {
    EnvironmentValue state("XDG_STATE_HOME", folder.filePath("deep/state"));
    LogCapture log;
    UpgradeRecord first = SampleRecord();
    UpgradeRecord second = SampleRecord();
    second.outcome = UpgradeOutcome::Failed;
    second.sentBytes = 4096;
    ASSERT_TRUE(AppendUpgradeRecord(first));
    ASSERT_TRUE(AppendUpgradeRecord(second));
    EXPECT_TRUE(log.Messages().isEmpty());

    const QString path = UpgradeHistoryPath();
    EXPECT_EQ(Read(path), UpgradeRecordLine(first) + UpgradeRecordLine(second));
    // Every folder the history needed was made for its owner alone, as the file was.
    for (const char* made : {"deep", "deep/state", "deep/state/korvex-firmware"})
        EXPECT_EQ(Mode(folder.filePath(made)), mode_t(S_IFDIR | 0700)) << made;
    EXPECT_EQ(Mode(path), mode_t(S_IFREG | 0600));

    // A line cut short without its line feed (another program's, or an older version's on a
    // full disk) is left out and named; the next record starts a line of its own after it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(UpgradeRecordLine(first).left(40));
    file.close();
    ASSERT_TRUE(AppendUpgradeRecord(first));
    const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->records.size(), 3);
    EXPECT_EQ(history->records.value(1).value("outcome"), "failed");
    EXPECT_EQ(history->records.value(2),
              QJsonDocument::fromJson(UpgradeRecordLine(first)).object());
    EXPECT_EQ(history->unreadableLines, QList<qsizetype>{3});
}

// The file may grow only so far (RLIMIT_FSIZE, as a full disk would stop it): the append that
// fails half-way says why and takes its part back, so the next one is read whole.
TEST_F(UpgradeHistoryFile, AnAppendThatFailsHalfWayLeavesNothingOfItself) {
    EnvironmentValue state("XDG_STATE_HOME", folder.filePath("state"));
    const UpgradeRecord first = SampleRecord();
    UpgradeRecord second = SampleRecord();
    second.outcome = UpgradeOutcome::Failed;
    ASSERT_TRUE(AppendUpgradeRecord(first));
    const QString path = UpgradeHistoryPath();
    const QByteArray before = Read(path);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlim_t soft = limit.rlim_cur;
    // Past the limit a write fails with EFBIG instead of ending the program.
    const sighandler_t handler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(before.size() + 40);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    QStringList said;
    const bool written =
        AppendUpgradeRecord(second, [&](const QString& line) { said.append(line); });
    limit.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(said, QStringList{"The upgrade history could not be written to " + path + ": " +
                                QString::fromLocal8Bit(std::strerror(EFBIG)) + "."});
    EXPECT_EQ(Read(path), before);
    ASSERT_TRUE(AppendUpgradeRecord(second));
    EXPECT_EQ(Read(path), before + UpgradeRecordLine(second));
}

TEST_F(UpgradeHistoryFile, AHistoryThatCannotBeWrittenCostsOneLineAndWritesNothingElsewhere) {
    const QString state = folder.filePath("state");
    const QString history = state + QStringLiteral("/korvex-firmware/upgrades.jsonl");
    const QString elsewhere = folder.filePath("elsewhere.txt");
    const struct {
        const char* what;
        // Builds the obstacle under the state folder, which the loop has emptied beforehand.
        std::function<void()> plant;
        QString reason;
    } cases[] = {
        {"a symbolic link in place of the file",
         [&] {
             ASSERT_TRUE(QDir().mkpath(state + "/korvex-firmware"));
             // The link dangles, since its target is not created. Writing through it would create
             // the target, and the loop's last check looks for exactly that.
             ASSERT_TRUE(QFile::link(elsewhere, history));
         },
         "it is a symbolic link"},
        {"a pipe in place of the file",
         [&] {
             ASSERT_TRUE(QDir().mkpath(state + "/korvex-firmware"));
             // Nobody reads from this pipe, and a plain open for writing would wait for a reader.
             // The case therefore also shows that the append returns instead of hanging.
             ASSERT_EQ(::mkfifo(QFile::encodeName(history).constData(), 0600), 0);
         },
         "it is not a regular file"},
        {"a file in place of the folder",
         [&] {
             // Only the parent is made, so that a regular file can take the name the history's
             // folder needs.
             ASSERT_TRUE(QDir().mkpath(state));
             fwr_samples::WriteSampleFile(state + "/korvex-firmware", "notes");
         },
         QString::fromLocal8Bit(std::strerror(ENOTDIR))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's obstacle; otherwise the next one could not be planted under
        // the same name.
        QDir(state).removeRecursively();
        c.plant();
        EnvironmentValue value("XDG_STATE_HOME", state);
        QStringList said;
        EXPECT_FALSE(
            AppendUpgradeRecord(SampleRecord(), [&](const QString& line) { said.append(line); }));
        // Comparing the whole list pins the number of lines as well as the wording: one failure,
        // one line.
        EXPECT_EQ(said, QStringList{"The upgrade history could not be written to " + history +
                                    ": " + c.reason + "."});
        EXPECT_FALSE(QFile::exists(elsewhere));
    }
}

// The record an upgrade job writes of a transfer on a scripted printer: what the load kept of the
// file, the printer as the session found it, and how far the transfer got.
TEST_F(UpgradeHistoryFile, TheRecordTellsTheFileThePrinterAndHowTheTransferEnded) {
    constexpr qint64 kAll = std::numeric_limits<qint64>::max();
    const QByteArray image = fwr_samples::FirmwareLikeImage(3 * 2048 + 100);
    const QString file = folder.filePath("P2500.bin");
    fwr_samples::WriteSampleFile(file, image);
    const struct {
        const char* what;
        qint64 budget;  // block bytes the printer takes before it stops taking data
        bool stop;      // the program ends before the second block
        qint64 sent;
        UpgradeOutcome outcome;
    } cases[] = {
        {"the printer takes the whole image", kAll, false, image.size(), UpgradeOutcome::Completed},
        {"the printer stops taking data", 2048, false, 2048, UpgradeOutcome::Failed},
        {"the program ends", kAll, true, 2048, UpgradeOutcome::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        auto link = std::make_unique<ScriptedLink>(log.Context());
        link->blockBudget = c.budget;
        UsbPrinterInfo found;
        found.path = "/dev/usb/lp0#vid_232b&pid_4a10";
        found.serial = "VKX2500123";
        PrinterSession session(log.Printers(), std::move(link), found);
        UpgradeRequest request;
        request.file = file;
        request.preparation = ImagePreparation::AsIs;
        request.program = QStringLiteral("korvex-firmware");
        UpgradeJob job(log.Printers(), request);
        ASSERT_TRUE(job.Prepare(session));
        EXPECT_EQ(
            log.Messages(),
            QStringList{"Firmware file \"" + file + "\": 6244 bytes, SHA-256 " +
                        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex() + "."});
        int asked = 0;
        UpgradeEvents events;
        events.line = [](const QString&, int32_t, bool) {};
        events.stopReason = [&]() -> QString {
            return c.stop && ++asked == 2 ? QStringLiteral("ended") : QString();
        };
        job.Transfer(session, events);

        // The job appended its one record, once the transfer was over.
        const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
        ASSERT_TRUE(history);
        ASSERT_EQ(history->records.size(), 1);
        const QJsonObject record = history->records.last();
        EXPECT_EQ(record.value("outcome"), OutcomeWord(c.outcome));
        EXPECT_EQ(record.value("sentBytes").toInteger(), c.sent);
        EXPECT_EQ(record.value("imageBytes").toInteger(), image.size());
        EXPECT_EQ(record.value("fileBytes").toInteger(), image.size());
        EXPECT_EQ(record.value("file"), file);
        EXPECT_EQ(record.value("sha256").toString(),
                  QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(record.value("printerPath"), "/dev/usb/lp0#vid_232b&pid_4a10");
        EXPECT_EQ(record.value("usbSerial"), "VKX2500123");
        EXPECT_EQ(record.value("program"), "korvex-firmware");
        EXPECT_EQ(record.value("programVersion"), "5.2");
        const QDateTime time = QDateTime::fromString(record.value("time").toString(), Qt::ISODate);
        EXPECT_LE(qAbs(time.secsTo(QDateTime::currentDateTime())), 60);
        QFile::remove(UpgradeHistoryPath());
    }

    // An image handed to the job without a file has no record.
    LogCapture log;
    PrinterSession session(log.Printers(), std::make_unique<ScriptedLink>(log.Context()),
                           UsbPrinterInfo{});
    UpgradeJob::OfImage(log.Printers(), image)->Transfer(session, UpgradeEvents{});
    EXPECT_FALSE(QFile::exists(UpgradeHistoryPath()));
}

// A history line is anyone's to change: the table shows no text that could reorder or break its
// row, and no byte count it could not hold as a count.
TEST(UpgradeHistoryTable, ShowsOnlyWhatIsSafeAndSoundOfEachRecord) {
    const struct {
        const char* what;
        QByteArray line;
        QString printer;  // the PRINTER cell
        QString sent;     // the SENT cell
    } cases[] = {
        {"a right-to-left override in the serial",
         "{\"usbSerial\":\"VKX\\u202eexe.txt\",\"sentBytes\":4096,\"imageBytes\":8192}",
         "VKX\\u202eexe.txt", "4096/8192"},
        {"zero-width characters and an isolate",
         "{\"usbSerial\":\"VKX\\u200b\\ufeff\\u2066123\",\"sentBytes\":0}",
         "VKX\\u200b\\ufeff\\u2066123", "0/-"},
        {"a count out of range", "{\"usbSerial\":\"A\",\"sentBytes\":1.2e22}", "A", "?/-"},
        {"a count past 64 bits", "{\"usbSerial\":\"A\",\"sentBytes\":9223372036854775808}", "A",
         "?/-"},
        {"a negative count", "{\"usbSerial\":\"A\",\"sentBytes\":-2048}", "A", "?/-"},
        {"a fraction", "{\"usbSerial\":\"A\",\"sentBytes\":2048.5}", "A", "?/-"},
        {"a count as text", "{\"usbSerial\":\"A\",\"sentBytes\":\"2048\"}", "A", "?/-"},
        {"the largest count", "{\"usbSerial\":\"A\",\"sentBytes\":9223372036854775807}", "A",
         "9223372036854775807/-"},
        {"a serial that is no text", "{\"usbSerial\":7,\"printerPath\":\"/dev/usb/lp0\"}", "?",
         "-/-"},
        {"the demo printer", "{\"usbSerial\":\"VP000001\",\"demo\":true}", "VP000001 (demo)",
         "-/-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UpgradeHistory history = ParseUpgradeHistory(c.line);
        ASSERT_EQ(history.records.size(), 1);
        const QStringList lines = UpgradeHistoryTable(history.records);
        ASSERT_EQ(lines.size(), 2);
        const QString row = lines[1];
        EXPECT_TRUE(row.contains("  " + c.printer + "  ")) << row.toStdString();
        EXPECT_TRUE(row.contains("  " + c.sent + " ")) << row.toStdString();
        EXPECT_EQ(VisibleText(row), row) << row.toStdString();
    }
}

}  // namespace
