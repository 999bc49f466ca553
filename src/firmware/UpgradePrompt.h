#pragma once

#include <QByteArray>

// Logs the confirmation prompt when the connected printer's model asks the technician to confirm
// an upgrade on its panel.
void ShowUpgradePrompt();

// Whether a print name starts with one of the model prefixes whose printers ask for confirmation.
bool NeedsUpgradePrompt(const QByteArray& printName);
