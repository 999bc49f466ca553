#include "usb/NodeLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

// The errors with which the printer driver reports an unplugged printer: the call in progress
// fails with EIO, later calls with ENODEV.
bool MeansGone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO;
}

}  // namespace

std::unique_ptr<NodeLink> NodeLink::Open(const QByteArray& node, const RunContext& context,
                                         int& error) {
    // O_NOCTTY: a pseudo-terminal standing in for a printer must never become our controlling
    // terminal.
    const int fd = open(node.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // The printer driver refuses a second open by itself; the lock keeps two programs apart on
    // nodes that would not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<NodeLink>(new NodeLink(fd, isatty(fd) == 1, context));
}

NodeLink::~NodeLink() {
    close(fd_);
}

void NodeLink::NoteGoneIf(int error) {
    if (MeansGone(error))
        gone_ = true;
}

// Waits for the node to become readable or writable. Hang-up and device errors are failures
// (with the error noted) and mark the printer gone; a signal does not cut the wait short. On the
// window's thread the wait runs in slices, and the window handles its events between them.
NodeLink::WaitResult NodeLink::WaitFor(short events, std::chrono::milliseconds limit) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    const RunContext& context = Context();
    const bool sliced = context.PumpsHere();
    // The clock is read only once a slice has passed without the node becoming ready (or a
    // signal came): nearly every wait ends within its first slice.
    std::optional<Clock::time_point> deadline;
    milliseconds left = limit;
    for (;;) {
        const milliseconds slice = std::min(left, sliced ? kWaitSlice : kStopLook);
        pollfd entry{fd_, events, 0};
        const int ready = poll(&entry, 1, int(slice.count()));
        if (ready < 0 && errno != EINTR) {
            Fail(errno);
            return WaitResult::Failed;
        }
        if (ready > 0) {
            if (entry.revents & POLLNVAL) {
                Fail(EBADF);
                return WaitResult::Failed;
            }
            if (entry.revents & (POLLHUP | POLLERR))
                gone_ = true;
            // Data that arrived before a hang-up is still worth reading.
            if (entry.revents & events)
                return WaitResult::Ready;
            Fail((entry.revents & POLLHUP) ? ENODEV : EIO);
            return WaitResult::Failed;
        }
        if (!deadline)
            deadline = Clock::now() + (ready == 0 ? left - slice : left);
        if (ready == 0) {
            // Also after the last slice: the caller's next wait starts with a whole slice.
            if (sliced)
                context.Pump();
            if (context.StopAsked()) {
                Fail(ECANCELED);
                return WaitResult::Failed;
            }
            if (slice >= left) {
                Fail(ETIMEDOUT);
                return WaitResult::TimedOut;
            }
        }
        // A signal does not cut the wait short.
        left = std::max(milliseconds(0),
                        std::chrono::duration_cast<milliseconds>(*deadline - Clock::now()));
    }
}

qsizetype NodeLink::Write(const char* data, qsizetype size, bool untilTaken,
                          std::chrono::milliseconds limit) {
    Begin(untilTaken ? Call::Request : Call::Block);
    qsizetype done = 0;
    while (done < size) {
        // Tried at once: the node refuses a write (EAGAIN) while the driver still carries the
        // piece before, and only then is it waited for.
        const ssize_t n = write(fd_, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (WaitFor(POLLOUT, limit) != WaitResult::Ready)
                return -1;
            continue;
        }
        if (n < 0) {
            NoteGoneIf(errno);
            return Fail(errno);
        }
        if (n == 0)
            return Fail(EIO);
        // Taken: the driver has finished the piece before (it reports that piece's failure at
        // this write instead).
        blockOnItsWay_ = 0;
        done += n;
        // The driver takes a non-blocking write in pieces (one request each) and sends each in
        // the background: every piece counts once the node is writable again, so a write that
        // fails half-way still counts what the printer took of it.
        if (!untilTaken) {
            blockBytes_ += n;
            blockOnItsWay_ = n;
        }
    }
    // The driver reports the node writable again only once the transfer has completed. Waiting
    // for that here keeps a later close from cancelling a request still on its way (the driver
    // drops unfinished transfers on close) and makes a printer that stopped taking data a
    // failure.
    if (untilTaken)
        return done > 0 && !AllTaken(limit) ? -1 : done;
    return done;
}

bool NodeLink::WaitUntilTaken(std::chrono::milliseconds limit) {
    Begin(Call::Block);
    return AllTaken(limit);
}

bool NodeLink::AllTaken(std::chrono::milliseconds limit) {
    if (WaitFor(POLLOUT, limit) != WaitResult::Ready)
        return false;
    blockOnItsWay_ = 0;
    return true;
}

int NodeLink::Read(char* buffer, int count, std::chrono::milliseconds limit) {
    Begin(Call::Read);
    if (WaitFor(POLLIN, limit) != WaitResult::Ready)
        return -1;
    ssize_t n;
    do {
        n = read(fd_, buffer, size_t(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        NoteGoneIf(errno);
        return Fail(errno);
    }
    return int(n);
}

QByteArray NodeLink::TakeWaitingInput(int limit) {
    QByteArray taken;
    char buffer[4096];
    while (taken.size() < limit) {
        pollfd entry{fd_, POLLIN, 0};
        const int ready = poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (entry.revents & (POLLHUP | POLLERR))
            gone_ = true;
        if (!(entry.revents & POLLIN))
            break;
        const qsizetype room = std::min<qsizetype>(sizeof buffer, limit - taken.size());
        const ssize_t n = read(fd_, buffer, size_t(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            NoteGoneIf(errno);
        // End of input (a hung-up device), nothing after all, or a failure: nothing more waits.
        if (n <= 0)
            break;
        taken.append(buffer, n);
    }
    return taken;
}
