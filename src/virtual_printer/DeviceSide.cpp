#include "virtual_printer/DeviceSide.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {
// While the host still has an answer to read, the thread looks again this often.
constexpr int kHostReadCheckMs = 1;
}  // namespace

DeviceSide::DeviceSide(int stream, int unreadProbe, PrinterBehaviour& behaviour)
    : stream_(stream), unreadProbe_(unreadProbe), behaviour_(behaviour) {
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

QByteArray DeviceSide::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool DeviceSide::WaitForReceived(qsizetype count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return received_.size() >= count || linkLost_ || stopping_;
    }) && received_.size() >= count;
}

int DeviceSide::PendingTransfers() const {
    std::lock_guard lock(mutex_);
    return int(outgoing_.size());
}

void DeviceSide::SetStalled(bool stalled) {
    {
        std::lock_guard lock(mutex_);
        stalled_ = stalled;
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
    char chunk[65536];
    const ssize_t n = read(stream_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        std::lock_guard lock(mutex_);
        linkLost_ = true;
        changed_.notify_all();
        return;
    }
    const QByteArray bytes(chunk, n);
    {
        std::lock_guard lock(mutex_);
        received_.append(bytes);
    }
    changed_.notify_all();
    const QList<QByteArray> transfers = behaviour_.OnHostBytes(bytes);
    if (behaviour_.UnplugWhenRead())
        unplugDue_ = true;
    std::lock_guard lock(mutex_);
    for (const QByteArray& transfer : transfers) {
        if (!transfer.isEmpty())
            outgoing_.push_back(transfer);
    }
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
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || linkLost_)
                return;
            stalled = stalled_;
            haveOutgoing = !outgoing_.empty();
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
