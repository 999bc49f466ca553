#include "virtual_printer/DemoPrinter.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "acl/OidValues.h"
#include "core/Environment.h"
#include "core/Errors.h"
#include "core/FileSave.h"
#include "core/RegularFile.h"
#include "usb/UsbIds.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/VirtualUsbPrinter.h"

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

constexpr int kMostDemoPrinters = 8;
// A state file holds a few versions: anything larger is no such file.
constexpr qsizetype kMostStateBytes = 64 * 1024;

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

// How many printers KORVEX_DEMO_PRINTERS asks for; 0 when it is no number from 1 to 8.
int DemoPrinterCount() {
    const QByteArray value = qgetenv(kDemoPrintersVariable);
    if (value.isEmpty())
        return 1;
    bool ok = false;
    const int count = value.toInt(&ok);
    return ok && count >= 1 && count <= kMostDemoPrinters ? count : 0;
}

// The demo's printers are of one series: printer `index` has the first's serial number and MAC
// address counted up by `index` (the third of "VKX2500123" and "...:4E:5F" is "VKX2500125" and
// "...:4E:61").
QByteArray SerialInSeries(const QByteArray& first, int index) {
    qsizetype start = first.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(first[start - 1]))) --start;
    const QByteArray digits = first.mid(start);
    return first.left(start) + QByteArray::number(digits.toULongLong() + quint64(index))
                                   .rightJustified(digits.size(), '0');
}

QByteArray MacInSeries(const QByteArray& first, int index) {
    const int last = (first.right(2).toInt(nullptr, 16) + index) & 0xFF;
    return first.chopped(2) + QByteArray::number(last, 16).toUpper().rightJustified(2, '0');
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

// One printer of the demo: its protocol side, the link on its node and its restart watch.
struct DemoPrinter::Printer {
    explicit Printer(QString name) : name(std::move(name)) {}

    // How its lines begin: "Demo printer", or "Demo printer 2" when there are several.
    const QString name;
    FakeUsbPrinter identity;
    AclPrinter printer;
    HostActivity activity{printer};
    std::unique_ptr<VirtualUsbPrinter> device;
    std::thread watch;
};

namespace {

// The demo's tree: a short folder without blanks in the user's runtime folder (the temporary
// folder without one), since its path stands in every line the technician reads.
QString TreeFolderTemplate() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base =
        QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return base + QStringLiteral("/korvex-demo-XXXXXX");
}

}  // namespace

DemoPrinter::DemoPrinter(bool quiet) : tree_(TreeFolderTemplate()), quiet_(quiet) {
    const int count = DemoPrinterCount();
    if (count == 0) {
        error_ = QStringLiteral("%1 must be a number of printers from 1 to %2, not \"%3\"")
                     .arg(QLatin1String(kDemoPrintersVariable))
                     .arg(kMostDemoPrinters)
                     .arg(QString::fromLocal8Bit(qgetenv(kDemoPrintersVariable)));
        return;
    }
    if (!tree_.IsValid()) {
        error_ = QStringLiteral("cannot create a temporary folder for the demo printer");
        return;
    }
    LoadState();
    for (int index = 0; index < count; ++index) {
        if (!AddPrinter(index, count))
            return;
    }
    roots_ = std::make_unique<DiscoveryRoots>(tree_);
    Say(QStringLiteral("Demo printer: device tree in %1").arg(TreeFolder()));
    for (const auto& printer : printers_)
        printer->watch = std::thread([this, &printer = *printer] { WatchForUpgrades(printer); });
}

bool DemoPrinter::AddPrinter(int index, int count) {
    auto& printer = *printers_.emplace_back(
        std::make_unique<Printer>(count == 1 ? QStringLiteral("Demo printer")
                                             : QStringLiteral("Demo printer %1").arg(index + 1)));
    if (index > 0) {
        printer.printer.SetOidValue(
            kOidSerialNumber, SerialInSeries(printer.printer.OidValue(kOidSerialNumber), index));
        printer.printer.SetOidValue(kOidMacAddress,
                                    MacInSeries(printer.printer.OidValue(kOidMacAddress), index));
    }
    // The USB serial number is the one in the identity, as a technician reads it off the
    // printer: either chooses the demo printer with --printer.
    printer.identity.number = index;
    printer.identity.serial = printer.printer.OidValue(kOidSerialNumber);
    if (const QJsonValue kept = state_.value(QString::fromLatin1(printer.identity.serial));
        kept.isString())
        printer.printer.SetOidValue(kOidFirmwareVersion, kept.toString().toUtf8());
    try {
        printer.device =
            std::make_unique<VirtualUsbPrinter>(tree_, printer.identity, printer.activity);
    } catch (const std::exception& failure) {
        error_ = QString::fromLocal8Bit(failure.what());
        return false;
    }
    error_ = printer.device->Error();
    return error_.isEmpty();
}

DemoPrinter::~DemoPrinter() {
    if (!error_.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    for (const auto& printer : printers_) printer->watch.join();
    // Bytes the program wrote last may still be in the terminals' buffers: count them too. The
    // printers read at the same time, so one limit covers them all.
    const Clock::time_point end = Clock::now() + kLastBytesLimit;
    for (const auto& printer : printers_) {
        printer->device->WaitForAllWritten(
            std::max(std::chrono::milliseconds(0),
                     std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())));
        // Said only of an upgrade: a run that sent no firmware has nothing to check.
        if (printer->printer.FirmwareByteCount() == 0)
            continue;
        Say(QStringLiteral("%1 received %2 firmware bytes, SHA-256 %3")
                .arg(printer->name)
                .arg(printer->printer.FirmwareByteCount())
                .arg(QLatin1String(printer->printer.FirmwareSha256().toHex())));
    }
}

