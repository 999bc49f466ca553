#pragma once

#include <QByteArray>

#include "usb/PrinterLink.h"

// Logs the confirmation prompt when the model of the printer on `link` asks the technician to
// confirm an upgrade on its panel. The print name the printer gave; empty when it did not answer.
QByteArray ShowUpgradePrompt(PrinterLink& link);

// Whether a print name starts with one of the model prefixes whose printers ask for confirmation.
bool NeedsUpgradePrompt(const QByteArray& printName);
