// A replay that does something other than the recording, or meets a damaged line, stops at that
// step with a line naming the step and the difference, and exit status 10: recordings of
// tests/recordings, each changed the way a replay meets a difference.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "RecordingScenarios.h"
#include "support/CaseName.h"

namespace {

const QString kRecordings = QStringLiteral(KORVEX_RECORDINGS_DIR);

QList<QByteArray> RecordingLines(const QString& name) {
    QFile file(kRecordings + u'/' + name + QStringLiteral(".jsonl"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// The recording with byte 41 of its third request changed; the program sends the original.
QByteArray ChangedThirdRequest(QByteArray& expected) {
    QList<QByteArray> lines = RecordingLines(QStringLiteral("Identity"));
    int requests = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonObject event = QJsonDocument::fromJson(lines[i]).object();
        if (event["event"] != "write" || ++requests != 3)
            continue;
        QByteArray bytes = QByteArray::fromHex(event["bytes"].toString().toLatin1());
        const uchar sent = uchar(bytes[40]);
        bytes[40] = char(sent ^ 0x01);
        event["bytes"] = QString::fromLatin1(bytes.toHex());
        lines[i] = QJsonDocument(event).toJson(QJsonDocument::Compact);
        expected = QStringLiteral(
                       "replay: request 3 differs from the recording at byte 41: sent "
                       "0x%1, recorded 0x%2 (line %3)")
                       .arg(sent, 2, 16, QLatin1Char('0'))
                       .arg(uchar(sent ^ 0x01), 2, 16, QLatin1Char('0'))
                       .arg(i + 1)
                       .toUtf8();
    }
    return lines.join('\n') + '\n';
}

// The Identity recording with the bytes of the `nth` event `event` (counted from 1) as `bytes`;
// the replay names that line as damaged.
std::function<QByteArray(QByteArray&)> DamagedBytes(const char* event, int nth, const char* bytes) {
    return [=](QByteArray& expected) {
        QList<QByteArray> lines = RecordingLines(QStringLiteral("Identity"));
        int met = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QJsonObject fields = QJsonDocument::fromJson(lines[i]).object();
            if (fields["event"] != event || ++met != nth)
                continue;
            fields["bytes"] = bytes;
            lines[i] = QJsonDocument(fields).toJson(QJsonDocument::Compact);
            expected = QStringLiteral(
                           "replay: the recording is damaged at line %1: \"bytes\" is "
                           "not hexadecimal, two digits a byte")
                           .arg(i + 1)
                           .toUtf8();
        }
        return lines.join('\n') + '\n';
    };
}

struct DifferenceCase {
    std::string name;
    // The recording as replayed, and the line the replay must give.
    std::function<QByteArray(QByteArray& expected)> recording;
    QStringList command;
    // The upgrade image with this byte changed; none when negative.
    qsizetype changedImageByte = -1;
};

const DifferenceCase kCases[] = {
    {"AnotherRequest", ChangedThirdRequest, {"id"}},
    {"AnotherFirmwareImage",
     [](QByteArray& expected) {
         // The first checkpoint of the block stream is at the first write boundary from 256 KiB
         // on: three 64 KiB writes and one of 8 KiB up to the first progress report, then one
         // more.
         expected =
             "replay: the first 270336 bytes of firmware blocks differ from the recording: "
             "SHA-256 ";
         return RecordingLines(QStringLiteral("Upgrade")).join('\n') + '\n';
     },
     {"upgrade", kUpgradeImageName},
     100000},
    {"RecordingCutShort",
     [](QByteArray& expected) {
         expected = "replay: the program sent request 2 after the end of the recording";
         // The header, the look for printers, the opening, the first exchange and the look at
         // the waiting input before the second.
         return RecordingLines(QStringLiteral("Identity")).mid(0, 8).join('\n') + '\n';
     },
     {"id"}},
    {"AnotherCommandQuiet",
     [](QByteArray& expected) {
         expected =
             "korvex-firmware: replay: the command ended where the recording goes on "
             "with the opening of ";
         return RecordingLines(QStringLiteral("Identity")).join('\n') + '\n';
     },
     {"-q", "list"}},
    // An identity's recording replayed by an upgrade: quiet, the difference is still its first
    // line, before the failures that follow from it.
    {"AnUpgradeOnAnIdentityQuiet",
     [](QByteArray& expected) {
         expected = "korvex-firmware: replay: ";
         return RecordingLines(QStringLiteral("Identity")).join('\n') + '\n';
     },
     {"-q", "upgrade", kUpgradeImageName}},
    // The print name's answer: QByteArray::fromHex would pass over "zz" and the odd digit.
    {"AnswerNotHexadecimal", DamagedBytes("read", 2, "5032353zz"), {"id"}},
    {"RequestOfAnOddNumberOfDigits", DamagedBytes("write", 2, "1b252d3"), {"id"}},
    {"WaitingInputNotHexadecimal", DamagedBytes("waiting", 1, "zz"), {"id"}},
};

class ReplayDifference : public RecordingProgram,
                         public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(ReplayDifference, StopsTheCommandAndNamesTheStep) {
    QByteArray expected;
    const QString recording = WriteFile("changed.jsonl", GetParam().recording(expected));
    QByteArray image = UpgradeImage();
    if (GetParam().changedImageByte >= 0)
        image[GetParam().changedImageByte] = char(~image[GetParam().changedImageByte]);
    WriteFile(kUpgradeImageName, image);

    const RecordedRun run = Replay(recording, GetParam().command, files.path());
    EXPECT_EQ(run.status, 10);
    EXPECT_TRUE(run.err.contains(expected)) << run.err.toStdString();
    EXPECT_EQ(run.err.count("replay: "), 1) << "the difference is said once";
    EXPECT_FALSE(run.err.contains("The command was stopped")) << run.err.toStdString();
    if (GetParam().command.contains("-q")) {
        EXPECT_TRUE(run.err.startsWith("korvex-firmware: replay: ")) << run.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayDifference, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
