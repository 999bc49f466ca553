#include "virtual_printer/DeviceSide.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
// While the host still has an answer to read, the thread looks again this often.
constexpr int kHostReadCheckMs = 1;
// Reads in a row without waiting in poll while the host keeps writing; then the thread looks at
// its wake-ups (stop, stall) again.
constexpr int kReadsPerBurst = 64;
}  // namespace

DeviceSide::DeviceSide(int stream, int unreadProbe, PrinterBehaviour& behaviour,
                       ReceivedBytes received)
    : stream_(stream),
      unreadProbe_(unreadProbe),
      behaviour_(behaviour),
      keepReceived_(received == ReceivedBytes::Kept) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread must never block on the host: it waits with poll only.
    if (stream_ >= 0)
        fcntl(stream_, F_SETFL, fcntl(stream_, F_GETFL) | O_NONBLOCK);
}

DeviceSide::~DeviceSide() {
    Stop();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void DeviceSide::Start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void DeviceSide::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable())
        thread_.join();
    changed_.notify_all();
}

void DeviceSide::Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        auto ignored = write(wakeFd_, &one, sizeof one);
}

qsizetype DeviceSide::ReceivedCount() const {
    std::lock_guard lock(mutex_);
    return receivedCount_;
}

QByteArray DeviceSide::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool DeviceSide::WaitForReceived(qsizetype count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (receivedCount_ >= count)
            return true;
        if (linkLost_ || stopping_)
            return false;
        // Every waiter is woken when the lowest count is reached; the others ask again here.
        wakeAt_ = std::min(wakeAt_, count);
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
            return receivedCount_ >= count;
    }
}

bool DeviceSide::WaitForAllWritten(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const quint64 asked = ++drainsAsked_;
    Wake();
    return changed_.wait_for(lock, limit, [&] {
        return drainsDone_ >= asked || linkLost_ || stopping_;
    }) && drainsDone_ >= asked;
}

int DeviceSide::PendingTransfers() const {
    std::lock_guard lock(mutex_);
    return int(outgoing_.size());
}

void DeviceSide::SetStallAt(qsizetype count) {
    std::lock_guard lock(mutex_);
    stallAt_ = count;
}

void DeviceSide::SetStalled(bool stalled) {
    {
        std::lock_guard lock(mutex_);
        stalled_ = stalled;
        // Carrying on ends a stall set to come by itself too.
        if (!stalled)
            stallAt_ = std::numeric_limits<qsizetype>::max();
    }
    Wake();
}

bool DeviceSide::LinkLost() const {
    std::lock_guard lock(mutex_);
    return linkLost_;
}

bool DeviceSide::HostHasReadEverything() const {
    if (unreadProbe_ < 0)
        return true;
    // poll on the terminal first: it makes the kernel finish moving what we wrote into the
    // host's input queue, so that the count below cannot miss bytes still on their way.
    pollfd probe{unreadProbe_, POLLIN, 0};
    poll(&probe, 1, 0);
    int unread = 0;
    if (ioctl(unreadProbe_, FIONREAD, &unread) != 0)
        return true;
    return unread == 0;
}

void DeviceSide::ReadFromHost() {
    // A firmware image comes as a stream of full reads: read on while bytes are there rather than
    // wait in poll before each one, so that the host's writes, not this thread, set the pace.
    char chunk[65536];
    for (int reads = 0; reads < kReadsPerBurst; ++reads) {
        if (reads > 0) {
            // A stall or stop set meanwhile holds from the next read on.
            std::lock_guard lock(mutex_);
            if (stalled_ || stopping_)
                return;
        }
        const ssize_t n = read(stream_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // Bytes already taken in end the burst first; the next poll reports the hang-up.
            if (reads > 0)
                return;
            std::lock_guard lock(mutex_);
            linkLost_ = true;
            changed_.notify_all();
            return;
        }
        if (!TakeIn(chunk, n))
            return;
    }
}

