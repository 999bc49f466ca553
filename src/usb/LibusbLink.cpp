#include "usb/LibusbLink.h"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The printer is driven much as the kernel's printer driver drives it: one bulk IN transfer
// always waiting for what the printer sends, so that input arriving between two exchanges is kept
// and can be found (and dropped) before the next request. Firmware blocks go out in a short queue
// of bulk OUT transfers, sent from the caller's bytes as they are: the next blocks are already
// queued at the host controller when one completes, so the bus never idles between blocks (the
// driver sends one write at a time).
// The device is opened by its node and handed to libusb, so libusb never scans the bus: the
// device is exactly the one discovery found, under the same roots.

namespace {

using Clock = std::chrono::steady_clock;

// What the printer sends is taken in transfers of this size: a multiple of every bulk packet
// size, and larger than any answer to a command.
constexpr int kInTransferSize = 16 * 1024;

// How many OUT transfers may be on their way at once. With two, the bus still waits for the
// host between transfers, each completion being handled before the next is queued; eight of
// 64 KiB keep it busy through that (measured in usbvm, bench/README.md). A failure is then
// noticed a few blocks later than on the printer driver; the count of bytes taken stays exact.
constexpr int kOutQueueLength = 8;

// A cancelled transfer comes back within milliseconds; this bounds the wait if it never does.
constexpr std::chrono::milliseconds kCancelWait{2000};

int ErrnoOfError(int error) {
    switch (error) {
        case LIBUSB_ERROR_ACCESS:
            return EACCES;
        case LIBUSB_ERROR_BUSY:
            return EBUSY;
        case LIBUSB_ERROR_NO_DEVICE:
            return ENODEV;
        case LIBUSB_ERROR_NOT_FOUND:
            return ENOENT;
        case LIBUSB_ERROR_TIMEOUT:
            return ETIMEDOUT;
        case LIBUSB_ERROR_PIPE:
            return EPIPE;
        case LIBUSB_ERROR_OVERFLOW:
            return EOVERFLOW;
        case LIBUSB_ERROR_NO_MEM:
            return ENOMEM;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return EOPNOTSUPP;
        case LIBUSB_ERROR_INTERRUPTED:
            return EINTR;
        case LIBUSB_ERROR_INVALID_PARAM:
            return EINVAL;
        default:
            return EIO;
    }
}

int ErrnoOfStatus(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_TIMED_OUT:
            return ETIMEDOUT;
        case LIBUSB_TRANSFER_STALL:
            return EPIPE;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return ENODEV;
        case LIBUSB_TRANSFER_OVERFLOW:
            return EOVERFLOW;
        case LIBUSB_TRANSFER_CANCELLED:
            return ECANCELED;
        default:
            return EIO;
    }
}

// One context for the program, made on first use, without scanning the bus (and so without the
// hot-plug thread): devices are opened by their node.
libusb_context* LibusbContext(int& error) {
    static std::once_flag once;
    static libusb_context* context = nullptr;
    static int initError = 0;
    std::call_once(once, [] {
        libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
        initError = libusb_init(&context);
        if (initError != 0)
            context = nullptr;
    });
    error = initError;
    return context;
}

libusb_context* LibusbContext() {
    int ignored = 0;
    return LibusbContext(ignored);
}

}  // namespace

struct LibusbTransfer {
    libusb_transfer* transfer = nullptr;
    std::vector<unsigned char> buffer;  // the IN transfer's; an OUT transfer sends the caller's
    int completed = 1;                  // set by libusb's callback; 1 while nothing is on its way
    bool block = false;                 // a firmware block, written without waiting for it
};

