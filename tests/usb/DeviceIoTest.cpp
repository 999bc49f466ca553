#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/RunContext.h"
#include "usb/DeviceIo.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/ScriptedPrinter.h"
#include "virtual_printer/VirtualUsbPrinter.h"

using namespace std::chrono_literals;

namespace {

// A context that waits as given for the printer, and nothing else.
RunContext Waiting(DeviceWaits waits) {
    RunContext context;
    context.waits = waits;
    return context;
}

QByteArray Pattern(int size, int seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// A printer on a pseudo-terminal, opened the way a command opens it, with short waits so that
// silence and stalls show up quickly.
class DeviceIo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer.Error().isEmpty()) << printer.Error().toStdString();
        PrinterFailure failure;
        link = OpenMachineDevice(printer.DevicePath(), context, failure);
        ASSERT_NE(link, nullptr) << failure.text.toStdString();
    }
    QByteArray Read(int count = 1024) {
        QByteArray buffer(count, '\0');
        buffer.truncate(ReadDevice(*link, buffer.data(), count));
        return buffer;
    }

    // A test may change the waits, or give the links a wait hook, as it goes.
    RunContext context = Waiting({300ms, 300ms});
    FakeUsbTree tree;
    ScriptedPrinter behaviour;
    VirtualUsbPrinter printer{tree, FakeUsbPrinter{}, behaviour,
                              VirtualUsbPrinter::ReceivedBytes::Kept};
    // Closed before the printer goes away.
    std::unique_ptr<PrinterLink> link;
};

TEST_F(DeviceIo, WritesEveryRequestWholeAndInOrder) {
    // Longer than the printer's staging buffer and than the terminal's queue: still whole.
    const QByteArray big = Pattern(70000, 1);
    const QByteArray nul("\0\x01\0", 3);
    EXPECT_EQ(WriteDevice(*link, nul), 3);
    EXPECT_EQ(WriteDevice(*link, QByteArray()), 0);
    EXPECT_EQ(WriteDevice(*link, big), big.size());
    EXPECT_EQ(WriteDeviceOverlapped(*link, big.constData(), 2048), 2048);
    EXPECT_EQ(WriteDeviceOverlapped(*link, big.constData(), 0), 0);

    const QByteArray expected = nul + big + big.left(2048);
    ASSERT_TRUE(printer.WaitForReceived(expected.size(), 5s));
    EXPECT_EQ(printer.Received(), expected);
}

TEST_F(DeviceIo, EachAnswerArrivesAsAReadOfItsOwn) {
    const QByteArray header = Pattern(16, 2);
    const QByteArray value = Pattern(40, 3);
    const QByteArray large = Pattern(3000, 4);
    behaviour.Queue({header, value});
    behaviour.Queue({large, header});

    ASSERT_EQ(WriteDevice(*link, "first"), 5);
    // The host reads slowly: the second transfer must still not join the first.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Read(), header);
    EXPECT_EQ(Read(), value);

    ASSERT_EQ(WriteDevice(*link, "second"), 6);
    // A read never returns more than asked; the rest stays for the next read.
    QByteArray reassembled = Read(1000);
    EXPECT_EQ(reassembled.size(), 1000);
    while (reassembled.size() < large.size()) {
        const QByteArray more = Read(1024);
        ASSERT_FALSE(more.isEmpty());
        reassembled += more;
    }
    EXPECT_EQ(reassembled, large);
    EXPECT_EQ(Read(), header);
}

TEST_F(DeviceIo, ManyAnswersInARowStayApart) {
    QList<QByteArray> transfers;
    for (int i = 0; i < 200; ++i) transfers.append(Pattern(1 + i % 50, i));
    behaviour.Queue(transfers);
    ASSERT_EQ(WriteDevice(*link, "go"), 2);
    for (const QByteArray& transfer : transfers) ASSERT_EQ(Read(), transfer);
}

TEST_F(DeviceIo, SilenceEndsTheReadAfterTheWait) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Read(), QByteArray());
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
    // Told apart from an empty answer: the link keeps the silence as its failure.
    EXPECT_EQ(link->Failure().kind, FailureKind::Silent);
    EXPECT_FALSE(link->Failure().text.isEmpty());
}

TEST_F(DeviceIo, AStalledPrinterFailsTheWriteInsteadOfHanging) {
    printer.SetStalled(true);
    const QByteArray block = Pattern(2048);
    QElapsedTimer timer;
    timer.start();
    int result = 2048;
    // The link buffers a few kilobytes; after that nothing moves.
    for (int i = 0; i < 64 && result == 2048; ++i) {
        result = WriteDeviceOverlapped(*link, block.constData(), block.size());
    }
    EXPECT_EQ(result, 0);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(link->Failure().text.contains("firmware block"))
        << link->Failure().text.toStdString();
}

TEST_F(DeviceIo, AVanishedPrinterGivesFailuresAtOnce) {
    printer.Vanish();
    QElapsedTimer timer;
    timer.start();
    const QByteArray block = Pattern(2048);
    EXPECT_EQ(Read(), QByteArray());
    EXPECT_EQ(WriteDevice(*link, "request"), 0);
    EXPECT_LE(WriteDeviceOverlapped(*link, block.constData(), block.size()), 0);
    EXPECT_LT(timer.elapsed(), 250);  // shorter than either wait: no time-out involved
}

