#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/SharedState.h"
#include "core/WaitHook.h"
#include "support/DeviceWaitsReset.h"
#include "usb/DeviceIo.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/ScriptedPrinter.h"
#include "virtual_printer/VirtualUsbPrinter.h"

using namespace std::chrono_literals;

namespace {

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
        handle = OpenDevice(printer.DevicePath());
        ASSERT_NE(handle, kNoDevice) << LastDeviceError().toStdString();
    }
    void TearDown() override { CloseDevice(handle); }
    QByteArray Read(int count = 1024) {
        QByteArray buffer(count, '\0');
        buffer.truncate(ReadDevice(handle, buffer.data(), count));
        return buffer;
    }

    DeviceWaitsReset sharedState{{300ms, 300ms}};
    FakeUsbTree tree;
    ScriptedPrinter behaviour;
    VirtualUsbPrinter printer{tree, FakeUsbPrinter{}, behaviour,
                              VirtualUsbPrinter::ReceivedBytes::Kept};
    DeviceHandle handle = kNoDevice;
};

TEST_F(DeviceIo, WritesEveryRequestWholeAndInOrder) {
    // Longer than the printer's staging buffer and than the terminal's queue: still whole.
    const QByteArray big = Pattern(70000, 1);
    const QByteArray nul("\0\x01\0", 3);
    EXPECT_EQ(WriteDevice(handle, nul), 3);
    EXPECT_EQ(WriteDevice(handle, QByteArray()), 0);
    EXPECT_EQ(WriteDevice(handle, big), big.size());
    EXPECT_EQ(WriteDeviceOverlapped(handle, big.constData(), 2048), 2048);
    EXPECT_EQ(WriteDeviceOverlapped(handle, big.constData(), 0), 0);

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

    ASSERT_EQ(WriteDevice(handle, "first"), 5);
    // The host reads slowly: the second transfer must still not join the first.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Read(), header);
    EXPECT_EQ(Read(), value);

    ASSERT_EQ(WriteDevice(handle, "second"), 6);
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
    ASSERT_EQ(WriteDevice(handle, "go"), 2);
    for (const QByteArray& transfer : transfers) ASSERT_EQ(Read(), transfer);
}

TEST_F(DeviceIo, SilenceEndsTheReadAfterTheWait) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Read(), QByteArray());
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(LastDeviceError().isEmpty());
}

TEST_F(DeviceIo, AStalledPrinterFailsTheWriteInsteadOfHanging) {
    printer.SetStalled(true);
    const QByteArray block = Pattern(2048);
    QElapsedTimer timer;
    timer.start();
    int result = 2048;
    // The link buffers a few kilobytes; after that nothing moves.
    for (int i = 0; i < 64 && result == 2048; ++i) {
        result = WriteDeviceOverlapped(handle, block.constData(), block.size());
    }
    EXPECT_EQ(result, 0);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(LastDeviceError().contains("firmware block")) << LastDeviceError().toStdString();
}

TEST_F(DeviceIo, AVanishedPrinterGivesFailuresAtOnce) {
    printer.Vanish();
    QElapsedTimer timer;
    timer.start();
    const QByteArray block = Pattern(2048);
    EXPECT_EQ(Read(), QByteArray());
    EXPECT_EQ(WriteDevice(handle, "request"), 0);
    EXPECT_LE(WriteDeviceOverlapped(handle, block.constData(), block.size()), 0);
    EXPECT_LT(timer.elapsed(), 250);  // shorter than either wait: no time-out involved
}

TEST_F(DeviceIo, UnpluggingDuringAReadEndsIt) {
    SetDeviceWaits({20s, 20s});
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

// Installs a wait hook on this thread for one test.
class CountingWaitHook {
public:
    CountingWaitHook() {
        SetWaitHook([this] { ++runs; });
    }
    ~CountingWaitHook() { SetWaitHook({}); }
    std::atomic<int> runs = 0;
};

TEST_F(DeviceIo, WaitsRunTheHookBetweenSlicesAndKeepTheirBound) {
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"read from a silent printer", [this] { EXPECT_EQ(Read(), QByteArray()); }},
        {"write to a stalled printer",
         [this] {
             printer.SetStalled(true);
             EXPECT_EQ(WriteDevice(handle, Pattern(300000)), 0);
         }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        CountingWaitHook hook;
        QElapsedTimer timer;
        timer.start();
        wait();
        EXPECT_GE(timer.elapsed(), 250);
        EXPECT_LT(timer.elapsed(), 3000);
        // 300 ms in slices of 20 ms: the hook ran many times, not once at the end.
        EXPECT_GE(hook.runs, 5);
    }
}