void DemoPrinter::Say(const QString& line) const {
    if (!quiet_)
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

void DemoPrinter::LoadState() {
    const QString fileName = qEnvironmentVariable(kDemoStateVariable);
    if (fileName.isEmpty())
        return;
    struct stat info {};
    const bool there = ::lstat(QFile::encodeName(fileName).constData(), &info) == 0;
    if (!there && errno == ENOENT) {
        stateFile_ = fileName;  // none yet: the first restart makes it
        return;
    }
    // The name is looked at without following a link; ReadRegularFile refuses the rest.
    QString reason =
        there ? NoRegularFileReason(info.st_mode) : QString::fromLocal8Bit(std::strerror(errno));
    std::optional<QByteArray> bytes;
    if (reason.isEmpty())
        bytes = ReadRegularFile(fileName, kMostStateBytes, reason);
    QJsonObject state;
    if (bytes) {
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        state = document.object();
        const bool versions =
            document.isObject() && std::all_of(state.begin(), state.end(),
                                               [](const QJsonValue& v) { return v.isString(); });
        if (!versions)
            reason = QStringLiteral("it is no JSON object of serial numbers and firmware versions");
    }
    if (!reason.isEmpty()) {
        std::fprintf(stderr,
                     "%s: cannot read \"%s\": %s; the demo printers start with their own firmware "
                     "versions and leave the file as it is\n",
                     kDemoStateVariable, qPrintable(fileName), qPrintable(reason));
        return;
    }
    stateFile_ = fileName;
    state_ = state;
}

void DemoPrinter::KeepVersion(const Printer& printer, const QByteArray& version) {
    if (stateFile_.isEmpty())
        return;
    std::lock_guard lock(stateMutex_);
    state_[QString::fromLatin1(printer.identity.serial)] = QString::fromUtf8(version);
    try {
        SaveFileNotThroughLink(stateFile_, QJsonDocument(state_).toJson());
    } catch (const CommandError& failure) {
        std::fprintf(stderr, "%s: %s: %s\n", qPrintable(printer.name), kDemoStateVariable,
                     qPrintable(failure.Text()));
    }
}

QString DemoPrinter::TreeFolder() const {
    return QFileInfo(tree_.SysfsRoot()).path();
}

bool DemoPrinter::Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !stop_.wait_for(lock, pause, [this] { return stopping_; });
}

void DemoPrinter::WatchForUpgrades(Printer& printer) {
    quint64 bytesLookedAt = 0;
    qint64 firmwareSeen = 0;
    while (Pause(kWatchInterval)) {
        const quint64 bytesIn = printer.activity.BytesIn();
        if (bytesIn == bytesLookedAt ||
            Clock::now() - printer.activity.LastBytesAt() < kQuietAfterUpgrade)
            continue;
        bytesLookedAt = bytesIn;
        // The link is quiet, so bytes still held back as a possible request start are firmware.
        const qint64 firmware = printer.printer.FirmwareByteCount();
        if (firmware == firmwareSeen)
            continue;  // only requests came: no upgrade
        firmwareSeen = firmware;
        Restart(printer);
    }
}

void DemoPrinter::Restart(Printer& printer) {
    FakeUsbPrinter& identity = printer.identity;
    const QString target = QFileInfo(tree_.NodePath(identity.number)).symLinkTarget();
    const QByteArray productId = identity.productId;
    const QList<QByteArray> plays = qgetenv(kDemoRebootVariable).split(',');
    for (qsizetype i = 0; i < plays.size(); ++i) {
        // Back with firmware it has yet to write or start: it restarts again a moment later.
        if (i > 0 && !Pause(kUpBeforeRestartingAgain))
            return;
        const RestartPlay play = RestartPlayOf(plays[i]);
        Say(QStringLiteral("%1: restarting after the upgrade").arg(printer.name));
        tree_.RemoveNode(identity.number);
        if (play == RestartPlay::Never || target.isEmpty() || !Pause(kRestartTime))
            return;

        QByteArray version = printer.printer.OidValue(kOidFirmwareVersion);
        identity.productId = play == RestartPlay::BootLoader ? kBootLoaderProductId : productId;
        if (play == RestartPlay::NewVersion) {
            version = NewerFirmwareVersion(version);
            printer.printer.SetOidValue(kOidFirmwareVersion, version);
        }
        // Kept before it is back, so that whoever sees it back finds the file up to date.
        KeepVersion(printer, version);
        // Back on the bus: the same link, found anew by discovery with what the device now
        // reports. Another printer may come back at the same moment: one plugs in at a time.
        try {
            std::lock_guard lock(treeMutex_);
            tree_.AddPrinter(identity, target);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s: cannot come back: %s\n", qPrintable(printer.name),
                         failure.what());
            return;
        }
        Say(play == RestartPlay::BootLoader
                ? QStringLiteral("%1: back in boot-loader mode").arg(printer.name)
                : QStringLiteral("%1: back with firmware %2")
                      .arg(printer.name, QLatin1String(version)));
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