namespace {

void LIBUSB_CALL MarkCompleted(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

}  // namespace

struct LibusbPrinter {
    // The command's context: its waits stop and pump through it.
    const RunContext* run = nullptr;
    int fd = -1;
    libusb_device_handle* device = nullptr;
    int interfaceNumber = -1;
    unsigned char outEndpoint = 0;
    unsigned char inEndpoint = 0;  // 0: a unidirectional printer, it sends nothing
    // OUT transfers used in turn; `outQueued` of them, from `outOldest` on, are on their way or
    // came back without the caller having heard how they went.
    std::array<LibusbTransfer, kOutQueueLength> out;
    int outOldest = 0;
    int outQueued = 0;
    LibusbTransfer in;
    bool inWaiting = false;  // the IN transfer is submitted (or came back and is not yet read)
    int inTaken = 0;         // bytes of a completed IN transfer already handed out
    std::atomic<bool> gone{false};
    // Bytes of the block writes that went through whole.
    std::atomic<qint64> blockBytesTaken{0};
};

namespace {

void NoteGoneFor(LibusbPrinter& printer, int error) {
    if (error == ENODEV || error == EIO)
        printer.gone = true;
}

// Handles libusb's events until the transfer comes back or `limit` has passed. On the thread
// with the context's wait hook (the window's) it waits in slices and runs the hook between them.
// The clock is read only once a slice has ended without the transfer (nearly every wait ends
// within its first); the wait may then last up to one slice longer than `limit`.
bool WaitForCompletion(const RunContext& run, LibusbTransfer& transfer,
                       std::chrono::milliseconds limit) {
    using std::chrono::microseconds;
    const bool sliced = run.PumpsHere();
    std::optional<Clock::time_point> deadline;
    microseconds left = limit;
    while (!transfer.completed) {
        const microseconds slice = std::min<microseconds>(left, sliced ? kWaitSlice : kStopLook);
        timeval timeout{time_t(slice.count() / 1000000), suseconds_t(slice.count() % 1000000)};
        const int result =
            libusb_handle_events_timeout_completed(LibusbContext(), &timeout, &transfer.completed);
        if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED && result != LIBUSB_ERROR_TIMEOUT) {
            errno = ErrnoOfError(result);
            return false;
        }
        if (transfer.completed)
            break;
        if (sliced)
            run.Pump();
        if (run.StopAsked()) {
            errno = ECANCELED;
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (!deadline) {
            deadline = now + left;
        } else if (now >= *deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        left = std::chrono::duration_cast<microseconds>(*deadline - now);
    }
    return true;
}

// Waits until libusb gives back a transfer that was cancelled: only then may its buffer be used
// again or freed.
void Reap(LibusbTransfer& transfer) {
    const auto deadline = Clock::now() + kCancelWait;
    while (!transfer.completed && Clock::now() < deadline) {
        timeval timeout{0, 50000};
        libusb_handle_events_timeout_completed(LibusbContext(), &timeout, &transfer.completed);
    }
}

void CancelAndReap(LibusbTransfer& transfer) {
    if (transfer.completed)
        return;
    libusb_cancel_transfer(transfer.transfer);
    Reap(transfer);
}

// Cancels every OUT transfer still on its way: after one failed, what follows it must not reach
// the printer either. `frontOfStream`: the oldest of them follows everything the printer took,
// so what it took before the cancel (and the next one's, when it took all of it) still counts.
// The newest goes first: the host controller moves on to the next transfer queued when one ends,
// so what the printer took stays one unbroken run from the front, whichever it was in when the
// cancels came. Only once all are back may the caller's bytes go.
void DropQueuedOut(LibusbPrinter& printer, bool frontOfStream) {
    for (int i = printer.outQueued - 1; i >= 0; --i) {
        LibusbTransfer& dropped = printer.out[(printer.outOldest + i) % kOutQueueLength];
        if (!dropped.completed)
            libusb_cancel_transfer(dropped.transfer);
    }
    bool counting = frontOfStream;
    for (; printer.outQueued > 0; --printer.outQueued) {
        LibusbTransfer& dropped = printer.out[printer.outOldest];
        Reap(dropped);
        if (counting && dropped.block)
            printer.blockBytesTaken += dropped.transfer->actual_length;
        counting = counting && dropped.transfer->actual_length == dropped.transfer->length;
        printer.outOldest = (printer.outOldest + 1) % kOutQueueLength;
    }
}

// Waits for the oldest OUT transfer on its way and reports how it went.
bool FinishOldestOut(LibusbPrinter& printer, std::chrono::milliseconds limit) {
    LibusbTransfer& oldest = printer.out[printer.outOldest];
    if (!WaitForCompletion(*printer.run, oldest, limit)) {
        const int error = errno;
        DropQueuedOut(printer, true);
        errno = error;
        return false;
    }
    printer.outOldest = (printer.outOldest + 1) % kOutQueueLength;
    --printer.outQueued;
    const libusb_transfer* transfer = oldest.transfer;
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED &&
        transfer->actual_length == transfer->length) {
        if (oldest.block)
            printer.blockBytesTaken += transfer->length;
        return true;
    }
    // A transfer the printer took only in part is a failure: it would misread what follows. What
    // it took still counts: the transfer is the front of the stream.
    if (oldest.block)
        printer.blockBytesTaken += transfer->actual_length;
    const int error =
        transfer->status == LIBUSB_TRANSFER_COMPLETED ? EIO : ErrnoOfStatus(transfer->status);
    NoteGoneFor(printer, error);
    DropQueuedOut(printer, false);
    errno = error;
    return false;
}

// Waits until every OUT transfer on its way has gone through; false at the first that did not.
bool FinishAllOut(LibusbPrinter& printer, std::chrono::milliseconds limit) {
    while (printer.outQueued > 0) {
        if (!FinishOldestOut(printer, limit))
            return false;
    }
    return true;
}

// Puts the IN transfer on its way for what the printer sends next.
bool SubmitIn(LibusbPrinter& printer) {
    libusb_fill_bulk_transfer(printer.in.transfer, printer.device, printer.inEndpoint,
                              printer.in.buffer.data(), kInTransferSize, MarkCompleted,
                              &printer.in.completed, 0);
    printer.in.completed = 0;
    printer.inTaken = 0;
    const int result = libusb_submit_transfer(printer.in.transfer);
    if (result != 0) {
        printer.in.completed = 1;
        errno = ErrnoOfError(result);
        NoteGoneFor(printer, errno);
        return false;
    }
    printer.inWaiting = true;
    return true;
}

// Hands out what the completed IN transfer brought: the count (0 when it brought nothing), or
// -1 with errno set when it failed. The transfer goes on its way again once all is handed out.
int TakeCompletedIn(LibusbPrinter& printer, char* buffer, int count) {
    const libusb_transfer* transfer = printer.in.transfer;
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        printer.inWaiting = false;
        errno = ErrnoOfStatus(transfer->status);
        NoteGoneFor(printer, errno);
        return -1;
    }
    const int n = std::min(count, transfer->actual_length - printer.inTaken);
    std::copy_n(printer.in.buffer.data() + printer.inTaken, n, buffer);
    printer.inTaken += n;
    if (printer.inTaken >= transfer->actual_length) {
        printer.inWaiting = false;
        SubmitIn(printer);  // a failure shows at the next read
    }
    return n;
}

// Gives the printer back and frees it.
void Release(std::unique_ptr<LibusbPrinter> owned) {
    LibusbPrinter& printer = *owned;
    if (printer.device != nullptr) {
        DropQueuedOut(printer, true);
        CancelAndReap(printer.in);
        // A transfer that never came back may still be written into, and libusb still refers to
        // the device for it: then nothing is given back or freed, and the printer stays held
        // until the program ends, rather than memory being used after it was freed.
        const bool allBack = printer.in.completed &&
                             std::all_of(printer.out.begin(), printer.out.end(),
                                         [](const LibusbTransfer& out) { return out.completed; });
        if (!allBack) {
            (void)owned.release();
            return;
        }
        if (printer.interfaceNumber >= 0)
            libusb_release_interface(printer.device, printer.interfaceNumber);
        libusb_close(printer.device);  // leaves the descriptor open: it is ours
    }
    for (const LibusbTransfer& out : printer.out) libusb_free_transfer(out.transfer);
    libusb_free_transfer(printer.in.transfer);
    if (printer.fd >= 0)
        close(printer.fd);
}

// The printer interface's setting to use: bidirectional (protocol 02) before unidirectional
// (01), as the kernel's printer driver chooses; its endpoints. False when there is none.
bool ChoosePrinterSetting(libusb_device* device, int& interfaceNumber, int& alternate,
                          unsigned char& outEndpoint, unsigned char& inEndpoint) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0)
        return false;
    int bestProtocol = 0;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            const int protocol = setting.bInterfaceProtocol;
            if (setting.bInterfaceClass != LIBUSB_CLASS_PRINTER ||
                setting.bInterfaceSubClass != 1 || (protocol != 1 && protocol != 2) ||
                protocol <= bestProtocol)
                continue;
            unsigned char out = 0;
            unsigned char in = 0;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                if ((endpoint.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                    in = in ? in : endpoint.bEndpointAddress;
                } else {
                    out = out ? out : endpoint.bEndpointAddress;
                }
            }
            if (out == 0 || (protocol == 2 && in == 0))
                continue;
            bestProtocol = protocol;
            interfaceNumber = setting.bInterfaceNumber;
            alternate = setting.bAlternateSetting;
            outEndpoint = out;
            inEndpoint = protocol == 2 ? in : 0;
        }
    }
    libusb_free_config_descriptor(config);
    return bestProtocol != 0;
}

}  // namespace

