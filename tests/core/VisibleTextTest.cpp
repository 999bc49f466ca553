// What text for a person shows of the characters that would reorder, hide or break it.

#include <gtest/gtest.h>

#include "core/VisibleText.h"

namespace {

TEST(VisibleText, WritesFormatCharactersAndLineSeparatorsAsTheirCodes) {
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        // The override that shows "VKX123txt.exe" as "VKX123exe.txt", and the isolates.
        {QStringLiteral("VKX123\u202Etxt.exe"), QStringLiteral("VKX123\\u202etxt.exe")},
        {QStringLiteral("\u2066a\u2069\u202A\u200F"),
         QStringLiteral("\\u2066a\\u2069\\u202a\\u200f")},
        // Invisible ones: a zero-width space, the byte order mark, a soft hyphen, a tag (outside
        // the 16-bit range, two surrogates in the text) that hides a letter.
        {QStringLiteral("a\u200Bb\uFEFFc\u00ADd"), QStringLiteral("a\\u200bb\\ufeffc\\xadd")},
        {QString::fromUcs4(U"x\U000E0041y"), QStringLiteral("x\\U000e0041y")},
        // Separators that end a line where a viewer shows it, beside the control characters.
        {QStringLiteral("a\u2028b\u2029c\r\n"), QStringLiteral("a\\u2028b\\u2029c\\x0d\\x0a")},
        // Letters of any script and a character outside the 16-bit range stay; so does a lone
        // surrogate, which no terminal shows as anything but a replacement.
        {QString::fromUcs4(U"Prüfung 日本 \U0001F5A8 \u00A0"),
         QString::fromUcs4(U"Prüfung 日本 \U0001F5A8 \u00A0")},
        {QString(QChar(0xD800)) + u'a', QString(QChar(0xD800)) + u'a'},
    };
    for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.shown.toStdString();
}

}  // namespace
