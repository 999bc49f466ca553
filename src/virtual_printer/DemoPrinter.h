#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "virtual_printer/FakeUsbTree.h"

// A healthy printer inside the program, so a technician can try every command without
// hardware: the virtual printer on a pseudo-terminal, in a temporary device tree that the
// program's own discovery is pointed at while this object lives. The tree is removed when it
// goes; a termination signal ends the run the orderly way, so that this still happens.
// The console (stderr) is told where the tree is, how a restart goes and, at the end, what the
// printer took as firmware, so a run can be checked against the image that was sent; a quiet
// demo printer says only that it could not come back after a restart.
//
// Like a real printer it restarts after an upgrade: once firmware bytes have come and the link
// has then been quiet for a second, it leaves the bus (its node disappears) for about two
// seconds and comes back with a newer firmware version. KORVEX_DEMO_REBOOT (core/Environment.h)
// makes it stay away, or come back with the old version or in boot-loader mode, or restart
// again after such a return, as printers that write their flash from the boot loader do.
//
// KORVEX_DEMO_PRINTERS makes it several such printers in the one tree, each with its own
// identity, node and restart; their lines then say which ("Demo printer 2: ..."), counted from
// 1 in discovery order.
//
// KORVEX_DEMO_STATE names a file that keeps the printers' firmware versions between runs of the
// program: they start with the versions it holds for their serial numbers, and each writes its
// new one there as it comes back from a restart. A file that cannot be read gives them their own
// versions, is said so in one line on stderr, and is left as it is.
class DemoPrinter {
public:
    // `quiet` for a program asked to say nothing but its errors (korvex-firmware -q).
    explicit DemoPrinter(bool quiet = false);
    ~DemoPrinter();
    DemoPrinter(const DemoPrinter&) = delete;
    DemoPrinter& operator=(const DemoPrinter&) = delete;

    // Empty when the printer is up; otherwise why it could not be set up.
    QString Error() const { return error_; }
    // The temporary folder that holds the fake sysfs and device trees.
    QString TreeFolder() const;

private:
    class HostActivity;
    struct Printer;

    // Sets up printer `index` of `count` on its node; false with error_ set when it cannot be.
    bool AddPrinter(int index, int count);
    // A printer's restart watch, on a thread of its own: waits for an upgrade's end and plays
    // the restart.
    void WatchForUpgrades(Printer& printer);
    void Restart(Printer& printer);
    // Sleeps, or returns false at once when the printer is being taken down.
    bool Pause(std::chrono::milliseconds pause);
    // One of the printer's own lines on stderr, unless it is quiet.
    void Say(const QString& line) const;
    // Reads the file KORVEX_DEMO_STATE names into state_, when it is set.
    void LoadState();
    // Writes `version` for the printer's serial number into the state file, when there is one.
    void KeepVersion(const Printer& printer, const QByteArray& version);

    FakeUsbTree tree_;
    std::vector<std::unique_ptr<Printer>> printers_;
    // Held while a printer comes back on the bus, which takes the tree's next USB port.
    std::mutex treeMutex_;
    std::unique_ptr<DiscoveryRoots> roots_;
    QString error_;
    const bool quiet_;

    // The state file, or empty when the versions are not kept; what it holds, printers of other
    // runs included. Printers coming back at once write it one after the other.
    QString stateFile_;
    QJsonObject state_;
    std::mutex stateMutex_;

    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
};

// The firmware version a printer reports after an upgrade to the next build: the last number one
// higher ("V2.0.17" becomes "V2.0.18", "009" becomes "010"); ".1" added to a version without one.
QByteArray NewerFirmwareVersion(const QByteArray& version);
