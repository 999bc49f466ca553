#pragma once

#include <QByteArray>
#include <QList>

#include "usb/Discovery.h"

// Which of the printers discovery found a command works with: the one the technician names by
// its node, its device path or its USB serial number, or else the first one of ours.

// Whether `choice` names this printer: its node ("/dev/usb/lp1"), its whole device path, or its
// USB serial number (exactly, byte for byte, letter case included). A choice that is a path to
// an existing file also names the printer whose node leads to the same file, so a symbolic
// link to the node (or a path through one) chooses it; a choice that leads nowhere is only
// compared as it is.
bool IsChosenPrinter(const UsbPrinterInfo& printer, const QByteArray& choice);

// The printer a command works with: the first one `choice` names, or, when `choice` is empty,
// the first one of ours found (the first one found when none is ours). Null when none fits.
const UsbPrinterInfo* ChoosePrinter(const QList<UsbPrinterInfo>& printers,
                                    const QByteArray& choice);
