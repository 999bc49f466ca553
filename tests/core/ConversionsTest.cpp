/*
 * Checks the conversions between raw bytes, hex text and integers against tables of inputs and
 * expected results. Inputs are byte arrays because some rows hold NUL or bytes above 0x7F. A zero
 * or negative count must give an empty result.
 */
#include <gtest/gtest.h>

#include "core/Conversions.h"

namespace {

// The unsigned element type lets a list hold values such as 0xAC, which a signed char would reject
// as narrowing.
QByteArray Bytes(std::initializer_list<unsigned char> values) {
    QByteArray out;
    for (unsigned char v : values) out.append(char(v));
    return out;
}

TEST(BytesToHex, RendersTwoUpperCaseDigitsPerByte) {
    const QByteArray buffer = Bytes({0x00, 0xAC, 0x1B});
    struct Case {
        int count;
        const char* hex;
    } cases[] = {
        {3, "00AC1B"}, {2, "00AC"}, {1, "00"}, {0, ""}, {-5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BytesToHex(buffer.constData(), c.count), c.hex) << c.count;
}

TEST(BytesToText, KeepsNulBytesAndHonoursStart) {
    const QByteArray buffer = Bytes({0x41, 0x00, 0x42, 0x31});
    EXPECT_EQ(BytesToText(buffer.constData(), 3, 0), Bytes({0x41, 0x00, 0x42}));
    // The count comes before the start: 2 bytes from offset 2 are 0x42 and 0x31, the end of the
    // buffer.
    EXPECT_EQ(BytesToText(buffer.constData(), 2, 2), Bytes({0x42, 0x31}));
    EXPECT_EQ(BytesToText(buffer.constData(), 0, 0), QByteArray());
    EXPECT_EQ(BytesToText(buffer.constData(), -1, 0), QByteArray());
}

TEST(TextToHex, IsAlwaysTwiceAsLong) {
    struct Case {
        QByteArray text;
        const char* hex;
    } cases[] = {
        {"AB", "4142"},
        {Bytes({0x00, 0xAC}), "00AC"},
        {Bytes({0xFF}), "FF"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToHex(c.text), c.hex) << c.hex;
}

// Eight digits fill all 32 bits as two's complement, so FFFFFFFF gives -1. Rejected text gives 0,
// the same as a parsed zero.
TEST(HexToInt, FollowsEveryParsingRule) {
    struct Case {
        QByteArray text;
        int32_t value;
    } cases[] = {
        {"00AC", 172},
        {" 1f\r\n", 31},
        {QByteArray("\t\0AC\0", 5), 0xAC},  // control characters and NUL trimmed at both ends
        {"FFFFFFFF", -1},
        {"80000000", INT32_MIN},
        {"7FFFFFFF", 2147483647},
        {"FFFFFFFFF", 0},     // nine significant digits need more than 32 bits
        {"0000000100", 256},  // leading zeros do not count
        {"00000000FFFFFFFF", -1},
        {"12G4", 0},
        {"", 0},
        {"   ", 0},
        {"-1", 0},
        {"+1", 0},
        {"0x10", 0},
        {"$10", 0},
        {"1 2", 0},  // a blank inside
        {QByteArray("12\0"
                    "34",
                    5),
         0x12},  // parsing ends at a NUL
        {QByteArray(254, '0'), 0},
        {QByteArray(253, '0') + "1", 1},
        {QByteArray(254, '0') + "1", 0},  // 255 characters or more
    };
    // The failure message shows the text as hex, because a raw NUL would cut it short.
    for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << c.text.toHex().constData();
}

}  // namespace
