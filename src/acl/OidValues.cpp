#include "acl/OidValues.h"

#include <QString>
#include <cstdint>
#include <limits>

#include "core/Errors.h"
#include "core/VisibleText.h"

namespace {

[[noreturn]] void ThrowNotAnInteger(const QByteArray& value) {
    throw PrinterAnswerError(
        QStringLiteral("'%1' is not a valid integer value").arg(VisibleBytes(value)),
        QStringLiteral("the printer's answer could not be read: the model number it gave is not "
                       "a number. Try again; if it happens again, switch the printer off and on."));
}

// Signed 64-bit decimal: leading blanks and tabs, an optional sign, at least one digit, and
// nothing after the digits but an ending NUL (with whatever follows it).
bool ParseDecimal64(const QByteArray& text, int64_t& result) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate the magnitude as unsigned so the one value without a positive twin fits.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        const uint64_t digit = uint64_t(text[i] - '0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && text[i] != '\0')
        return false;
    result = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

}  // namespace

QByteArray OidQueryText(const QByteArray& name) {
    return "<!--#ssi IDr " + name + " -->";
}

QByteArray ProductModelFromValue(const QByteArray& value) {
    if (value.size() == 1 && value[0] == '\0')
        return {};
    int64_t number = 0;
    if (!ParseDecimal64(value, number))
        ThrowNotAnInteger(value);
    QByteArray hex = QByteArray::number(static_cast<qulonglong>(number), 16).toUpper();
    hex = hex.rightJustified(4, '0');
    if (hex.size() == 16)
        hex = hex.right(8);
    return hex;
}