std::unique_ptr<LibusbLink> LibusbLink::Open(const QByteArray& usbNode, const RunContext& run,
                                             LibusbOpenFailure& failure) {
    const auto fail = [&](const char* step, int error) {
        failure = {QString::fromLatin1(step), error};
        return nullptr;
    };
    int error = 0;
    libusb_context* context = LibusbContext(error);
    if (context == nullptr)
        return fail("starting libusb", ErrnoOfError(error));

    auto printer = std::make_unique<LibusbPrinter>();
    printer->run = &run;
    // Released on every way out until the link owns it.
    struct Guard {
        std::unique_ptr<LibusbPrinter>& printer;
        ~Guard() {
            if (printer)
                Release(std::move(printer));
        }
    } guard{printer};
    printer->fd = open(usbNode.constData(), O_RDWR | O_CLOEXEC);
    if (printer->fd < 0)
        return fail("opening its USB device", errno);
    for (LibusbTransfer& out : printer->out) {
        out.transfer = libusb_alloc_transfer(0);
        if (out.transfer == nullptr)
            return fail("preparing its transfers", ENOMEM);
    }
    printer->in.transfer = libusb_alloc_transfer(0);
    if (printer->in.transfer == nullptr)
        return fail("preparing its transfers", ENOMEM);
    if (const int result = libusb_wrap_sys_device(context, printer->fd, &printer->device);
        result != 0) {
        printer->device = nullptr;
        return fail("reading its USB device", ErrnoOfError(result));
    }

    int interfaceNumber = -1;
    int alternate = 0;
    if (!ChoosePrinterSetting(libusb_get_device(printer->device), interfaceNumber, alternate,
                              printer->outEndpoint, printer->inEndpoint))
        return fail("looking for its printer interface", ENODEV);
    // Without detaching: a driver bound to the interface means someone uses it, and the claim
    // then fails with "busy".
    if (const int result = libusb_claim_interface(printer->device, interfaceNumber); result != 0)
        return fail("claiming its printer interface", ErrnoOfError(result));
    printer->interfaceNumber = interfaceNumber;
    if (alternate != 0) {
        if (const int result =
                libusb_set_interface_alt_setting(printer->device, interfaceNumber, alternate);
            result != 0)
            return fail("choosing its printer setting", ErrnoOfError(result));
    }
    if (printer->inEndpoint != 0) {
        printer->in.buffer.resize(kInTransferSize);
        if (!SubmitIn(*printer))
            return fail("starting to read from it", errno);
    }

    return std::unique_ptr<LibusbLink>(new LibusbLink(std::move(printer)));
}

