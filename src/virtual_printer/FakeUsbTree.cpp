/*
 * Builds a folder that looks like the parts of sysfs and /dev where a USB printer shows up, and
 * points discovery at it through two environment variables. Adding a device creates its folder and
 * attribute files under devices/usb1 first, then the links that list it by bus or by class, then
 * any usb/lp node. Devices draw their port from one shared counter, so a port is not used twice in
 * a tree. A file, folder or link that cannot be made throws std::runtime_error, which may leave a
 * device half built. The DiscoveryRoots part holds the variables for its lifetime and puts the
 * earlier values back.
 */
#include "virtual_printer/FakeUsbTree.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "core/Environment.h"

namespace {

void MakeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create " + path.toStdString());
}

// The newline is added as sysfs does and counted in the check: "07" must write 3 bytes. An empty
// value still leaves a file holding one newline.
void WriteAttribute(const QString& path, const QByteArray& value) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(value + '\n') != value.size() + 1) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// QFile::link fails when the name is taken, so an old link goes first; this lets a printer be
// added again under the same number. A relative target is stored as given and resolves from the
// link's own folder.
void MakeLink(const QString& target, const QString& link) {
    QFile::remove(link);
    if (!QFile::link(target, link))
        throw std::runtime_error("cannot link " + link.toStdString());
}

