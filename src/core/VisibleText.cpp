#include "core/VisibleText.h"

#include <utility>

namespace {

bool IsHidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    if (c < 0xAD)
        return false;  // the usual case, without a look at the character tables
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Format || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// The character at `i`, a pair of surrogates taken as the one character they make; its length.
qsizetype CharacterAt(const QString& text, qsizetype i, char32_t& c) {
    const QChar first = text[i];
    if (first.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(first, text[i + 1]);
        return 2;
    }
    c = first.unicode();
    return 1;
}

QString Escaped(char32_t c) {
    const auto [prefix, digits] = c < 0x100     ? std::pair{"\\x", 2}
                                  : c < 0x10000 ? std::pair{"\\u", 4}
                                                : std::pair{"\\U", 8};
    return QLatin1String(prefix) + QString::number(c, 16).rightJustified(digits, u'0');
}

}  // namespace

QString VisibleText(const QString& text) {
    qsizetype first = 0;
    char32_t c = 0;
    qsizetype length = 0;
    for (; first < text.size(); first += length) {
        length = CharacterAt(text, first, c);
        if (IsHidden(c))
            break;
    }
    if (first == text.size())
        return text;  // the usual case: nothing to escape, nothing copied
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); i += length) {
        length = CharacterAt(text, i, c);
        if (IsHidden(c))
            out += Escaped(c);
        else
            out += text.mid(i, length);
    }
    return out;
}

// Latin-1 keeps byte values, so bytes 0x80 to 0x9F are escaped too.
QString VisibleBytes(const QByteArray& bytes) {
    return VisibleText(QString::fromLatin1(bytes));
}
