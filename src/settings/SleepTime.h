#pragma once

#include <QString>
#include <cstdint>

// The sleep time typed or chosen in the settings tab, in minutes: decimal digits after optional
// leading blanks and one sign, nothing after them, within the signed 32-bit range. Anything else
// throws a CommandError that names the text, before the printer is touched.
int32_t ParseSleepMinutes(const QString& text);