LibusbLink::LibusbLink(std::unique_ptr<LibusbPrinter> printer)
    : PrinterLink(*printer->run), printer_(std::move(printer)) {}

LibusbLink::~LibusbLink() {
    Release(std::move(printer_));
}

bool LibusbLink::Gone() const {
    return printer_->gone;
}

qint64 LibusbLink::BlockBytesTaken() const {
    return printer_->blockBytesTaken;
}

qsizetype LibusbLink::Write(const char* data, qsizetype size, bool untilTaken,
                            std::chrono::milliseconds limit) {
    Begin(untilTaken ? Call::Request : Call::Block);
    LibusbPrinter* printer = printer_.get();
    if (size > std::numeric_limits<int>::max())
        return Fail(EINVAL);
    // A free place in the queue: the oldest transfer must be through when all are on their way.
    if (printer->outQueued == kOutQueueLength && !FinishOldestOut(*printer, limit))
        return Fail(errno);
    LibusbTransfer& next =
        printer->out[(printer->outOldest + printer->outQueued) % kOutQueueLength];
    // Sent from the caller's bytes, which stay as they are until they are taken (PrinterLink).
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
    libusb_fill_bulk_transfer(next.transfer, printer->device, printer->outEndpoint, bytes,
                              int(size), MarkCompleted, &next.completed, 0);
    next.completed = 0;
    next.block = !untilTaken;
    if (const int result = libusb_submit_transfer(next.transfer); result != 0) {
        next.completed = 1;
        const int error = ErrnoOfError(result);
        NoteGoneFor(*printer, error);
        DropQueuedOut(*printer, true);
        return Fail(error);
    }
    ++printer->outQueued;
    if (untilTaken && !FinishAllOut(*printer, limit))
        return Fail(errno);
    return size;
}