TEST_F(DeviceIo, AnotherThreadWaitsInOnePieceWithoutTheHook) {
    // The firmware sender's thread must never run the window's events.
    CountingWaitHook hook;
    std::thread sender([this] { EXPECT_EQ(Read(), QByteArray()); });
    sender.join();
    EXPECT_EQ(hook.runs, 0);
}

TEST_F(DeviceIo, InputLeftFromAnAnswerIsTakenWithoutWaiting) {
    SetDeviceWaits({2s, 2s});
    // Longer than one read; short enough to cross the terminal in one piece, so all of it waits.
    const QByteArray answer = Pattern(2000, 5);
    behaviour.Queue({answer});
    ASSERT_EQ(WriteDevice(handle, "ask"), 3);
    ASSERT_EQ(Read(1024), answer.left(1024));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(TakeWaitingInput(handle), answer.mid(1024));
    EXPECT_EQ(TakeWaitingInput(handle), QByteArray());
    EXPECT_LT(timer.elapsed(), 1000);  // far below the read wait: nothing waited for more
    EXPECT_FALSE(DeviceGone(handle));
}

TEST_F(DeviceIo, SilenceIsNotAnUnplug) {
    EXPECT_EQ(Read(), QByteArray());
    EXPECT_EQ(TakeWaitingInput(handle), QByteArray());
    EXPECT_FALSE(DeviceGone(handle));
}

TEST(DeviceIoUnplugged, EveryCallNoticesThatThePrinterIsGone) {
    const DeviceWaitsReset sharedState({2s, 2s});
    const std::pair<const char*, std::function<void(DeviceHandle)>> calls[] = {
        {"read",
         [](DeviceHandle h) {
             char b[16];
             ReadDevice(h, b, sizeof b);
         }},
        {"write", [](DeviceHandle h) { WriteDevice(h, "request"); }},
        {"firmware block", [](DeviceHandle h) { WriteDeviceOverlapped(h, "block", 5); }},
        {"taking waiting input", [](DeviceHandle h) { TakeWaitingInput(h); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        FakeUsbTree tree;
        ScriptedPrinter behaviour;
        VirtualUsbPrinter printer{tree, FakeUsbPrinter{}, behaviour};
        const DeviceHandle handle = OpenDevice(printer.DevicePath());
        ASSERT_NE(handle, kNoDevice) << LastDeviceError().toStdString();
        printer.Vanish();
        EXPECT_FALSE(DeviceGone(handle));  // nothing has asked the device yet
        call(handle);
        EXPECT_TRUE(DeviceGone(handle));
        // The next printer may get the same descriptor number: closing forgets.
        CloseDevice(handle);
        EXPECT_FALSE(DeviceGone(handle));
    }
}

TEST_F(DeviceIo, ASecondOpenIsRefusedUntilTheFirstCloses) {
    EXPECT_EQ(OpenDevice(printer.DevicePath()), kNoDevice);
    EXPECT_TRUE(LastDeviceError().contains("Another program")) << LastDeviceError().toStdString();
    CloseDevice(handle);
    handle = OpenDevice(printer.DevicePath());
    EXPECT_NE(handle, kNoDevice);
}

TEST(DeviceIoWithoutDevice, EveryCallFailsAtOnce) {
    const DeviceWaitsReset sharedState({2s, 2s});
    QElapsedTimer timer;
    timer.start();
    char buffer[16];
    EXPECT_EQ(OpenDevice(""), kNoDevice);
    EXPECT_EQ(OpenDevice("/nonexistent/usb/lp0#vid_232b&pid_4a10"), kNoDevice);
    EXPECT_TRUE(LastDeviceError().contains("/nonexistent/usb/lp0:"))
        << LastDeviceError().toStdString();
    EXPECT_EQ(ReadDevice(kNoDevice, buffer, sizeof buffer), 0);
    EXPECT_EQ(WriteDevice(kNoDevice, "x"), 0);
    EXPECT_EQ(WriteDeviceOverlapped(kNoDevice, buffer, sizeof buffer), 0);
    CloseDevice(kNoDevice);
    EXPECT_LT(timer.elapsed(), 1000);
}

}  // namespace
