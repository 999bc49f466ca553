/*
 * Converts text to a 32-bit number in one left-to-right pass and judges the outcome in a single
 * check at the end.
 */
#include "settings/SleepTime.h"

#include <limits>

#include "core/Errors.h"

int32_t ParseSleepMinutes(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype firstDigit = i;
    int64_t value = 0;
    bool inRange = true;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (!inRange)
            continue;
        value = value * 10 + (text[i].unicode() - u'0');
        // The limit is one above the int32_t maximum so that -2147483648 still passes. Later
        // digits are skipped, which keeps the 64-bit value from overflowing.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            inRange = false;
    }
    if (negative)
        value = -value;
    // Refuses "+" (no digit), "5 " (text left over) and 2147483648 (too large without a minus).
    if (i == firstDigit || i != text.size() || !inRange ||
        value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min()) {
        throw CommandError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
    }
    return static_cast<int32_t>(value);
}
