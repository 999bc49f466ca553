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

// On Linux every USB printer-class interface bound to the kernel's printer driver shows up as
// class/usbmisc/lpN in sysfs, with its character device at <dev>/usb/lpN. The path we hand to
// the connection is the node followed by '#' and the device's USB ids:
//     /dev/usb/lp0#vid_232b&pid_4a10
// so that the vendor and boot-loader checks search it unchanged, and OpenDevice opens the part
// before the '#'.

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
    const int fd = open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    QByteArray text;
    char chunk[512];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return result;
        }
        if (n == 0)
            break;
        text.append(chunk, n);
        if (text.size() > 64 * 1024)
            break;  // attributes are small; never read a runaway file
    }
    close(fd);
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
    return found;
}

// Every printer interface in device-number order; nothing at all (as opposed to an empty list)
// when there is no USB printer driver or no sysfs.
std::optional<QList<UsbPrinterInfo>> Discover(const QString& sysfsRoot, const QString& devRoot) {
    const QString classDir = sysfsRoot + "/class/usbmisc";
    DIR* dir = opendir(QFile::encodeName(classDir).constData());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw CommandError(QStringLiteral("Cannot list the USB devices in %1: %2")
                               .arg(classDir, QString::fromLocal8Bit(std::strerror(errno))));
    }

    std::vector<std::pair<unsigned, QString>> entries;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (const auto number = PrinterNumber(entry->d_name)) {
            entries.emplace_back(*number, QFile::decodeName(entry->d_name));
        }
    }
    const int listError = errno;
    closedir(dir);
    if (listError != 0) {
        throw CommandError(QStringLiteral("Cannot list the USB devices in %1: %2")
                               .arg(classDir, QString::fromLocal8Bit(std::strerror(listError))));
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

}  // namespace

void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths) {
    FindUsbPrinters(descriptions, paths, RootFromEnvironment(kSysfsRootVariable, "/sys"),
                    RootFromEnvironment(kDevRootVariable, "/dev"));
}

void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths,
                     const QString& sysfsRoot, const QString& devRoot) {
    const std::optional<QList<UsbPrinterInfo>> printers = Discover(sysfsRoot, devRoot);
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

QList<UsbPrinterInfo> FindUsbPrinterInfos() {
    return FindUsbPrinterInfos(RootFromEnvironment(kSysfsRootVariable, "/sys"),
                               RootFromEnvironment(kDevRootVariable, "/dev"));
}

QList<UsbPrinterInfo> FindUsbPrinterInfos(const QString& sysfsRoot, const QString& devRoot) {
    return Discover(sysfsRoot, devRoot).value_or(QList<UsbPrinterInfo>());
}

bool IsChosenPrinter(const UsbPrinterInfo& printer, const QByteArray& choice) {
    return !choice.isEmpty() &&
           (choice == printer.node || choice == printer.path || choice == printer.serial);
}

const UsbPrinterInfo* ChoosePrinter(const QList<UsbPrinterInfo>& printers,
                                    const QByteArray& choice) {
    if (choice.isEmpty())
        return printers.isEmpty() ? nullptr : &printers.first();
    for (const UsbPrinterInfo& printer : printers) {
        if (IsChosenPrinter(printer, choice))
            return &printer;
    }
    return nullptr;
}
