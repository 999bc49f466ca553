// Feeds arbitrary printer bytes to everything that decodes what a printer sends: the reply
// block, the model number conversion, the file size, model code and memory payloads, and the
// file text's line ends and lines. Besides crashes it stops on a broken promise of the decoding.

#include <QRegularExpression>

#include "BrokenPromise.h"
#include "acl/AclReply.h"
#include "acl/InfoPayloads.h"
#include "acl/OidValues.h"
#include "core/Conversions.h"
#include "core/Errors.h"

namespace {

void CheckReply(const QByteArray& bytes) {
    const AclReply reply = DecodeAclReply(bytes.constData(), int(bytes.size()));
    Expect(reply.count == bytes.size(), "the count is what was read");
    Expect(reply.payload == bytes.mid(6), "the payload is every byte after the header");
    Expect(AclHeaderLine(reply).size() == 23, "the header line has three four-digit words");
}

void CheckProductModel(const QByteArray& value) {
    // Up to an ending NUL after the digits, the whole text must be a decimal number in signed
    // 64-bit range; the conversion is checked against Qt's own number parsing.
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[ \\t]*([+-]?[0-9]+)")));
    const qsizetype nul = value.indexOf('\0');
    const QByteArray beforeNul = nul < 0 ? value : value.left(nul);
    const QRegularExpressionMatch match = decimal.match(QString::fromLatin1(beforeNul));
    bool inRange = false;
    const qlonglong number = match.hasMatch() ? match.captured(1).toLongLong(&inRange) : 0;
    try {
        const QByteArray model = ProductModelFromValue(value);
        if (value == QByteArray(1, '\0')) {
            Expect(model.isEmpty(), "a single NUL means no model number");
            return;
        }
        Expect(match.hasMatch() && inRange, "only a decimal number in range converts");
        QByteArray expected = QByteArray::number(qulonglong(number), 16).toUpper();
        expected = expected.rightJustified(4, '0');
        if (expected.size() == 16)
            expected = expected.right(8);
        Expect(model == expected, "the number in upper-case hexadecimal, 16 digits cut to 8");
    } catch (const CommandError&) {
        Expect(!(match.hasMatch() && inRange), "a decimal number in range converts");
    }
}

void CheckPayloads(const QByteArray& payload) {
    const QByteArray model = ModelCodeFromPayload(payload);
    Expect(model == TextToHex(payload.left(4)), "the model code is the first four bytes");
    const uint32_t size = FileSizeFromPayload(payload);
    Expect(payload.size() < 4 ||
               size == (uint32_t(uint8_t(payload[0])) << 24 | uint32_t(uint8_t(payload[1])) << 16 |
                        uint32_t(uint8_t(payload[2])) << 8 | uint32_t(uint8_t(payload[3]))),
           "the file size is the first four bytes, most significant first");
    bool ok = false;
    const uint memory = MemoryValueFromPayload(payload).toUInt(&ok);
    Expect(ok && memory <= 65535, "the memory value is a 16-bit decimal");
    HexToInt(payload);
}

void CheckFileText(const QByteArray& bytes) {
    // The first byte decides where the file content is cut into two transfers.
    const qsizetype cut = bytes.isEmpty() ? 0 : uint8_t(bytes[0]) % (bytes.size());
    const QByteArray content = bytes.mid(1);
    const QByteArray text = PrinterFileText({content.left(cut), content.mid(cut)});
    Expect(text.size() == content.size() + 2 + content.count('\n') + 2,
           "each LF, the two added ones included, gains one CR");
    for (qsizetype i = 0; i < text.size(); ++i) {
        Expect(text[i] != '\n' || (i > 0 && text[i - 1] == '\r'), "every LF follows a CR");
    }
    const QList<QByteArray> lines = SplitLines(text);
    for (const QByteArray& line : lines) {
        Expect(!line.contains('\r') && !line.contains('\n'), "no line holds a line end");
    }
    Expect(lines.size() <= text.count('\r') + text.count('\n') + 1, "no more lines than line ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckReply(bytes);
    CheckProductModel(bytes);
    CheckPayloads(bytes);
    CheckFileText(bytes);
    return 0;
}
