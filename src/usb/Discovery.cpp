#include "usb/Discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/Environment.h"
#include "core/Errors.h"
#include "usb/PrinterAccess.h"
#include "usb/SmallFile.h"
#include "usb/UsbIds.h"

// On Linux every USB printer-class interface bound to the kernel's printer driver shows up as
// class/usbmisc/lpN in sysfs, with its character device at <dev>/usb/lpN. The path we hand to
// the connection is the node followed by '#' and the device's USB ids:
//     /dev/usb/lp0#vid_232b&pid_4a10
// so that the vendor and boot-loader checks search it unchanged, and OpenMachineDevice opens the
// part before the '#'.
//
// A printer of ours can be plugged in without a node: a program may hold its printer interface
// through libusb (the interface's driver is then "usbfs"), or the printer driver is not loaded.
// Such a printer is found among the USB devices (bus/usb/devices: "1-4" a device, "1-4:1.0" one
// of its interfaces) and gets a path of the same shape, usb:1-4#vid_232b&pid_4a10. When its
// printer interface is free, the connection reaches it through libusb by its USB device node
// (<dev>/bus/usb/BBB/DDD); otherwise the connection says what stands in the way.

namespace {

QString RootFromEnvironment(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

enum class AttributeState { Missing, Unreadable, Read };

struct Attribute {
    AttributeState state = AttributeState::Missing;
    QByteArray text;  // without the line end sysfs adds
};

// Reads a small sysfs attribute. "Missing" and "unreadable" are told apart because the
// printer's description entry shows the difference.
Attribute ReadAttribute(const QString& path) {
    Attribute result;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0)
        return result;
    result.state = AttributeState::Unreadable;
    // Attributes are small: a runaway file is not read past 64 KiB.
    std::optional<QByteArray> read = ReadSmallFile(native, 64 * 1024);
    if (!read)
        return result;
    QByteArray text = std::move(*read);
    while (text.endsWith('\n')) text.chop(1);
    result.state = AttributeState::Read;
    result.text = text;
    return result;
}

// The number N of an entry named lpN, or nothing for any other kind of device (hiddevN, ...).
std::optional<unsigned> PrinterNumber(const char* name) {
    if (std::strncmp(name, "lp", 2) != 0 || name[2] == '\0')
        return std::nullopt;
    unsigned number = 0;
    for (const char* c = name + 2; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || number > 100000)
            return std::nullopt;
        number = number * 10 + unsigned(*c - '0');
    }
    return number;
}

