#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "virtual_printer/DeviceSide.h"

using namespace std::chrono_literals;

namespace {

// Keeps what the printer was handed, chunk by chunk, and answers each chunk with its length.
class CountingPrinter : public PrinterBehaviour {
public:
    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override {
        std::lock_guard lock(mutex);
        seen += bytes;
        return {QByteArray::number(bytes.size()) + ";"};
    }
    std::mutex mutex;
    QByteArray seen;
};

// The device side over a plain socket pair: a transport like the USB printer gadget, with no
// way to look at what the host has not read.
class DeviceSideOverSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        device =
            std::make_unique<DeviceSide>(ends[1], -1, behaviour, DeviceSide::ReceivedBytes::Kept);
        device->Start();
    }
    void TearDown() override {
        device.reset();
        if (ends[0] >= 0)
            close(ends[0]);
        close(ends[1]);
    }
    void HostWrite(const QByteArray& bytes) {
        ASSERT_EQ(write(ends[0], bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    QByteArray HostRead(std::chrono::milliseconds wait) {
        pollfd entry{ends[0], POLLIN, 0};
        if (poll(&entry, 1, int(wait.count())) != 1)
            return {};
        char buffer[256];
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

    int ends[2] = {-1, -1};
    CountingPrinter behaviour;
    std::unique_ptr<DeviceSide> device;
};

TEST_F(DeviceSideOverSocket, RecordsEveryByteAndAnswersThroughTheBehaviour) {
    const QByteArray request("\0ACL\xff", 5);
    HostWrite(request);
    ASSERT_TRUE(device->WaitForReceived(5, 5s));
    EXPECT_EQ(HostRead(5s), "5;");
    HostWrite("more");
    EXPECT_EQ(HostRead(5s), "4;");
    EXPECT_EQ(device->Received(), request + "more");
    std::lock_guard lock(behaviour.mutex);
    EXPECT_EQ(behaviour.seen, request + "more");
}

// Waiters are woken only once the lowest count waited for has arrived; one that waits for more
// must still wake when its own count arrives later.
TEST_F(DeviceSideOverSocket, EachWaiterWakesWhenItsOwnCountHasArrived) {
    bool gotFour = false;
    bool gotEight = false;
    std::thread four([&] { gotFour = device->WaitForReceived(4, 5s); });
    std::thread eight([&] { gotEight = device->WaitForReceived(8, 5s); });
    std::this_thread::sleep_for(50ms);  // both are most likely waiting by now
    HostWrite("abcd");
    four.join();
    HostWrite("efgh");
    eight.join();
    EXPECT_TRUE(gotFour);
    EXPECT_TRUE(gotEight);
    EXPECT_EQ(device->ReceivedCount(), 8);
}

TEST_F(DeviceSideOverSocket, AStallHoldsEverythingUntilItIsCleared) {
    device->SetStalled(true);
    HostWrite("held");
    EXPECT_FALSE(device->WaitForReceived(1, 200ms));
    EXPECT_EQ(HostRead(100ms), QByteArray());
    device->SetStalled(false);
    ASSERT_TRUE(device->WaitForReceived(4, 5s));
    EXPECT_EQ(HostRead(5s), "4;");
}

TEST_F(DeviceSideOverSocket, TheHostGoingAwayEndsTheLink) {
    close(ends[0]);
    ends[0] = -1;
    EXPECT_FALSE(device->WaitForReceived(1, 5s));
    EXPECT_TRUE(device->LinkLost());
}

}  // namespace
