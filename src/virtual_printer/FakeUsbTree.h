#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "usb/UsbIds.h"

// What a fake USB printer shows in sysfs.
struct FakeUsbPrinter {
    int number = 0;  // the N of lpN
    QByteArray vendorId = kVendorId;
    QByteArray productId = "4a10";
    QByteArray serial = "VP000001";
    QByteArray manufacturer = "Vidave";
    // The USB product text; none at all when empty.
    std::optional<QByteArray> product = QByteArray("Virtual Laser Printer");
    // The product attribute is there but reading it fails.
    bool productUnreadable = false;
    QByteArray interfaceClass = "07";  // 07 is the printer class
};

// The printer interface of a printer plugged in without a printer node.
enum class FakeInterface {
    Free,          // bound to no driver; the USB device node is there (an empty file)
    NoUsbNode,     // bound to no driver, and no USB device node either
    HeldByLibusb,  // bound to usbfs: a program holds it through libusb
    OtherClass,    // not a printer interface at all (the device is no printer)
};

// A sysfs tree and a device tree in a temporary folder, laid out as the kernel's printer driver
// lays them out: class/usbmisc/lpN -> the entry under the USB interface, its `device` link to
// the interface, the USB device above it, and <dev>/usb/lpN as the node to open. Every USB
// device and interface is also listed in bus/usb/devices, with the interface's driver link.
class FakeUsbTree {
public:
    FakeUsbTree();
    // In a folder made from `folderTemplate` (its last "XXXXXX" made unique), as QTemporaryDir.
    explicit FakeUsbTree(const QString& folderTemplate);
    FakeUsbTree(const FakeUsbTree&) = delete;
    FakeUsbTree& operator=(const FakeUsbTree&) = delete;

    bool IsValid() const { return folder_.isValid(); }
    QString SysfsRoot() const { return folder_.path() + "/sys"; }
    QString DevRoot() const { return folder_.path() + "/dev"; }

    // Adds a printer interface. Its node is a symbolic link to `nodeTarget` (a pseudo-terminal's
    // slave), or an empty regular file when no target is given. Returns the node's path.
    QString AddPrinter(const FakeUsbPrinter& printer, const QString& nodeTarget = {});
    // Adds a USB device with one interface and no printer node; returns the path discovery
    // gives for it ("usb:1-N#vid_...&pid_..."). The printer's `number` is not used.
    QByteArray AddDeviceWithoutNode(const FakeUsbPrinter& printer, FakeInterface interface);
    // Adds another kind of USB device under class/usbmisc (e.g. "hiddev0").
    void AddOtherDevice(const QString& name);
    // The printer's node disappears, as when it is unplugged.
    void RemoveNode(int number);

    // The path discovery gives for a printer of this tree.
    QByteArray DevicePath(const FakeUsbPrinter& printer) const;
    QString NodePath(int number) const;

private:
    void MakeRoots();
    // The USB device on the next port with its attributes, its interface 1.0 (listed in
    // bus/usb/devices, bound to `driver` unless empty) and, when asked, its USB device node;
    // returns the port name ("1-N").
    QString AddUsbDevice(const FakeUsbPrinter& printer, const QByteArray& interfaceClass,
                         const QString& driver, bool withUsbNode);

    QTemporaryDir folder_;
    int nextPort_ = 1;
};

// Points the program's own discovery (KORVEX_SYSFS_ROOT, KORVEX_DEV_ROOT) at a fake tree while
// it lives, and restores the previous settings afterwards.
class DiscoveryRoots {
public:
    explicit DiscoveryRoots(const FakeUsbTree& tree);
    DiscoveryRoots(const QString& sysfsRoot, const QString& devRoot);
    ~DiscoveryRoots();
    DiscoveryRoots(const DiscoveryRoots&) = delete;
    DiscoveryRoots& operator=(const DiscoveryRoots&) = delete;

private:
    std::optional<QByteArray> oldSysfs_;
    std::optional<QByteArray> oldDev_;
};
