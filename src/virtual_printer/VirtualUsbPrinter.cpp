#include "virtual_printer/VirtualUsbPrinter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

VirtualUsbPrinter::VirtualUsbPrinter(FakeUsbTree& tree, const FakeUsbPrinter& identity,
                                     PrinterBehaviour& behaviour, ReceivedBytes received)
    : tree_(tree), identity_(identity) {
    if (!terminal_.IsOpen()) {
        error_ = terminal_.Error();
        return;
    }
    tree_.AddPrinter(identity_, terminal_.SlavePath());
    device_ = std::make_unique<DeviceSide>(terminal_.Master(), terminal_.KeptSlave(), behaviour,
                                           received);
    // Runs on the device thread, which ends right after: Vanish and the destructor join it
    // before they touch the terminal again.
    device_->SetUnplugAction([this] {
        terminal_.HangUp();
        tree_.RemoveNode(identity_.number);
    });
    device_->Start();
}

VirtualUsbPrinter::~VirtualUsbPrinter() {
    SetBusy(false);
    if (device_)
        device_->Stop();
}

QByteArray VirtualUsbPrinter::DevicePath() const {
    return tree_.DevicePath(identity_);
}

qsizetype VirtualUsbPrinter::ReceivedCount() const {
    return device_ ? device_->ReceivedCount() : 0;
}

QByteArray VirtualUsbPrinter::Received() const {
    return device_ ? device_->Received() : QByteArray();
}

bool VirtualUsbPrinter::WaitForReceived(qsizetype count, std::chrono::milliseconds limit) const {
    return device_ && device_->WaitForReceived(count, limit);
}

bool VirtualUsbPrinter::WaitForAllWritten(std::chrono::milliseconds limit) {
    return device_ && device_->WaitForAllWritten(limit);
}

void VirtualUsbPrinter::SetBusy(bool busy) {
    if (!busy) {
        if (busyHolder_ >= 0)
            close(busyHolder_);
        busyHolder_ = -1;
        return;
    }
    // Already busy: the one descriptor stays, so that a single SetBusy(false) frees the lock.
    if (busyHolder_ >= 0 || !terminal_.IsOpen())
        return;
    // Another program's open of the node, holding the exclusive lock the program asks for.
    busyHolder_ =
        open(QFile::encodeName(terminal_.SlavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A flock lock belongs to the open, not to the process, so it also shuts out other descriptors
    // of this same process. LOCK_NB makes a lock held elsewhere an error at once, not a hang.
    if (busyHolder_ >= 0 && flock(busyHolder_, LOCK_EX | LOCK_NB) != 0) {
        // The text is made before close, which may change errno.
        error_ = QStringLiteral("busy printer: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close(busyHolder_);
        busyHolder_ = -1;
    }
}

void VirtualUsbPrinter::Vanish() {
    SetBusy(false);
    if (device_)
        device_->Stop();
    terminal_.HangUp();
    tree_.RemoveNode(identity_.number);
}

void VirtualUsbPrinter::SetStalled(bool stalled) {
    if (device_)
        device_->SetStalled(stalled);
}

void VirtualUsbPrinter::SetStallAt(qsizetype count) {
    if (device_)
        device_->SetStallAt(count);
}
