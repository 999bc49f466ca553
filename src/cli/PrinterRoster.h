#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "usb/Discovery.h"
#include "usb/PrinterContext.h"
#include "usb/PrinterFailure.h"

// The printers a command for several printers at once works with (upgrade --all, inventory),
// chosen once before any of them is worked with, in the order it reports them: discovery's
// order, or the order the --printer options name them.

struct RosterEntry {
    // As discovery found it; only `node`, the choice, when the choice named no printer.
    UsbPrinterInfo printer;
    // Why it cannot be worked with (a choice that names no printer, or one that could not be
    // asked for its identity's serial number); none otherwise.
    PrinterFailure failure;

    // How the printer is named in the lines and tables: its node, or the choice that found none.
    QString Label() const;
};

struct PrinterRoster {
    QList<RosterEntry> entries;
    // Nothing was found at all: no USB printer interface is plugged in.
    bool noneFound = false;
};

// Without `choices`: every printer discovery found, or with `oursOnly` every one of ours (a
// boot-loader among them). With them: the printer each names (see PrinterSession's choice), a
// printer named twice taken once. A choice by identity serial number asks the printers one after
// the other, before any of them is worked with; that asking's lines go to the context's log.
PrinterRoster ChooseRoster(const PrinterContext& printers, const QList<QByteArray>& choices,
                           bool oursOnly);
