// redact: a recording without the printer's serial numbers and MAC address, which still
// replays, its identity text then holding the stand-ins.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "RecordingScenarios.h"
#include "acl/OidValues.h"
#include "support/CaseName.h"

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
    // Redacted again, it says there is nothing left, and the file stays as it is.
    const Outcome again = Run({"redact", recording});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains(": nothing left to replace")) << again.err.toStdString();
    QFile reread(recording);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), redacted);
}

// The printer's values in the forms printers give them, each recorded, redacted and replayed.
struct SecretCase {
    std::string name;
    QByteArray usbSerial;
    QByteArray serialNumber;  // the printer's answer to its serial number query
    QByteArray macAddress;    // its answer to the MAC address query
    QList<QByteArray> gone;   // what no text and no bytes of the redacted recording may hold
    QByteArray identity;      // how the replayed identity begins
};

const SecretCase kSecretCases[] = {
    {"MacWithoutSeparators",
     "VP000001",
     "VKX2500123",
     "001B2C3D4E5F",
     {"001B2C3D4E5F"},
     "SN00000002::7A21::020000000001::"},
    {"MacInDottedGroups",
     "VP000001",
     "VKX2500123",
     "001b.2c3d.4e5f",
     {"001b.2c3d.4e5f"},
     "SN00000002::7A21::0200.0000.0001::"},
    // "123" is also in every request ("\x1b%-12345X"): replaced there, the replay would differ.
    {"SerialNumbersOfAFewCharacters",
     "V1",
     "123",
     "00:1B:2C:3D:4E:5F",
     {"V1"},
     "SN2::7A21::02:00:00:00:00:01::"},
};

// The recording's texts and the bytes it holds in hexadecimal, one a line.
QByteArray TextsAndBytes(const QByteArray& recording) {
    QByteArray all;
    for (const QByteArray& line : recording.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        all += line + '\n' + QByteArray::fromHex(event["bytes"].toString().toLatin1()) + '\n';
    }
    return all;
}

class RedactedSecret : public RecordingProgram, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(RedactedSecret, IsReplacedWhereverTheRecordingHoldsItAndTheReplayRuns) {
    const SecretCase& c = GetParam();
    const QString recording = files.filePath(QStringLiteral("identity.jsonl"));
    RecordingScenario scenario{.name = c.name, .command = {"id"}};
    scenario.identity.serial = c.usbSerial;
    scenario.answers = [&c](AclPrinter& printer) {
        printer.SetOidValue(kOidSerialNumber, c.serialNumber);
        printer.SetOidValue(kOidMacAddress, c.macAddress);
    };
    ASSERT_EQ(Record(scenario, recording, files.path()).status, 0);

    const Outcome run = Run({"redact", recording});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(": 2 serial numbers and 1 MAC addresses replaced"))
        << run.err.toStdString();
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray redacted = TextsAndBytes(file.readAll());
    for (const QByteArray& secret : c.gone)
        EXPECT_FALSE(redacted.contains(secret)) << secret.toStdString();

    const RecordedRun replayed = Replay(recording, {"id"}, files.path());
    EXPECT_EQ(replayed.status, 0) << replayed.err.toStdString();
    const QByteArray identity = QByteArray::fromBase64(replayed.out.trimmed());
    EXPECT_TRUE(identity.startsWith(c.identity)) << identity.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, RedactedSecret, ::testing::ValuesIn(kSecretCases), CaseName());

// What redact cannot read as a recording it leaves as it was, saying why.
TEST_F(RecordingProgram, RedactLeavesWhatIsNoSoundRecordingAsItWas) {
    QFile original(kRecordings + QStringLiteral("/Identity.jsonl"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const struct {
        const char* name;
        QByteArray text;
        const char* says;
    } cases[] = {
        {"upgrades.jsonl", "{\"time\":\"2026-12-17\",\"usbSerial\":\"VP000001\"}\n",
         "upgrades.jsonl: it is no printer recording"},
        // The print name's answer, its last digit gone and two characters that are no digits.
        {"damaged.jsonl",
         original.readAll().replace(
             "\"bytes\":\"503235303020536572696573204c61736572205072696e746572\"",
             "\"bytes\":\"5032353zz\""),
         "damaged.jsonl: line 7 is damaged: \"bytes\" is not hexadecimal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(c.name, c.text);
        const Outcome run = Run({"redact", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.text);
    }
}

}  // namespace
