/*
 * Looks for the first control character and builds an escaped copy only when there is one.
 */
#include "core/VisibleText.h"

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

QString VisibleText(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && !IsControl(text[first].unicode())) ++first;
    if (first == text.size())
        return text;  // the usual case: nothing to escape, nothing copied
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Padded to two digits: a tab (0x09) becomes \x09, ESC (0x1B) becomes \x1b.
        if (IsControl(c))
            out += QStringLiteral("\\x") + QString::number(c, 16).rightJustified(2, u'0');
        else
            out += text[i];
    }
    return out;
}

// Latin-1 keeps byte values, so bytes 0x80 to 0x9F are escaped too.
QString VisibleBytes(const QByteArray& bytes) {
    return VisibleText(QString::fromLatin1(bytes));
}
