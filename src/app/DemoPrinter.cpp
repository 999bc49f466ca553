#include "app/DemoPrinter.h"

#include <QFileInfo>
#include <cstdio>
#include <exception>

namespace {

constexpr std::chrono::milliseconds kQuietLink{100};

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
    std::fprintf(stderr, "Demo printer: device tree in %s\n", qPrintable(TreeFolder()));
}

DemoPrinter::~DemoPrinter() {
    if (!error_.isEmpty())
        return;
    // Bytes the program wrote last may still be on their way through the terminal: count them
    // once the link has been quiet for a moment.
    while (device_->WaitForReceived(device_->ReceivedCount() + 1, kQuietLink)) {
    }
    std::fprintf(stderr, "Demo printer received %lld firmware bytes, SHA-256 %s\n",
                 static_cast<long long>(printer_.FirmwareByteCount()),
                 printer_.FirmwareSha256().toHex().constData());
}

QString DemoPrinter::TreeFolder() const {
    return QFileInfo(tree_.SysfsRoot()).path();
}
