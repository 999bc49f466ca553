// Runs inside the usbvm VM (see libusb-usbvm.sh and exchange-usbvm.sh): each way of the program's
// USB link against the most the same emulated bus gives on the same boot.
//
//   usbvm_link_bench libusb [rounds] [image MiB]     the firmware sender through libusb, against
//                                                    bare libusb with 2, 4 and 8 transfers of
//                                                    64 KiB on their way; the printer driver is
//                                                    unbound from the printer's interface first
//   usbvm_link_bench exchange [pairs] [exchanges]    one query and its answer through the printer
//                                                    node, the program's against a bare write and
//                                                    blocking reads of the same bytes
//   usbvm_link_bench responder                       the printer's side for `exchange`: every
//                                                    request read gets the same two transfers
//
// Every figure is paired with its baseline on the same boot, in rounds run in rotated order, and
// the target's verdict is printed next to the median ratio and its 95 % interval.

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "acl/AclCommand.h"
#include "acl/AclRequest.h"
#include "acl/OidAccess.h"
#include "core/RunContext.h"
#include "support/BenchArguments.h"
#include "support/PairedRuns.h"
#include "support/SampleImageFile.h"
#include "support/SenderRun.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
const char kNode[] = "/dev/usb/lp0";
const char kGadget[] = "/dev/g_printer0";
// The sender through libusb carries at least 0.90 of the best bare libusb figure; the program's
// exchange takes at most 1.5 times the bare round trip.
constexpr double kLibusbTarget = 0.90;
constexpr double kExchangeTarget = 1.5;
constexpr int kTransferSize = 64 * 1024;
constexpr int kDepths[] = {2, 4, 8};

// What the responder answers to every request: the demo printer's answer to the query of the
// printer's name, in its two transfers (the header announcing the value, then the value).
const QByteArray kAnswerHeader("\x00\xAC\xFF\x21\x00\x04\x00\x00\x00\x1A", 10);
const QByteArray kAnswerValue("P2500 Series Laser Printer");

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "usbvm_link_bench: %s\n", qPrintable(why));
    std::exit(1);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- libusb ---------------------------------------------------------------------------------

void SetPrinterDriverBound(bool bound) {
    QFile control(QStringLiteral("/sys/bus/usb/drivers/usblp/") +
                  (bound ? QStringLiteral("bind") : QStringLiteral("unbind")));
    if (!control.open(QIODevice::WriteOnly) || control.write("1-1:1.0") != 7 || !control.flush())
        Fail(QStringLiteral("cannot %1 the printer driver").arg(bound ? "bind" : "unbind"));
}