// Keeps a variable that is unset apart from one set to an empty value, so that Restore can bring
// back either state.
std::optional<QByteArray> Environment(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void Restore(const char* name, const std::optional<QByteArray>& value) {
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

}  // namespace

FakeUsbTree::FakeUsbTree() {
    MakeRoots();
}

FakeUsbTree::FakeUsbTree(const QString& folderTemplate) : folder_(folderTemplate) {
    MakeRoots();
}

void FakeUsbTree::MakeRoots() {
    // Without a temporary folder the constructor still returns normally, with no roots made; a
    // failure in MakeFolder throws instead.
    if (!folder_.isValid())
        return;
    MakeFolder(SysfsRoot() + "/class/usbmisc");
    MakeFolder(DevRoot() + "/usb");
}

QString FakeUsbTree::NodePath(int number) const {
    return DevRoot() + QStringLiteral("/usb/lp%1").arg(number);
}

// The node's path followed by the ids in lower case: number 0 with ids "12AB" and "00CD" ends in
// "/usb/lp0#vid_12ab&pid_00cd".
QByteArray FakeUsbTree::DevicePath(const FakeUsbPrinter& printer) const {
    return QFile::encodeName(NodePath(printer.number)) + "#vid_" + printer.vendorId.toLower() +
           "&pid_" + printer.productId.toLower();
}

QString FakeUsbTree::AddUsbDevice(const FakeUsbPrinter& printer, const QByteArray& interfaceClass,
                                  const QString& driver, bool withUsbNode) {
    // Each device hangs on a port of its own under one root hub (device 1), as on a real bus.
    const int portNumber = nextPort_++;
    // Port 3 gives "1-3", interface folder "1-3:1.0", device number 4 and USB node "001/004".
    const QString port = QStringLiteral("1-%1").arg(portNumber);
    const QString deviceDir = SysfsRoot() + "/devices/usb1/" + port;
    const QString interfaceDir = deviceDir + "/" + port + ":1.0";
    MakeFolder(interfaceDir);
    MakeFolder(SysfsRoot() + "/bus/usb/devices");

    // Bus 1, whose root hub is device 1.
    const int deviceNumber = portNumber + 1;
    WriteAttribute(deviceDir + "/busnum", "1");
    WriteAttribute(deviceDir + "/devnum", QByteArray::number(deviceNumber));
    if (withUsbNode) {
        // Its USB device node, which libusb opens: an empty file, no USB device.
        MakeFolder(DevRoot() + "/bus/usb/001");
        WriteAttribute(
            DevRoot() +
                QStringLiteral("/bus/usb/001/%1").arg(deviceNumber, 3, 10, QLatin1Char('0')),
            {});
    }
    WriteAttribute(deviceDir + "/idVendor", printer.vendorId);
    WriteAttribute(deviceDir + "/idProduct", printer.productId);
    WriteAttribute(deviceDir + "/serial", printer.serial);
    WriteAttribute(deviceDir + "/manufacturer", printer.manufacturer);
    if (printer.productUnreadable) {
        // A folder where a text belongs: it exists, and reading it fails even for root.
        MakeFolder(deviceDir + "/product");
    } else if (printer.product) {
        // A product that is not set gets no file at all, which differs from one that exists but
        // cannot be read.
        WriteAttribute(deviceDir + "/product", *printer.product);
    }
    WriteAttribute(interfaceDir + "/bInterfaceClass", interfaceClass);
    WriteAttribute(interfaceDir + "/bInterfaceSubClass", "01");
    WriteAttribute(interfaceDir + "/bInterfaceProtocol", "02");
    // An empty driver name leaves out the link, as for an interface no driver is bound to.
    if (!driver.isEmpty()) {
        MakeFolder(SysfsRoot() + "/bus/usb/drivers/" + driver);
        // Four levels up from devices/usb1/1-3/1-3:1.0 is the sysfs root; the links in
        // bus/usb/devices need three.
        MakeLink("../../../../bus/usb/drivers/" + driver, interfaceDir + "/driver");
    }
    MakeLink("../../../devices/usb1/" + port, SysfsRoot() + "/bus/usb/devices/" + port);
    MakeLink("../../../devices/usb1/" + port + "/" + port + ":1.0",
             SysfsRoot() + "/bus/usb/devices/" + port + ":1.0");
    return port;
}

QString FakeUsbTree::AddPrinter(const FakeUsbPrinter& printer, const QString& nodeTarget) {
    const QString port =
        AddUsbDevice(printer, printer.interfaceClass, QStringLiteral("usblp"), true);
    const QString interfaceDir = SysfsRoot() + "/devices/usb1/" + port + "/" + port + ":1.0";
    const QString name = QStringLiteral("lp%1").arg(printer.number);
    const QString entryDir = interfaceDir + "/usbmisc/" + name;
    MakeFolder(entryDir);

    WriteAttribute(entryDir + "/dev", QByteArray("180:") + QByteArray::number(printer.number));
    WriteAttribute(entryDir + "/uevent", "MAJOR=180\nMINOR=" + QByteArray::number(printer.number) +
                                             "\nDEVNAME=usb/" + name.toLatin1());
    MakeLink("../..", entryDir + "/device");
    MakeLink("../../devices/usb1/" + port + "/" + port + ":1.0/usbmisc/" + name,
             SysfsRoot() + "/class/usbmisc/" + name);

    // The node comes last, so whoever sees it appear finds the sysfs entries already in place.
    const QString node = NodePath(printer.number);
    if (nodeTarget.isEmpty()) {
        WriteAttribute(node, {});
    } else {
        MakeLink(nodeTarget, node);
    }
    return node;
}

// The interface kind changes one thing at a time: the class, the bound driver or the USB node.
// With no lp node to name, the returned path is built on the port, as in
// "usb:1-3#vid_12ab&pid_00cd".
QByteArray FakeUsbTree::AddDeviceWithoutNode(const FakeUsbPrinter& printer,
                                             FakeInterface interface) {
    const QString port =
        AddUsbDevice(printer, interface == FakeInterface::OtherClass ? "ff" : "07",
                     interface == FakeInterface::HeldByLibusb ? QStringLiteral("usbfs") : QString(),
                     interface != FakeInterface::NoUsbNode);
    return "usb:" + QFile::encodeName(port) + "#vid_" + printer.vendorId.toLower() + "&pid_" +
           printer.productId.toLower();
}

// Gives discovery a usbmisc entry that is no printer: its interface class is 03, and it has no id
// files and no link in bus/usb/devices.
void FakeUsbTree::AddOtherDevice(const QString& name) {
    const QString port = QStringLiteral("1-%1").arg(nextPort_++);
    const QString interfaceDir = SysfsRoot() + "/devices/usb1/" + port + "/" + port + ":1.0";
    const QString entryDir = interfaceDir + "/usbmisc/" + name;
    MakeFolder(entryDir);
    WriteAttribute(interfaceDir + "/bInterfaceClass", "03");
    WriteAttribute(entryDir + "/uevent", "DEVNAME=usb/" + name.toLatin1());
    MakeLink("../..", entryDir + "/device");
    MakeLink("../../devices/usb1/" + port + "/" + port + ":1.0/usbmisc/" + name,
             SysfsRoot() + "/class/usbmisc/" + name);
    WriteAttribute(DevRoot() + "/usb/" + name, {});
}

// The sysfs entries and the class link stay behind. Adding the same number again takes a new port
// and turns the class link to it.
void FakeUsbTree::RemoveNode(int number) {
    QFile::remove(NodePath(number));
}

DiscoveryRoots::DiscoveryRoots(const FakeUsbTree& tree)
    : DiscoveryRoots(tree.SysfsRoot(), tree.DevRoot()) {}

// The old values are read in the initialiser list, before the body overwrites them. The variables
// belong to the whole process, so nested objects must end in reverse order for the first values to
// return.
DiscoveryRoots::DiscoveryRoots(const QString& sysfsRoot, const QString& devRoot)
    : oldSysfs_(Environment(kSysfsRootVariable)), oldDev_(Environment(kDevRootVariable)) {
    qputenv(kSysfsRootVariable, QFile::encodeName(sysfsRoot));
    qputenv(kDevRootVariable, QFile::encodeName(devRoot));
}

DiscoveryRoots::~DiscoveryRoots() {
    Restore(kSysfsRootVariable, oldSysfs_);
    Restore(kDevRootVariable, oldDev_);
}
