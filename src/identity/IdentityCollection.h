#pragma once

#include <QByteArray>
#include <functional>

// Reads the identity fields from the connected printer one after another, logging what the
// technician follows along and reporting progress after each step (15, 30, 45, 60, 70, 80, 90),
// with the printer queries' fallbacks and defaults. Stores the serial number in PrinterSerial and
// returns the identity text, not yet encoded. A model value that does not convert ends the
// collection with a CommandError.
QByteArray CollectIdentityText(const std::function<void(int percent)>& progress);