bool LibusbLink::WaitUntilTaken(std::chrono::milliseconds limit) {
    Begin(Call::Block);
    if (FinishAllOut(*printer_, limit))
        return true;
    Fail(errno);
    return false;
}

int LibusbLink::Read(char* buffer, int count, std::chrono::milliseconds limit) {
    Begin(Call::Read);
    LibusbPrinter* printer = printer_.get();
    if (printer->inEndpoint == 0)
        return Fail(EOPNOTSUPP);  // a unidirectional printer answers nothing
    for (std::chrono::milliseconds left = limit;;) {
        if (!printer->inWaiting && !SubmitIn(*printer))
            return Fail(errno);
        // A silent printer leaves the transfer waiting, as the driver's read stays queued.
        if (!WaitForCompletion(*printer->run, printer->in, left))
            return Fail(errno);
        const int n = TakeCompletedIn(*printer, buffer, count);
        if (n < 0)
            return Fail(errno);
        // An empty packet is no answer: go on waiting for one, within what is left of the wait.
        if (n != 0)
            return n;
        left = std::max(std::chrono::milliseconds(0), limit - CallTime());
    }
}

QByteArray LibusbLink::TakeWaitingInput(int limit) {
    QByteArray taken;
    LibusbPrinter* printer = printer_.get();
    if (printer->inEndpoint == 0)
        return taken;
    char chunk[4096];
    while (taken.size() < limit) {
        if (!printer->inWaiting && !SubmitIn(*printer))
            break;
        if (!printer->in.completed) {
            timeval now{0, 0};
            libusb_handle_events_timeout_completed(LibusbContext(), &now, &printer->in.completed);
        }
        if (!printer->in.completed)
            break;
        const int room = int(std::min<qsizetype>(sizeof chunk, limit - taken.size()));
        // An empty packet ends it too: a printer sending nothing but those cannot hold the caller.
        const int n = TakeCompletedIn(*printer, chunk, room);
        if (n <= 0)
            break;
        taken.append(chunk, n);
    }
    return taken;
}
