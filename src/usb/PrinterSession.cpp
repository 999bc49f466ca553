#include "usb/PrinterSession.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include "core/Conversions.h"
#include "core/Errors.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterChoice.h"
#include "usb/UsbIds.h"

namespace {

// "/dev/usb/lp0 (serial VKX2500123)": a printer as --printer takes it.
QString PrinterName(const UsbPrinterInfo& printer) {
    QString name = QString::fromUtf8(printer.node);
    if (!printer.serial.isEmpty())
        name += QStringLiteral(" (serial %1)").arg(QString::fromUtf8(printer.serial));
    return name;
}

// "/dev/usb/lp0 (serial VKX2500123), usb:1-4": each printer found.
QString FoundList(const QList<UsbPrinterInfo>& printers) {
    QStringList names;
    for (const UsbPrinterInfo& printer : printers) names.append(PrinterName(printer));
    return names.join(QStringLiteral(", "));
}

// A printer of ours that could not be asked for the serial number in its identity, and why.
struct Unasked {
    UsbPrinterInfo printer;
    PrinterFailure failure;
};

// The printer of ours whose identity carries `serial`: each one that can be opened is asked in
// turn, quietly, until one has it. Printers in boot-loader mode carry no identity. A printer
// that is busy, does not answer or gives an answer that cannot be read may still be the one
// meant: it goes to `unasked` with its reason.
const UsbPrinterInfo* FindByIdentitySerial(const PrinterContext& context,
                                           const QList<UsbPrinterInfo>& printers,
                                           const QByteArray& serial, QList<Unasked>& unasked) {
    if (!context.identitySerial || serial.isEmpty())
        return nullptr;
    for (const UsbPrinterInfo& printer : printers) {
        if (!IsAcceptedVendorPath(printer.path) || IsBootLoaderPath(printer.path))
            continue;
        PrinterFailure failure;
        const std::unique_ptr<PrinterLink> link =
            context.access.OpenPrinter(printer.path, context.run, failure);
        if (link) {
            try {
                const QByteArray answer = TrimControl(context.identitySerial(*link));
                if (answer == serial)
                    return &printer;
                // No serial number because the rest of the answer never came (or the printer
                // went away), rather than a printer whose identity holds none.
                if (answer.isEmpty())
                    failure = link->Failure();
            } catch (const CommandStopped&) {
                throw;
            } catch (const PrinterAnswerError& error) {
                failure = FailureOf(FailureKind::Failed, error.Sentence());
            } catch (const std::exception& error) {
                // Silence: the link says how long it was waited for.
                failure = link->Failure()
                              ? link->Failure()
                              : FailureOf(FailureKind::Failed, QString::fromUtf8(error.what()));
            }
        }
        if (failure)
            unasked.append({printer, failure});
    }
    return nullptr;
}

// The chosen printer may be one that could not be asked: each is named with its reason, and the
// first one's reason is the connection's (its exit status at the command line).
PrinterFailure UnaskedFailure(const QByteArray& choice, const QList<Unasked>& unasked) {
    QStringList reasons;
    for (const Unasked& each : unasked) {
        QString reason = each.failure.text;
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        reasons.append(unasked.size() == 1
                           ? reason
                           : QStringLiteral("%1: %2").arg(PrinterName(each.printer), reason));
    }
    // One pass of arg each: a choice holding "%1" stays as typed.
    const QString chosen = QString::fromUtf8(choice);
    const QString why = reasons.join(QStringLiteral("; "));
    PrinterFailure failure = unasked.first().failure;
    failure.text = unasked.size() == 1
                       ? QStringLiteral(
                             "The chosen printer \"%1\" may be %2, which could not be "
                             "asked for its serial number: %3.")
                             .arg(chosen, PrinterName(unasked.first().printer), why)
                       : QStringLiteral(
                             "The chosen printer \"%1\" may be one of the printers that "
                             "could not be asked for their serial number: %2.")
                             .arg(chosen, why);
    return failure;
}

}  // namespace

PrinterSession::PrinterSession(const PrinterContext& context, QByteArray choice)
    : context_(context), choice_(std::move(choice)) {}

PrinterSession::PrinterSession(const PrinterContext& context, std::unique_ptr<PrinterLink> link,
                               UsbPrinterInfo printer)
    : context_(context),
      printer_(std::move(printer)),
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
    found_ = FindUsbPrinterInfos(context_.access);
    const QList<UsbPrinterInfo>& printers = found_;
    if (printers.isEmpty()) {
        context_.run.Log("USB Printer is not found!", 0);
        return Fail(FailureOf(FailureKind::NotFound, QStringLiteral("no USB printer found")));
    }

    // Only the first printer is considered unless another one was chosen: a technician at the
    // window connects one printer at a time.
    const UsbPrinterInfo* chosen = ChoosePrinter(printers, choice_);
    // A technician may know the printer by the serial number its identity shows (on its label,
    // in KorvexID_<serial>.txt), which need not be its USB serial number.
    QList<Unasked> unasked;
    if (chosen == nullptr && !choice_.isEmpty())
        chosen = FindByIdentitySerial(context_, printers, choice_, unasked);
    if (chosen == nullptr && !unasked.isEmpty()) {
        PrinterFailure failure = UnaskedFailure(choice_, unasked);
        context_.run.LogText(failure.text, 0);
        return Fail(std::move(failure));
    }
    if (chosen == nullptr) {
        // A serial number is UTF-8 as the kernel shows it, and so is a node's name here. The
        // printers that are there are named, so that a mistyped choice is seen at once.
        const QString text = QStringLiteral("The chosen printer \"%1\" is not found. Found: %2.")
                                 .arg(QString::fromUtf8(choice_), FoundList(printers));
        context_.run.LogText(text, 0);
        return Fail(FailureOf(FailureKind::NotFound, text));
    }
    if (!IsAcceptedVendorPath(chosen->path)) {
        context_.run.Log("It is not Vidave!", 0);
        context_.run.LogText(QFile::decodeName(chosen->path), 0);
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
        context_.run.Log("BootLoader Mode", 0);
    // A node under a folder named outside ASCII (the demo printer's under TMPDIR) reads as the
    // system names it.
    context_.run.LogText(QFile::decodeName(printer_.path), 0);
    PrinterFailure failure;
    link_ = context_.access.OpenPrinter(printer_.path, context_.run, failure);
    if (!link_) {
        // Said plainly once, instead of every exchange afterwards reporting an empty reply.
        context_.run.LogText(failure.text, 0);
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
    link_ = context_.access.OpenPrinter(path, context_.run, failure);
    if (!link_) {
        context_.run.LogText(failure.text, 0);
        return Fail(std::move(failure));
    }
    return true;
}

void PrinterSession::Close() {
    link_.reset();
}
