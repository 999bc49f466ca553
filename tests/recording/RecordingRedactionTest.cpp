// redact: a recording without the printer's serial numbers and MAC address, which still
// replays, its identity text then holding the stand-ins.

#include <QFile>

#include "RecordingScenarios.h"

namespace {

const QString kRecordings = QStringLiteral(KORVEX_RECORDINGS_DIR);

TEST_F(RecordingProgram, RedactReplacesSerialNumbersAndMacAddressesConsistently) {
    QFile original(kRecordings + QStringLiteral("/Identity.jsonl"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QString recording = WriteFile("identity.jsonl", original.readAll());

    const Outcome run = Run({"redact", recording});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(": 2 serial numbers and 1 MAC addresses replaced"))
        << run.err.toStdString();

    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray redacted = file.readAll();
    // The USB serial, the printer's own serial number and its MAC address, as text and as the
    // bytes of the printer's answers.
    for (const QByteArray& secret :
         {QByteArray("VP000001"), QByteArray("VKX2500123"), QByteArray("00:1B:2C:3D:4E:5F")}) {
        EXPECT_FALSE(redacted.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(redacted.contains(secret.toHex())) << secret.toStdString();
    }
    // One stand-in for the USB serial, in the header and among the printers found.
    EXPECT_EQ(redacted.count("\"serial\":\"SN000001\""), 2);

    const RecordedRun replayed = Replay(recording, {"id"}, files.path());
    EXPECT_EQ(replayed.status, 0) << replayed.err.toStdString();
    const QByteArray identity = QByteArray::fromBase64(replayed.out.trimmed());
    EXPECT_TRUE(identity.startsWith("SN00000002::7A21::02:00:00:00:00:01::"))
        << identity.toStdString();
}

TEST_F(RecordingProgram, RedactLeavesAFileThatIsNoRecordingAsItWas) {
    const QByteArray history = "{\"time\":\"2026-12-17\",\"usbSerial\":\"VP000001\"}\n";
    const QString path = WriteFile("upgrades.jsonl", history);
    const Outcome run = Run({"redact", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("upgrades.jsonl: it is no printer recording"))
        << run.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), history);
}

TEST_F(RecordingProgram, RedactLeavesARecordingWithDamagedBytesAsItWas) {
    QFile original(kRecordings + QStringLiteral("/Identity.jsonl"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The print name's answer, its last digit gone and two characters that are no digits.
    const QByteArray damaged = original.readAll().replace(
        "\"bytes\":\"503235303020536572696573204c61736572205072696e746572\"",
        "\"bytes\":\"5032353zz\"");
    const QString path = WriteFile("damaged.jsonl", damaged);
    const Outcome run = Run({"redact", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("damaged.jsonl: line 7 is damaged: \"bytes\" is not hexadecimal"))
        << run.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

}  // namespace
