#include "app/DemoPrinter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

constexpr std::chrono::milliseconds kQuietLink{100};

// The signal handler may only write to a descriptor; the window thread reads the other end.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

// Ctrl+C in the terminal or a kill ends the event loop instead of the process, so the demo
// printer's destructor still runs and removes its tree.
void QuitOnTerminationSignals() {
    if (signalPipe[0] >= 0)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

DemoPrinter::DemoPrinter() {
    if (!tree_.IsValid()) {
        error_ = QStringLiteral("cannot create a temporary folder for the demo printer");
        return;
    }
    try {
        device_ = std::make_unique<VirtualUsbPrinter>(tree_, FakeUsbPrinter{}, printer_);
    } catch (const std::exception& failure) {
        error_ = QString::fromLocal8Bit(failure.what());
        return;
    }
    if (!device_->Error().isEmpty()) {
        error_ = device_->Error();
        return;
    }
    roots_ = std::make_unique<DiscoveryRoots>(tree_);
    QuitOnTerminationSignals();
    std::fprintf(stderr, "Demo printer: device tree in %s\n", qPrintable(TreeFolder()));
}

DemoPrinter::~DemoPrinter() {
    if (!error_.isEmpty())
        return;
    // Bytes the program wrote last may still be on their way through the terminal: count them
    // once the link has been quiet for a moment.
    while (device_->WaitForReceived(device_->Received().size() + 1, kQuietLink)) {
    }
    std::fprintf(stderr, "Demo printer received %lld firmware bytes, SHA-256 %s\n",
                 static_cast<long long>(printer_.FirmwareByteCount()),
                 printer_.FirmwareSha256().toHex().constData());
}

QString DemoPrinter::TreeFolder() const {
    return QFileInfo(tree_.SysfsRoot()).path();
}
