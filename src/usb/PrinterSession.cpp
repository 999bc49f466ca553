#include "usb/PrinterSession.h"

#include <QString>
#include <QStringList>

#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/EventLog.h"
#include "usb/DeviceIo.h"
#include "usb/UsbIds.h"

namespace {

// "/dev/usb/lp0 (serial VKX2500123), usb:1-4": each printer found, as --printer takes it.
QString FoundList(const QList<UsbPrinterInfo>& printers) {
    QStringList names;
    for (const UsbPrinterInfo& printer : printers) {
        QString name = QString::fromUtf8(printer.node);
        if (!printer.serial.isEmpty())
            name += QStringLiteral(" (serial %1)").arg(QString::fromUtf8(printer.serial));
        names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

IdentitySerialReader& Reader() {
    static IdentitySerialReader reader;
    return reader;
}

// The printer of ours whose identity carries `serial`: each one that can be opened is asked in
// turn, quietly, until one has it. Printers in boot-loader mode carry no identity; a printer
// that is busy or does not answer is passed over.
const UsbPrinterInfo* FindByIdentitySerial(const QList<UsbPrinterInfo>& printers,
                                           const QByteArray& serial) {
    if (!Reader() || serial.isEmpty())
        return nullptr;
    for (const UsbPrinterInfo& printer : printers) {
        if (!IsAcceptedVendorPath(printer.path) || IsBootLoaderPath(printer.path))
            continue;
        PrinterFailure failure;
        const std::unique_ptr<PrinterLink> link = OpenDevice(printer.path, failure);
        if (!link)
            continue;
        try {
            if (TrimControl(Reader()(*link)) == serial)
                return &printer;
        } catch (const CommandStopped&) {
            throw;
        } catch (const std::exception&) {
            // Silent, or an answer that could not be read: not the one.
        }
    }
    return nullptr;
}

}  // namespace

void SetIdentitySerialReader(IdentitySerialReader reader) {
    Reader() = std::move(reader);
}

PrinterSession::PrinterSession(QByteArray choice) : choice_(std::move(choice)) {}

PrinterSession::PrinterSession(std::unique_ptr<PrinterLink> link, UsbPrinterInfo printer)
    : printer_(std::move(printer)),
      bootLoader_(IsBootLoaderPath(printer_.path)),
      link_(std::move(link)) {}

PrinterSession::~PrinterSession() = default;

bool PrinterSession::Fail(PrinterFailure failure) {
    failure_ = std::move(failure);
    return false;
}

bool PrinterSession::Open() {
    Close();
    failure_ = {};
    // A refusal leaves no earlier printer behind to be taken for this one.
    printer_ = UsbPrinterInfo{};
    bootLoader_ = false;
    found_ = FindUsbPrinterInfos();
    const QList<UsbPrinterInfo>& printers = found_;
    if (printers.isEmpty()) {
        AddLog("USB Printer is not found!", 0);
        return Fail(FailureOf(FailureKind::NotFound, QStringLiteral("no USB printer found")));
    }

    // Only the first printer is considered unless another one was chosen: a technician at the
    // window connects one printer at a time.
    const UsbPrinterInfo* chosen = ChoosePrinter(printers, choice_);
    // A technician may know the printer by the serial number its identity shows (on its label,
    // in KorvexID_<serial>.txt), which need not be its USB serial number.
    if (chosen == nullptr && !choice_.isEmpty())
        chosen = FindByIdentitySerial(printers, choice_);
    if (chosen == nullptr) {
        // A serial number is UTF-8 as the kernel shows it, and so is a node's name here. The
        // printers that are there are named, so that a mistyped choice is seen at once.
        const QString text = QStringLiteral("The chosen printer \"%1\" is not found. Found: %2.")
                                 .arg(QString::fromUtf8(choice_), FoundList(printers));
        AddLogText(text, 0);
        return Fail(FailureOf(FailureKind::NotFound, text));
    }
    if (!IsAcceptedVendorPath(chosen->path)) {
        AddLog("It is not Vidave!", 0);
        AddLog(chosen->path, 0);
        return Fail(FailureOf(FailureKind::OtherMake,
                              QStringLiteral("the printer found is of another make")));
    }
    printer_ = *chosen;
    return OpenChosen();
}

bool PrinterSession::Reopen() {
    Close();
    failure_ = {};
    return OpenChosen();
}

bool PrinterSession::OpenChosen() {
    bootLoader_ = IsBootLoaderPath(printer_.path);
    if (bootLoader_)
        AddLog("BootLoader Mode", 0);
    AddLog(printer_.path, 0);
    PrinterFailure failure;
    link_ = OpenDevice(printer_.path, failure);
    if (!link_) {
        // Said plainly once, instead of every exchange afterwards reporting an empty reply.
        AddLogText(failure.text, 0);
        return Fail(std::move(failure));
    }
    return true;
}

bool PrinterSession::OpenPath(const QByteArray& path) {
    Close();
    failure_ = {};
    printer_ = UsbPrinterInfo{};
    printer_.path = path;
    bootLoader_ = IsBootLoaderPath(path);
    PrinterFailure failure;
    link_ = OpenDevice(path, failure);
    if (!link_) {
        AddLogText(failure.text, 0);
        return Fail(std::move(failure));
    }
    return true;
}

void PrinterSession::Close() {
    link_.reset();
}
