#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "usb/Discovery.h"

// The command line's tables on stdout (list, inventory, the summary of several upgrades).

// The rows, the header first, each column as wide as its widest entry and two blanks apart; the
// last column, which may hold blanks, as it is. The caller escapes what came from a device.
void PrintTable(const QList<QStringList>& rows);

// What a printer interface is: "printer" (one this tool serves), "boot-loader" (one of them
// waiting for firmware) or "other-make".
QString PrinterKind(const UsbPrinterInfo& printer);
