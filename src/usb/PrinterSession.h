#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "usb/Discovery.h"
#include "usb/PrinterContext.h"
#include "usb/PrinterFailure.h"
#include "usb/PrinterLink.h"

// One printer command's printer, from the connection to the close: the open link, the printer as
// discovery found it when connecting (path, USB ids and serial, boot-loader mode), and why the
// last connection failed. Every printer routine below the programs takes the session, or its
// link, as a parameter; nothing finds the printer anywhere else. The session closes the printer
// on every end; an upgrade hands the whole session to the firmware transfer, whose end is then
// the session's end (the image is the upgrade job's). The session runs with its command's printer
// context (usb/PrinterContext): the printers it finds and opens are those of the context's way,
// and its lines go to the context's log.
class PrinterSession {
public:
    // `choice` picks the printer when several are plugged in: a device node, a device path or a
    // USB serial number (see IsChosenPrinter), or the serial number in a printer's identity
    // (when the context has a reader for it). Empty: the first of ours found (ChoosePrinter).
    // The context outlives the session.
    explicit PrinterSession(const PrinterContext& context, QByteArray choice = {});
    // A session on a link that is already open: a printer a test scripts in place of a real one.
    PrinterSession(const PrinterContext& context, std::unique_ptr<PrinterLink> link,
                   UsbPrinterInfo printer);
    ~PrinterSession();
    PrinterSession(const PrinterSession&) = delete;
    PrinterSession& operator=(const PrinterSession&) = delete;

    // Finds the printers (one look at sysfs), takes the chosen one, checks its vendor, notes
    // boot-loader mode and opens it, each step in the event log as the technician knows it. False
    // when there is none, it is another vendor's, or it cannot be opened: the reason is in the
    // event log and in Failure(). A choice by identity serial number that no printer asked has,
    // while some could not be asked (busy, silent), fails with the first one's reason, each named.
    bool Open();

    // Opens a device path the command found itself (the printer record then holds that path).
    // False, with the system's reason in the event log and in Failure(), when it cannot be opened.
    bool OpenPath(const QByteArray& path);

    // Opens the printer Open found once more, with the same lines in the event log, without
    // looking for it again: a raw image goes to a freshly opened device.
    bool Reopen();

    // The one close path: closes the link. The printer record stays.
    void Close();

    const PrinterContext& Context() const { return context_; }

    bool Connected() const { return link_ != nullptr; }
    // The open link; only while Connected().
    PrinterLink& Link() { return *link_; }
    // The printer as discovery found it when connecting.
    const UsbPrinterInfo& Printer() const { return printer_; }
    // Every printer discovery found when Open looked, in its order.
    const QList<UsbPrinterInfo>& Found() const { return found_; }
    // The connected printer is its boot-loader (USB product id 0ec2).
    bool BootLoader() const { return bootLoader_; }
    // The printer chosen at construction or since; empty for the first of ours found.
    const QByteArray& Choice() const { return choice_; }
    // Chooses the printer the next Open connects to (see the constructor).
    void Choose(const QByteArray& choice) { choice_ = choice; }
    // Why the last Open, OpenPath or Reopen failed.
    const PrinterFailure& Failure() const { return failure_; }

private:
    bool Fail(PrinterFailure failure);
    bool OpenChosen();

    const PrinterContext& context_;
    QByteArray choice_;
    QList<UsbPrinterInfo> found_;
    UsbPrinterInfo printer_;
    bool bootLoader_ = false;
    PrinterFailure failure_;
    std::unique_ptr<PrinterLink> link_;
};
