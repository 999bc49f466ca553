// Every way to a printer words a failed call itself, and they all word it alike: a printer node
// (a virtual printer on a pseudo-terminal), the same recorded, the replay of that recording and
// a scripted printer give the same kind, error number and line for the same steps, and a request
// that goes through leaves no failure behind.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "recording/RecordingAccess.h"
#include "recording/ReplayAccess.h"
#include "support/ScriptedLink.h"
#include "usb/DeviceIo.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/ScriptedPrinter.h"
#include "virtual_printer/VirtualUsbPrinter.h"

using namespace std::chrono_literals;

namespace {

// A printer on a pseudo-terminal that answers the first request, and stalls on demand.
struct TerminalPrinter {
    TerminalPrinter() { behaviour.Queue({"yes"}); }
    FakeUsbTree tree;
    ScriptedPrinter behaviour;
    VirtualUsbPrinter printer{tree, FakeUsbPrinter{}, behaviour};
};

// The failures left on `link` by the same steps on every way: a silent printer, a request and
// its answer, firmware blocks to a printer that stopped taking data, then a request to it.
QList<PrinterFailure> FailuresOfTheSteps(PrinterLink& link, RunContext& context,
                                         const std::function<void()>& stall) {
    QList<PrinterFailure> failures;
    char buffer[64];
    context.waits = {.read = 100ms, .write = 200ms};
    EXPECT_EQ(ReadDevice(link, buffer, sizeof buffer), 0);
    failures.append(link.Failure());
    EXPECT_EQ(WriteDevice(link, "ask"), 3);
    failures.append(link.Failure());
    context.waits.read = 5s;  // the answer is on its way
    EXPECT_EQ(QByteArray(buffer, ReadDevice(link, buffer, sizeof buffer)), "yes");
    failures.append(link.Failure());
    stall();
    // More than the terminal holds, so that a block is left waiting.
    const QByteArray block(64 * 1024, 'b');
    int written = 1;
    for (int i = 0; i < 64 && written > 0; ++i)
        written = WriteDeviceOverlapped(link, block.constData(), int(block.size()));
    EXPECT_EQ(written, 0);
    failures.append(link.Failure());
    EXPECT_EQ(WriteDevice(link, "ask"), 0);
    failures.append(link.Failure());
    return failures;
}

TEST(LinkFailure, EveryWayWordsTheSameFailuresAndARequestThatGoesThroughClearsThem) {
    const QString timedOut = QString::fromLocal8Bit(std::strerror(ETIMEDOUT));
    const struct {
        FailureKind kind;
        int code;
        QString line;
    } expected[] = {
        {FailureKind::Silent, ETIMEDOUT,
         QStringLiteral("The printer did not answer within \\d+ ms")},
        {FailureKind::None, 0, QString()},
        {FailureKind::None, 0, QString()},
        {FailureKind::Silent, ETIMEDOUT,
         QRegularExpression::escape("Writing a firmware block failed: " + timedOut)},
        {FailureKind::Silent, ETIMEDOUT,
         QStringLiteral("The printer did not take the request within \\d+ ms")},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recordingPath = dir.filePath(QStringLiteral("failures.jsonl"));
    RunContext context;
    TerminalPrinter node;
    TerminalPrinter recorded;
    auto file = std::make_unique<RecordingFile>();
    ASSERT_EQ(file->Open(recordingPath, QStringLiteral("test"), {}), QString());
    RecordingAccess recording(std::move(file));
    ReplayAccess replay(context);
    ScriptedPrinter scriptedBehaviour;
    scriptedBehaviour.Queue({"yes"});
    ScriptedLink* scripted = nullptr;
    QList<PrinterFailure> recordedFailures;

    const struct {
        const char* name;
        std::function<std::unique_ptr<PrinterLink>(PrinterFailure&)> open;
        std::function<void()> stall;
    } ways[] = {
        {"printer node",
         [&](PrinterFailure& failure) {
             return OpenMachineDevice(node.printer.DevicePath(), context, failure);
         },
         [&] { node.printer.SetStalled(true); }},
        {"recorded",
         [&](PrinterFailure& failure) {
             return recording.OpenPrinter(recorded.printer.DevicePath(), context, failure);
         },
         [&] { recorded.printer.SetStalled(true); }},
        // Answers from the recording just made, closed by then.
        {"replayed",
         [&](PrinterFailure& failure) {
             EXPECT_EQ(replay.Script().Load(recordingPath), QString());
             return replay.OpenPrinter(recorded.printer.DevicePath(), context, failure);
         },
         [] {}},
        {"scripted",
         [&](PrinterFailure&) {
             auto link = std::make_unique<ScriptedLink>(context);
             link->printer = &scriptedBehaviour;
             scripted = link.get();
             return link;
         },
         [&] {
             scripted->blockBudget = 0;
             scripted->takesRequests = false;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        PrinterFailure openFailure;
        std::unique_ptr<PrinterLink> link = way.open(openFailure);
        ASSERT_NE(link, nullptr) << openFailure.text.toStdString();
        const QList<PrinterFailure> failures = FailuresOfTheSteps(*link, context, way.stall);
        ASSERT_EQ(failures.size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < failures.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(failures[i].kind, expected[i].kind);
            EXPECT_EQ(failures[i].code, expected[i].code);
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(expected[i].line))
                            .match(failures[i].text)
                            .hasMatch())
                << failures[i].text.toStdString();
        }
        // The replay tells the waits the recording measured, word for word.
        if (std::strcmp(way.name, "recorded") == 0)
            recordedFailures = failures;
        if (std::strcmp(way.name, "replayed") == 0) {
            for (qsizetype i = 0; i < failures.size(); ++i)
                EXPECT_EQ(failures[i].text, recordedFailures[i].text);
            link.reset();
            EXPECT_EQ(replay.Script().Difference(), QString());
        }
    }
}

}  // namespace
