#include "virtual_printer/DemoPrinter.h"

#include <QFileInfo>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>

#include "acl/OidValues.h"
#include "core/Environment.h"
#include "usb/UsbIds.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program has stopped writing when the demo printer goes, and the printer reads a terminal's
// whole buffer in milliseconds: this only keeps a stuck terminal from holding up the program's end.
constexpr std::chrono::milliseconds kLastBytesLimit{5000};
// An upgrade has ended once firmware bytes came and the host then sent nothing for this long.
constexpr std::chrono::milliseconds kQuietAfterUpgrade{1000};
// How long the printer is off the bus while it restarts.
constexpr std::chrono::milliseconds kRestartTime{2000};
constexpr std::chrono::milliseconds kWatchInterval{100};

// How long the printer stays on the bus before it restarts again, when it does.
constexpr std::chrono::milliseconds kUpBeforeRestartingAgain{1000};

enum class RestartPlay { NewVersion, OldVersion, BootLoader, Never };

RestartPlay RestartPlayOf(const QByteArray& play) {
    if (play == "never")
        return RestartPlay::Never;
    if (play == "old")
        return RestartPlay::OldVersion;
    if (play == "bootloader")
        return RestartPlay::BootLoader;
    return RestartPlay::NewVersion;
}

}  // namespace

// Passes the host's bytes on to the printer and notes when the last ones came, so the restart
// watch can tell when an upgrade has ended.
class DemoPrinter::HostActivity : public PrinterBehaviour {
public:
    explicit HostActivity(PrinterBehaviour& printer) : printer_(printer) {}

    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override {
        lastBytesAt_ = Clock::now().time_since_epoch().count();
        bytesIn_ += quint64(bytes.size());
        return printer_.OnHostBytes(bytes);
    }
    bool UnplugWhenRead() override { return printer_.UnplugWhenRead(); }

    quint64 BytesIn() const { return bytesIn_; }
    Clock::time_point LastBytesAt() const {
        return Clock::time_point(Clock::duration(lastBytesAt_.load()));
    }

private:
    PrinterBehaviour& printer_;
    std::atomic<Clock::rep> lastBytesAt_{0};
    std::atomic<quint64> bytesIn_{0};
};

DemoPrinter::DemoPrinter(bool quiet)
    : activity_(std::make_unique<HostActivity>(printer_)), quiet_(quiet) {
    if (!tree_.IsValid()) {
        error_ = QStringLiteral("cannot create a temporary folder for the demo printer");
        return;
    }
    // The USB serial number is the one in the identity, as a technician reads it off the
    // printer: either chooses the demo printer with --printer.
    identity_.serial = printer_.OidValue(kOidSerialNumber);
    try {
        device_ = std::make_unique<VirtualUsbPrinter>(tree_, identity_, *activity_);
    } catch (const std::exception& failure) {
        error_ = QString::fromLocal8Bit(failure.what());
        return;
    }
    if (!device_->Error().isEmpty()) {
        error_ = device_->Error();
        return;
    }
    roots_ = std::make_unique<DiscoveryRoots>(tree_);
    Say(QStringLiteral("Demo printer: device tree in %1").arg(TreeFolder()));
    watch_ = std::thread([this] { WatchForUpgrades(); });
}

DemoPrinter::~DemoPrinter() {
    if (!error_.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watch_.join();
    // Bytes the program wrote last may still be in the terminal's buffer: count them too.
    device_->WaitForAllWritten(kLastBytesLimit);
    Say(QStringLiteral("Demo printer received %1 firmware bytes, SHA-256 %2")
            .arg(printer_.FirmwareByteCount())
            .arg(QLatin1String(printer_.FirmwareSha256().toHex())));
}

void DemoPrinter::Say(const QString& line) const {
    if (!quiet_)
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

QString DemoPrinter::TreeFolder() const {
    return QFileInfo(tree_.SysfsRoot()).path();
}

bool DemoPrinter::Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !stop_.wait_for(lock, pause, [this] { return stopping_; });
}

void DemoPrinter::WatchForUpgrades() {
    quint64 bytesLookedAt = 0;
    qint64 firmwareSeen = 0;
    while (Pause(kWatchInterval)) {
        const quint64 bytesIn = activity_->BytesIn();
        if (bytesIn == bytesLookedAt ||
            Clock::now() - activity_->LastBytesAt() < kQuietAfterUpgrade)
            continue;
        bytesLookedAt = bytesIn;
        // The link is quiet, so bytes still held back as a possible request start are firmware.
        const qint64 firmware = printer_.FirmwareByteCount();
        if (firmware == firmwareSeen)
            continue;  // only requests came: no upgrade
        firmwareSeen = firmware;
        Restart();
    }
}

void DemoPrinter::Restart() {
    const QString target = QFileInfo(tree_.NodePath(identity_.number)).symLinkTarget();
    const QByteArray productId = identity_.productId;
    const QList<QByteArray> plays = qgetenv(kDemoRebootVariable).split(',');
    for (qsizetype i = 0; i < plays.size(); ++i) {
        // Back with firmware it has yet to write or start: it restarts again a moment later.
        if (i > 0 && !Pause(kUpBeforeRestartingAgain))
            return;
        const RestartPlay play = RestartPlayOf(plays[i]);
        Say(QStringLiteral("Demo printer: restarting after the upgrade"));
        tree_.RemoveNode(identity_.number);
        if (play == RestartPlay::Never || target.isEmpty() || !Pause(kRestartTime))
            return;

        QByteArray version = printer_.OidValue(kOidFirmwareVersion);
        identity_.productId = play == RestartPlay::BootLoader ? kBootLoaderProductId : productId;
        if (play == RestartPlay::NewVersion) {
            version = NewerFirmwareVersion(version);
            printer_.SetOidValue(kOidFirmwareVersion, version);
        }
        // Back on the bus: the same link, found anew by discovery with what the device now
        // reports.
        try {
            tree_.AddPrinter(identity_, target);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "Demo printer: cannot come back: %s\n", failure.what());
            return;
        }
        Say(play == RestartPlay::BootLoader
                ? QStringLiteral("Demo printer: back in boot-loader mode")
                : QStringLiteral("Demo printer: back with firmware %1")
                      .arg(QLatin1String(version)));
    }
}

QByteArray NewerFirmwareVersion(const QByteArray& version) {
    qsizetype end = version.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(version[end - 1]))) --end;
    qsizetype start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(version[start - 1]))) --start;
    if (start == end)
        return version + ".1";
    const QByteArray digits = version.mid(start, end - start);
    QByteArray bumped = QByteArray::number(digits.toULongLong() + 1);
    // Keep the width of a number written with leading zeros ("009" becomes "010").
    if (bumped.size() < digits.size())
        bumped = QByteArray(digits.size() - bumped.size(), '0') + bumped;
    return version.left(start) + bumped + version.mid(end);
}