QByteArray SysfsValue(const char* name) {
    QFile file(QStringLiteral("/sys/bus/usb/devices/1-1/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("no USB device 1-1"));
    return file.readAll().trimmed();
}

struct BareOut {
    libusb_transfer* transfer = nullptr;
    int completed = 1;
};

void LIBUSB_CALL MarkDone(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

// The image in bulk transfers of 64 KiB, `depth` of them on their way at once, each one queued
// again as soon as it came back: the most libusb gets through this bus. Seconds from the first
// submission to the last completion.
double BareLibusb(const QByteArray& image, int depth) {
    const QByteArray node = "/dev/bus/usb/" + SysfsValue("busnum").rightJustified(3, '0') + "/" +
                            SysfsValue("devnum").rightJustified(3, '0');
    const int fd = open(node.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open " + QString::fromLatin1(node));
    libusb_context* context = nullptr;
    libusb_device_handle* device = nullptr;
    if (libusb_init(&context) != 0 || libusb_wrap_sys_device(context, fd, &device) != 0 ||
        libusb_claim_interface(device, 0) != 0)
        Fail(QStringLiteral("bare libusb cannot claim the printer"));
    unsigned char endpoint = 0;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(device), &config) != 0)
        Fail(QStringLiteral("bare libusb cannot read the configuration"));
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& found = setting.endpoint[e];
        if ((found.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK &&
            !(found.bEndpointAddress & LIBUSB_ENDPOINT_IN))
            endpoint = found.bEndpointAddress;
    }
    libusb_free_config_descriptor(config);

    std::vector<BareOut> out(static_cast<size_t>(depth));
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(image.constData()));
    qsizetype next = 0;
    const auto submit = [&](BareOut& slot) {
        const int size = int(std::min<qsizetype>(kTransferSize, image.size() - next));
        libusb_fill_bulk_transfer(slot.transfer, device, endpoint, bytes + next, size, MarkDone,
                                  &slot.completed, 0);
        slot.completed = 0;
        if (libusb_submit_transfer(slot.transfer) != 0)
            Fail(QStringLiteral("bare libusb cannot submit"));
        next += size;
    };
    const auto start = Clock::now();
    for (BareOut& slot : out) {
        slot.transfer = libusb_alloc_transfer(0);
        if (next < image.size())
            submit(slot);
    }
    // In order: a transfer that came back is queued again with the next part of the image.
    for (size_t oldest = 0;; oldest = (oldest + 1) % out.size()) {
        BareOut& slot = out[oldest];
        if (slot.completed && next >= image.size() &&
            std::all_of(out.begin(), out.end(), [](const BareOut& o) { return o.completed; }))
            break;
        while (!slot.completed) libusb_handle_events_completed(context, &slot.completed);
        if (slot.transfer->status != LIBUSB_TRANSFER_COMPLETED ||
            slot.transfer->actual_length != slot.transfer->length)
            Fail(QStringLiteral("bare libusb: a transfer failed"));
        if (next < image.size())
            submit(slot);
    }
    const double seconds = SecondsSince(start);
    for (BareOut& slot : out) libusb_free_transfer(slot.transfer);
    libusb_release_interface(device, 0);
    libusb_close(device);
    libusb_exit(context);
    close(fd);
    return seconds;
}

// How the sender runs: on this thread as the command line runs it, or the window's sender thread
// with the window shown or hidden (a hidden window paints none of the progress reports).
enum class SenderWay { Alone, Window, Hidden };

// The firmware sender through libusb, the printer opened as a command opens it (not timed).
double SenderThroughLibusb(SenderRun& sender, const QByteArray& image, SenderWay way) {
    MachinePrinterAccess machine;
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos(machine);
    if (printers.size() != 1 || printers[0].state != UsbPrinterState::Libusb)
        Fail(QStringLiteral("the printer is not to be reached through libusb"));
    sender.ShowWindow(way != SenderWay::Hidden);
    const SenderRun::Result result = way == SenderWay::Alone
                                         ? sender.SendWithoutWindow(image, printers[0].path)
                                         : sender.Send(image, printers[0].path);
    sender.ShowWindow(true);
    if (!result.completed)
        Fail("the sender through libusb did not complete: " + result.lastLogLine);
    return std::chrono::duration<double>(result.noticed - result.started).count();
}

// Throughput is the inverse of time: the share of the bare figure, and the target's verdict.
void PrintShare(const PairedRuns& runs, int way, int bare, const char* what,
                const char* baseline = "best bare libusb MiB/s of the round") {
    const double share = 1.0 / runs.MedianRatio(way, bare);
    const auto [timeLow, timeHigh] = runs.MedianRatioInterval(way, bare);
    const double low = 1.0 / timeHigh;
    const double high = 1.0 / timeLow;
    const char* verdict =
        share >= kLibusbTarget
            ? (low >= kLibusbTarget
                   ? "met"
                   : "met by the median, but its interval reaches below the target")
            : (high < kLibusbTarget ? "NOT met"
                                    : "NOT met by the median, but its interval reaches the target");
    std::printf(
        "%s MiB/s / %s: median %.3f (95 %% interval %.3f to %.3f) over %d rounds; target >= %.2f"
        " (median): %s\n",
        what, baseline, share, low, high, runs.Rounds(), kLibusbTarget, verdict);
}

int RunLibusb(SenderRun& sender, int rounds, double mebibytes) {
    QTemporaryDir dir;
    const SampleImageFile made = MakeSampleImageFile(mebibytes, dir);
    if (made.bytes.isEmpty())
        Fail(QStringLiteral("usage: usbvm_link_bench libusb [rounds] [image MiB]"));
    const QByteArray& image = made.bytes;
    SetPrinterDriverBound(false);
    // The ways timed (bare libusb at each depth, the sender two ways), and the best bare figure
    // of each round.
    enum { Bare2, Bare4, Bare8, Alone, Window, Hidden, BestBare };
    const QStringList timed{QStringLiteral("bare libusb, 2 transfers of 64 KiB on their way"),
                            QStringLiteral("bare libusb, 4 transfers of 64 KiB on their way"),
                            QStringLiteral("bare libusb, 8 transfers of 64 KiB on their way"),
                            QStringLiteral("sender, as the command line runs it"),
                            QStringLiteral("sender thread with the window"),
                            QStringLiteral("sender thread, window hidden")};
    PairedRuns runs(timed +
                    QStringList{QStringLiteral("bare libusb, best of the round (baseline)")});
    const PairedRuns order(timed);
    for (int round = 0; round < rounds; ++round) {
        double best = 0;
        for (const int way : order.Order(round)) {
            const double seconds = way < Alone
                                       ? BareLibusb(image, kDepths[way])
                                       : SenderThroughLibusb(sender, image, SenderWay(way - Alone));
            runs.Add(way, seconds);
            if (way < Alone)
                best = best == 0 ? seconds : std::min(best, seconds);
        }
        runs.Add(BestBare, best);
    }
    std::printf(
        "Firmware transfer of a %.1f MiB image through libusb (usbvm): %d rounds, every way once a"
        " round in rotated order; ratios of times to the best bare libusb figure of the round\n\n",
        image.size() / kMiB, rounds);
    runs.Print(BestBare, image.size() / kMiB);
    std::printf("\n");
    PrintShare(runs, Alone, BestBare, "sender (command line)");
    PrintShare(runs, Window, BestBare, "sender thread with the window");
    PrintShare(runs, Hidden, BestBare, "sender thread, window hidden");
    std::fflush(stdout);

    // Runs a round apart differ by tens of per cent under emulation, two runs back to back much
    // less: the sender as the command line runs it once more, on pairs with bare libusb at the
    // depth that did best, in alternating order.
    const int best = int(std::min({Bare2, Bare4, Bare8}, [&runs](int a, int b) {
        return runs.MedianSeconds(a) < runs.MedianSeconds(b);
    }));
    PairedRuns pairs({runs.Name(Alone), runs.Name(best) + " (baseline)"});
    for (int pair = 0; pair < 2 * rounds; ++pair) {
        for (const int way : pairs.Order(pair)) {
            pairs.Add(way, way == 0 ? SenderThroughLibusb(sender, image, SenderWay::Alone)
                                    : BareLibusb(image, kDepths[best]));
        }
    }
    SetPrinterDriverBound(true);
    std::printf(
        "\nThe same image, %d pairs, each the two runs back to back in alternating order\n\n",
        pairs.Rounds());
    pairs.Print(1, image.size() / kMiB);
    std::printf("\n");
    PrintShare(pairs, 0, 1, "sender (command line)", "bare libusb MiB/s of the pair");
    std::fflush(stdout);
    return 0;
}

// ---- one exchange ---------------------------------------------------------------------------

QByteArray Request() {
    return BuildAclTextRequest(AclCode(AclCommand::QueryOid), OidQueryText(kOidPrintName));
}

// `count` queries through the program's link (the printer node opened as a command opens it,
// not timed), each with the line in the event log that a command gives for it (the line itself
// goes nowhere); seconds per exchange.
double ProgramExchanges(int count) {
    RunContext context;
    context.log = [](const QString&) {};
    PrinterFailure failure;
    const std::unique_ptr<PrinterLink> link = OpenMachineDevice(kNode, context, failure);
    if (!link)
        Fail(failure.text);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const QByteArray value = QueryOid(*link, kOidPrintName);
        if (value != kAnswerValue)
            Fail(QStringLiteral("the program's exchange did not bring the answer"));
        context.Log("Model :" + value, 0);
    }
    return SecondsSince(start) / count;
}