TEST_F(DeviceIo, UnpluggingDuringAReadEndsIt) {
    context.waits = {20s, 20s};
    QElapsedTimer timer;
    timer.start();
    std::thread unplug([this] {
        std::this_thread::sleep_for(100ms);
        printer.Vanish();
    });
    EXPECT_EQ(Read(), QByteArray());
    unplug.join();
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(DeviceIo, WaitsRunTheHookBetweenSlicesAndKeepTheirBound) {
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"read from a silent printer", [this] { EXPECT_EQ(Read(), QByteArray()); }},
        {"write to a stalled printer",
         [this] {
             printer.SetStalled(true);
             EXPECT_EQ(WriteDevice(*link, Pattern(300000)), 0);
         }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        std::atomic<int> runs = 0;
        context.waitHook = [&runs] { ++runs; };
        QElapsedTimer timer;
        timer.start();
        wait();
        EXPECT_GE(timer.elapsed(), 250);
        EXPECT_LT(timer.elapsed(), 3000);
        // 300 ms in slices of 20 ms: the hook ran many times, not once at the end.
        EXPECT_GE(runs, 5);
    }
}

TEST_F(DeviceIo, AnotherThreadWaitsInOnePieceWithoutTheHook) {
    // The firmware sender's thread must never run the window's events.
    std::atomic<int> runs = 0;
    context.waitHook = [&runs] { ++runs; };
    std::thread sender([this] { EXPECT_EQ(Read(), QByteArray()); });
    sender.join();
    EXPECT_EQ(runs, 0);
}

TEST_F(DeviceIo, InputLeftFromAnAnswerIsTakenWithoutWaiting) {
    context.waits = {2s, 2s};
    // Longer than one read; short enough to cross the terminal in one piece, so all of it waits.
    const QByteArray answer = Pattern(2000, 5);
    behaviour.Queue({answer});
    ASSERT_EQ(WriteDevice(*link, "ask"), 3);
    ASSERT_EQ(Read(1024), answer.left(1024));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(TakeWaitingInput(*link), answer.mid(1024));
    EXPECT_EQ(TakeWaitingInput(*link), QByteArray());
    EXPECT_LT(timer.elapsed(), 1000);  // far below the read wait: nothing waited for more
    EXPECT_FALSE(link->Gone());
}

TEST_F(DeviceIo, SilenceIsNotAnUnplug) {
    EXPECT_EQ(Read(), QByteArray());
    EXPECT_EQ(TakeWaitingInput(*link), QByteArray());
    EXPECT_FALSE(link->Gone());
}

TEST(DeviceIoUnplugged, EveryCallNoticesThatThePrinterIsGone) {
    const RunContext context = Waiting({2s, 2s});
    const std::pair<const char*, std::function<void(PrinterLink&)>> calls[] = {
        {"read",
         [](PrinterLink& l) {
             char b[16];
             ReadDevice(l, b, sizeof b);
         }},
        {"write", [](PrinterLink& l) { WriteDevice(l, "request"); }},
        {"firmware block", [](PrinterLink& l) { WriteDeviceOverlapped(l, "block", 5); }},
        {"taking waiting input", [](PrinterLink& l) { TakeWaitingInput(l); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        FakeUsbTree tree;
        ScriptedPrinter behaviour;
        VirtualUsbPrinter printer{tree, FakeUsbPrinter{}, behaviour};
        PrinterFailure failure;
        std::unique_ptr<PrinterLink> link =
            OpenMachineDevice(printer.DevicePath(), context, failure);
        ASSERT_NE(link, nullptr) << failure.text.toStdString();
        printer.Vanish();
        EXPECT_FALSE(link->Gone());  // nothing has asked the device yet
        call(*link);
        EXPECT_TRUE(link->Gone());

        // The next printer may get the same descriptor number: closing forgets.
        link.reset();
        FakeUsbPrinter nextIdentity;
        nextIdentity.number = 1;
        ScriptedPrinter nextBehaviour;
        VirtualUsbPrinter next{tree, nextIdentity, nextBehaviour};
        link = OpenMachineDevice(next.DevicePath(), context, failure);
        ASSERT_NE(link, nullptr) << failure.text.toStdString();
        EXPECT_FALSE(link->Gone());
    }
}

TEST_F(DeviceIo, ASecondOpenIsRefusedUntilTheFirstCloses) {
    PrinterFailure failure;
    EXPECT_EQ(OpenMachineDevice(printer.DevicePath(), context, failure), nullptr);
    EXPECT_EQ(failure.kind, FailureKind::Busy);
    EXPECT_TRUE(failure.text.contains("Another program")) << failure.text.toStdString();
    link.reset();
    link = OpenMachineDevice(printer.DevicePath(), context, failure);
    EXPECT_NE(link, nullptr) << failure.text.toStdString();
    EXPECT_FALSE(failure);
}

// Without a device there is no link to call: the open fails at once and names the node.
TEST(DeviceIoWithoutDevice, TheOpenFailsAtOnceAndSaysWhere) {
    const RunContext context = Waiting({2s, 2s});
    QElapsedTimer timer;
    timer.start();
    PrinterFailure failure;
    EXPECT_EQ(OpenMachineDevice("", context, failure), nullptr);
    EXPECT_TRUE(failure);
    EXPECT_EQ(OpenMachineDevice("/nonexistent/usb/lp0#vid_232b&pid_4a10", context, failure),
              nullptr);
    EXPECT_EQ(failure.kind, FailureKind::NotFound);
    EXPECT_TRUE(failure.text.contains("/nonexistent/usb/lp0:")) << failure.text.toStdString();
    EXPECT_LT(timer.elapsed(), 1000);
}

}  // namespace