bool DeviceSide::TakeIn(const char* chunk, qsizetype count) {
    const QList<QByteArray> transfers = behaviour_.OnHostBytes(QByteArray(chunk, count));
    if (behaviour_.UnplugWhenRead())
        unplugDue_ = true;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        for (const QByteArray& transfer : transfers) {
            if (!transfer.isEmpty())
                outgoing_.push_back(transfer);
        }
        // Counted once the behaviour has taken the bytes in: whoever waits for them finds the
        // printer's records up to date.
        receivedCount_ += count;
        if (keepReceived_)
            received_.append(chunk, count);
        if (receivedCount_ >= stallAt_)
            stalled_ = true;
        if (receivedCount_ >= wakeAt_) {
            wakeAt_ = std::numeric_limits<qsizetype>::max();
            wake = true;
        }
    }
    if (wake)
        changed_.notify_all();
    // An answer goes out before more is read, as it would between two reads of a real printer.
    return transfers.isEmpty() && !unplugDue_;
}

void DeviceSide::SendToHost() {
    std::unique_lock lock(mutex_);
    while (!outgoing_.empty()) {
        // A new transfer goes out only once the host has read the previous one whole, so that
        // each arrives as a read of its own.
        if (sentOfFront_ == 0 && awaitingHostRead_) {
            if (!HostHasReadEverything())
                return;
            awaitingHostRead_ = false;
        }
        const QByteArray& front = outgoing_.front();
        const ssize_t n =
            write(stream_, front.constData() + sentOfFront_, size_t(front.size() - sentOfFront_));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n < 0) {
            linkLost_ = true;
            changed_.notify_all();
            return;
        }
        sentOfFront_ += n;
        if (sentOfFront_ < front.size())
            return;
        outgoing_.pop_front();
        sentOfFront_ = 0;
        awaitingHostRead_ = true;
    }
}

void DeviceSide::Run() {
    for (;;) {
        bool stalled;
        bool haveOutgoing;
        quint64 drainAsked;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || linkLost_)
                return;
            stalled = stalled_;
            haveOutgoing = !outgoing_.empty();
            drainAsked = drainsAsked_ > drainsDone_ ? drainsAsked_ : 0;
        }
        // A stalled printer does not even look at the link.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {stalled ? -1 : stream_, 0, 0}};
        int timeout = -1;
        if (!stalled) {
            fds[1].events = POLLIN;
            if (haveOutgoing) {
                if (sentOfFront_ > 0 || !awaitingHostRead_) {
                    fds[1].events |= POLLOUT;
                } else {
                    timeout = kHostReadCheckMs;  // nothing signals the host's read: look again
                }
            } else if (unplugDue_) {
                timeout = kHostReadCheckMs;
            }
            if (drainAsked > 0)
                timeout = 0;  // a waiter wants to know whether anything is left to read
        }
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            std::lock_guard lock(mutex_);
            linkLost_ = true;
            changed_.notify_all();
            return;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] auto ignored = read(wakeFd_, &count, sizeof count);
        }
        if (stalled)
            continue;
        {
            // A stall set while we waited (its wake-up may come with the host's bytes) holds
            // from now on: nothing that arrived with it is read.
            std::lock_guard lock(mutex_);
            if (stalled_)
                continue;
        }
        if (fds[1].revents & POLLIN)
            ReadFromHost();
        if (fds[1].revents & (POLLERR | POLLNVAL) ||
            ((fds[1].revents & POLLHUP) && !(fds[1].revents & POLLIN))) {
            std::lock_guard lock(mutex_);
            linkLost_ = true;
            changed_.notify_all();
            return;
        }
        // poll finishes moving what the host wrote into the queue it reports on (a terminal's
        // buffers included), so no input now means every byte written before it was taken in. A
        // stalled printer did not look, so it cannot tell.
        if (drainAsked > 0 && !stalled && !(fds[1].revents & POLLIN)) {
            std::lock_guard lock(mutex_);
            drainsDone_ = drainAsked;
            changed_.notify_all();
        }
        SendToHost();
        if (unplugDue_ && UnplugIfRead())
            return;
    }
}

bool DeviceSide::UnplugIfRead() {
    {
        std::lock_guard lock(mutex_);
        if (!outgoing_.empty())
            return false;
    }
    if (!HostHasReadEverything())
        return false;
    unplugDue_ = false;
    if (unplugAction_)
        unplugAction_();
    std::lock_guard lock(mutex_);
    linkLost_ = true;
    changed_.notify_all();
    return true;
}