// Reads until `size` bytes of the answer are in: blocking reads, as a bare client makes them.
void ReadBare(int fd, char* buffer, int size) {
    for (int got = 0; got < size;) {
        const ssize_t n = read(fd, buffer + got, size_t(size - got));
        if (n <= 0)
            Fail(QStringLiteral("the bare read failed"));
        got += int(n);
    }
}

// The same request written and its two transfers read on a blocking descriptor, nothing else.
double BareExchanges(int count) {
    const int fd = open(kNode, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Fail(QStringLiteral("cannot open the printer node"));
    const QByteArray request = Request();
    char header[10];
    char value[64];
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (write(fd, request.constData(), size_t(request.size())) != request.size())
            Fail(QStringLiteral("the bare write failed"));
        ReadBare(fd, header, int(sizeof header));
        ReadBare(fd, value, int(kAnswerValue.size()));
    }
    const double seconds = SecondsSince(start) / count;
    close(fd);
    if (QByteArray(value, int(kAnswerValue.size())) != kAnswerValue)
        Fail(QStringLiteral("the bare exchange did not bring the answer"));
    return seconds;
}

int RunExchange(int pairs, int count) {
    PairedRuns runs({QStringLiteral("the program's exchange and its log line"),
                     QStringLiteral("bare write and blocking reads (baseline)")});
    // Both ways once unmeasured: the first open of the node and the first answers warm up.
    ProgramExchanges(4);
    BareExchanges(4);
    for (int pair = 0; pair < pairs; ++pair) {
        for (const int way : runs.Order(pair))
            runs.Add(way, way == 0 ? ProgramExchanges(count) : BareExchanges(count));
    }
    std::printf(
        "One query and its answer (two transfers) through the printer node (usbvm): %d pairs of"
        " %d exchanges each way, back to back in alternating order; seconds per exchange\n\n",
        runs.Rounds(), count);
    runs.Print(1, 0);
    const auto [low, high] = runs.MedianRatioInterval(0, 1);
    std::printf(
        "\nprogram's exchange / bare round trip: median %.3f (95 %% interval %.3f to %.3f), %.3f ms"
        " against %.3f ms; target <= %.2f (median): %s\n",
        runs.MedianRatio(0, 1), low, high, runs.MedianSeconds(0) * 1000,
        runs.MedianSeconds(1) * 1000, kExchangeTarget, runs.Verdict(0, 1, kExchangeTarget));
    std::fflush(stdout);
    return 0;
}

// Answers every request it reads with the same two transfers, as fast as it can.
int RunResponder() {
    const int fd = open(kGadget, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Fail(QStringLiteral("cannot open the gadget"));
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0)
            return 0;
        if (n == 0)
            continue;
        if (write(fd, kAnswerHeader.constData(), size_t(kAnswerHeader.size())) < 0 ||
            write(fd, kAnswerValue.constData(), size_t(kAnswerValue.size())) < 0)
            return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "responder")
        return RunResponder();
    UseOffscreenPlatformUnlessChosen();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (mode == "exchange")
        return RunExchange(CountArgument(args, 2, 21), CountArgument(args, 3, 200));
    if (mode == "libusb") {
        // Emulated hardware is slow: give each block more time than a real printer needs.
        SenderRun sender(app.applicationFilePath(), {10s, 60s});
        return RunLibusb(sender, CountArgument(args, 2, 7),
                         args.size() > 3 ? args[3].toDouble() : 32);
    }
    std::fprintf(stderr,
                 "usage: %s libusb [rounds] [image MiB] | exchange [pairs] [exchanges] |"
                 " responder\n",
                 argv[0]);
    return 2;
}