bool IsHexId(const QByteArray& id) {
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The device node named by DEVNAME in the entry's uevent; the kernel's usual name otherwise.
QString NodeOf(const QString& entryDir, const QString& entryName, const QString& devRoot) {
    QByteArray devName = "usb/" + entryName.toLatin1();
    const Attribute uevent = ReadAttribute(entryDir + "/uevent");
    for (const QByteArray& line : uevent.text.split('\n')) {
        if (line.startsWith("DEVNAME=") && line.size() > 8)
            devName = line.mid(8);
    }
    return devRoot + u'/' + QFile::decodeName(devName);
}

void DescribeDevice(const QString& deviceDir, UsbPrinterInfo& found);

// One lpN entry: a printer interface with a node we could open, or nothing.
std::optional<UsbPrinterInfo> ExaminePrinterEntry(const QString& entryDir, const QString& entryName,
                                                  const QString& devRoot) {
    // device is the USB interface; only the printer class (07) is a printer, whatever the
    // driver's naming suggests.
    const QString interfaceDir = QFileInfo(entryDir + "/device").canonicalFilePath();
    if (interfaceDir.isEmpty())
        return std::nullopt;
    if (ReadAttribute(interfaceDir + "/bInterfaceClass").text.trimmed() != "07")
        return std::nullopt;

    const QString node = NodeOf(entryDir, entryName, devRoot);
    if (!QFileInfo::exists(node))
        return std::nullopt;  // gone, or a dangling link

    // The interface's parent is the USB device with the ids and the strings. The kernel always
    // writes the ids in lower case; lower-casing keeps the vendor check right if one did not.
    const QString deviceDir = QFileInfo(interfaceDir).absolutePath();
    const QByteArray vendor = ReadAttribute(deviceDir + "/idVendor").text.trimmed().toLower();
    const QByteArray product = ReadAttribute(deviceDir + "/idProduct").text.trimmed().toLower();
    // Without its ids the device cannot be checked against the accepted vendors.
    if (!IsHexId(vendor) || !IsHexId(product))
        return std::nullopt;

    UsbPrinterInfo found;
    found.node = QFile::encodeName(node);
    found.path = found.node + "#vid_" + vendor + "&pid_" + product;
    found.vendorId = vendor;
    found.productId = product;
    DescribeDevice(deviceDir, found);
    return found;
}

// The serial number, product text and description entry from the USB device's attributes.
void DescribeDevice(const QString& deviceDir, UsbPrinterInfo& found) {
    found.serial = ReadAttribute(deviceDir + "/serial").text.trimmed();

    const Attribute productText = ReadAttribute(deviceDir + "/product");
    switch (productText.state) {
        case AttributeState::Missing:
            found.description = "... ";
            break;
        case AttributeState::Unreadable:
            found.description = "--- ";
            break;
        case AttributeState::Read:
            found.description = "+++ " + productText.text;
            found.product = productText.text;
            break;
    }
    found.description += "*** ";
}

// The names in a folder; nothing when it does not exist. Throws when it cannot be listed.
std::optional<QList<QString>> FolderEntries(const QString& folder) {
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw CommandError(QStringLiteral("Cannot list the USB devices in %1: %2")
                               .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    QList<QString> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.append(QFile::decodeName(entry->d_name));
    }
    const int listError = errno;
    closedir(dir);
    if (listError != 0) {
        throw CommandError(QStringLiteral("Cannot list the USB devices in %1: %2")
                               .arg(folder, QString::fromLocal8Bit(std::strerror(listError))));
    }
    return names;
}

// The name of the driver bound to a USB interface; empty when none is.
QString DriverOf(const QString& interfaceDir) {
    const QString driver = QFileInfo(interfaceDir + "/driver").canonicalFilePath();
    return driver.isEmpty() ? QString() : QFileInfo(driver).fileName();
}

bool IsPrinterInterface(const QString& interfaceDir) {
    const auto value = [&](const char* name) {
        return ReadAttribute(interfaceDir + u'/' + QLatin1StringView(name)).text.trimmed();
    };
    const QByteArray protocol = value("bInterfaceProtocol");
    // Unidirectional (01) and bidirectional (02); the IPP-over-USB interface (04) is not one.
    return value("bInterfaceClass") == "07" && value("bInterfaceSubClass") == "01" &&
           (protocol == "01" || protocol == "02");
}

// The usbfs node of a USB device: <dev>/bus/usb/BBB/DDD.
QString UsbDeviceNode(const QString& deviceDir, const QString& devRoot) {
    bool busOk = false;
    bool deviceOk = false;
    const int bus = ReadAttribute(deviceDir + "/busnum").text.trimmed().toInt(&busOk);
    const int device = ReadAttribute(deviceDir + "/devnum").text.trimmed().toInt(&deviceOk);
    if (!busOk || !deviceOk)
        return {};
    return devRoot + QStringLiteral("/bus/usb/%1/%2")
                         .arg(bus, 3, 10, QLatin1Char('0'))
                         .arg(device, 3, 10, QLatin1Char('0'));
}

// One entry of bus/usb/devices: a printer of our vendors whose printer interface has no node,
// or nothing. `names` are all the entries, so that the device's interfaces can be found.
std::optional<NodelessPrinter> ExamineUsbDevice(const QString& devicesDir, const QString& name,
                                                const QList<QString>& names,
                                                const QString& devRoot) {
    if (name.contains(u':'))
        return std::nullopt;  // an interface, not a device
    const QString deviceDir = QFileInfo(devicesDir + u'/' + name).canonicalFilePath();
    if (deviceDir.isEmpty())
        return std::nullopt;
    const QByteArray vendor = ReadAttribute(deviceDir + "/idVendor").text.trimmed().toLower();
    const QByteArray product = ReadAttribute(deviceDir + "/idProduct").text.trimmed().toLower();
    if (!IsHexId(vendor) || !IsHexId(product))
        return std::nullopt;
    const QByteArray path =
        kUsbDevicePathPrefix + QFile::encodeName(name) + "#vid_" + vendor + "&pid_" + product;
    if (!IsAcceptedVendorPath(path))
        return std::nullopt;

    std::optional<QString> driver;
    QList<QString> interfaces;
    for (const QString& entry : names) {
        if (entry.startsWith(name + u':'))
            interfaces.append(entry);
    }
    std::sort(interfaces.begin(), interfaces.end());
    for (const QString& interface : interfaces) {
        const QString interfaceDir = devicesDir + u'/' + interface;
        if (!IsPrinterInterface(interfaceDir))
            continue;
        const QString bound = DriverOf(interfaceDir);
        if (bound == QLatin1StringView("usblp"))
            return std::nullopt;  // it has a node (or had one just now): listed with the nodes
        if (!driver)
            driver = bound;
    }
    if (!driver)
        return std::nullopt;  // no printer interface

    NodelessPrinter found;
    found.info.node = kUsbDevicePathPrefix + QFile::encodeName(name);
    found.info.path = path;
    found.info.vendorId = vendor;
    found.info.productId = product;
    DescribeDevice(deviceDir, found.info);
    found.driver = *driver;
    found.usbNode = UsbDeviceNode(deviceDir, devRoot);
    found.order = {ReadAttribute(deviceDir + "/busnum").text.trimmed().toInt(),
                   ReadAttribute(deviceDir + "/devnum").text.trimmed().toInt()};
    if (!found.driver.isEmpty()) {
        found.info.state = UsbPrinterState::Held;
    } else if (found.usbNode.isEmpty() || !QFileInfo::exists(found.usbNode)) {
        found.info.state = UsbPrinterState::NoDriver;
    } else if (access(QFile::encodeName(found.usbNode).constData(), R_OK | W_OK) != 0) {
        found.info.state = UsbPrinterState::NoAccess;
    } else {
        found.info.state = UsbPrinterState::Libusb;
    }
    return found;
}

// The printers of our vendors that are plugged in without a printer node, in bus and device
// number order (the order they were plugged in); nothing when there is no USB bus in sysfs.
std::optional<QList<NodelessPrinter>> DiscoverNodeless(const QString& sysfsRoot,
                                                       const QString& devRoot) {
    const QString devicesDir = sysfsRoot + "/bus/usb/devices";
    const std::optional<QList<QString>> names = FolderEntries(devicesDir);
    if (!names)
        return std::nullopt;
    QList<NodelessPrinter> printers;
    for (const QString& name : *names) {
        if (auto found = ExamineUsbDevice(devicesDir, name, *names, devRoot))
            printers.append(std::move(*found));
    }
    std::sort(printers.begin(), printers.end(),
              [](const NodelessPrinter& a, const NodelessPrinter& b) { return a.order < b.order; });
    return printers;
}

// Every printer interface in device-number order; nothing at all (as opposed to an empty list)
// when there is no USB printer driver or no sysfs.
std::optional<QList<UsbPrinterInfo>> DiscoverWithNodes(const QString& sysfsRoot,
                                                       const QString& devRoot) {
    const QString classDir = sysfsRoot + "/class/usbmisc";
    const std::optional<QList<QString>> names = FolderEntries(classDir);
    if (!names)
        return std::nullopt;
    std::vector<std::pair<unsigned, QString>> entries;
    for (const QString& name : *names) {
        if (const auto number = PrinterNumber(QFile::encodeName(name).constData()))
            entries.emplace_back(*number, name);
    }
    // Device-number order, so lp10 comes after lp2 and the first printer plugged in is first.
    std::sort(entries.begin(), entries.end());

    QList<UsbPrinterInfo> printers;
    for (const auto& [number, name] : entries) {
        if (auto found = ExaminePrinterEntry(classDir + u'/' + name, name, devRoot))
            printers.append(std::move(*found));
    }
    return printers;
}

// The printers with a node first, exactly as the printer driver lists them, then those without.
// Nothing at all when neither the printer driver's class nor the USB bus is there.
std::optional<QList<UsbPrinterInfo>> Discover(const QString& sysfsRoot, const QString& devRoot) {
    std::optional<QList<UsbPrinterInfo>> printers = DiscoverWithNodes(sysfsRoot, devRoot);
    const std::optional<QList<NodelessPrinter>> nodeless = DiscoverNodeless(sysfsRoot, devRoot);
    if (!nodeless || nodeless->isEmpty())
        return printers;
    if (!printers)
        printers.emplace();
    for (const NodelessPrinter& printer : *nodeless) printers->append(printer.info);
    return printers;
}

}  // namespace

QString StateName(UsbPrinterState state) {
    switch (state) {
        case UsbPrinterState::Libusb:
            return QStringLiteral("libusb");
        case UsbPrinterState::Held:
            return QStringLiteral("held");
        case UsbPrinterState::NoDriver:
            return QStringLiteral("no-driver");
        case UsbPrinterState::NoAccess:
            return QStringLiteral("no-access");
        case UsbPrinterState::Node:
            break;
    }
    return QStringLiteral("node");
}

namespace {

void ListPrinters(const std::optional<QList<UsbPrinterInfo>>& printers,
                  QList<QByteArray>& descriptions, QList<QByteArray>& paths) {
    // No USB printer driver loaded (or no sysfs): there is nothing to find, and the caller's
    // lists stay as they were; the connection then reports that no printer was found.
    if (!printers)
        return;
    descriptions.clear();
    paths.clear();
    for (const UsbPrinterInfo& printer : *printers) {
        paths.append(printer.path);
        descriptions.append(printer.description);
    }
}

}  // namespace

std::optional<QList<UsbPrinterInfo>> DiscoverUsbPrinters() {
    return Discover(RootFromEnvironment(kSysfsRootVariable, "/sys"),
                    RootFromEnvironment(kDevRootVariable, "/dev"));
}

std::optional<QList<NodelessPrinter>> DiscoverNodelessPrinters() {
    return DiscoverNodeless(RootFromEnvironment(kSysfsRootVariable, "/sys"),
                            RootFromEnvironment(kDevRootVariable, "/dev"));
}

void FindUsbPrinters(PrinterAccess& access, QList<QByteArray>& descriptions,
                     QList<QByteArray>& paths) {
    ListPrinters(access.FindPrinters(), descriptions, paths);
}

void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths,
                     const QString& sysfsRoot, const QString& devRoot) {
    ListPrinters(Discover(sysfsRoot, devRoot), descriptions, paths);
}

QList<UsbPrinterInfo> FindUsbPrinterInfos(PrinterAccess& access) {
    return access.FindPrinters().value_or(QList<UsbPrinterInfo>());
}

QList<UsbPrinterInfo> FindUsbPrinterInfos(const QString& sysfsRoot, const QString& devRoot) {
    return Discover(sysfsRoot, devRoot).value_or(QList<UsbPrinterInfo>());
}
