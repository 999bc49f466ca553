/*
 * Checks the functions that turn reply payloads into model codes, file sizes, memory values and
 * lines of text. Byte order differs between them: file sizes have the high byte first, memory
 * values the low byte first. For file text, PrinterFileText joins the transfers and SplitLines
 * cuts the result, so a line end added after a transfer or doubled by conversion shows up as a
 * split or empty line.
 */
#include <gtest/gtest.h>

#include "acl/InfoPayloads.h"
#include "support/CaseName.h"

namespace {

TEST(ModelCodeFromPayload, FirstFourBytesInOrderReceived) {
    EXPECT_EQ(ModelCodeFromPayload(QByteArray::fromHex("0000123456")), "00001234");
    EXPECT_EQ(ModelCodeFromPayload(QByteArray::fromHex("0102")), "0102");
    EXPECT_EQ(ModelCodeFromPayload({}), "");
}

TEST(FileSizeFromPayload, MostSignificantFirstAndUnsigned) {
    // Bytes after the fourth are left out. A shorter payload is read as it stands, 01 02 as 258,
    // and not filled up to four bytes on the right.
    EXPECT_EQ(FileSizeFromPayload(QByteArray::fromHex("00000006FFFF")), 6u);
    EXPECT_EQ(FileSizeFromPayload(QByteArray::fromHex("0102")), 0x0102u);
    EXPECT_EQ(FileSizeFromPayload(QByteArray::fromHex("80000000")), 0x80000000u);
    EXPECT_EQ(FileSizeFromPayload({}), 0u);
}

struct MemoryCase {
    const char* name;
    QByteArray payload;
    QByteArray value;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.payload.toHex(' ').constData();
}

class MemoryValue : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryValue, LeastSignificantByteFirst) {
    EXPECT_EQ(MemoryValueFromPayload(GetParam().payload), GetParam().value);
}

// FF FF 99 gives 255 + 255 * 256 = 65535, so the third byte adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Payloads, MemoryValue,
    ::testing::Values(MemoryCase{"SecondByteIsTheHighOne", QByteArray::fromHex("0002"), "512"},
                      MemoryCase{"FirstByteIsTheLowOne", QByteArray::fromHex("4000"), "64"},
                      MemoryCase{"OneByte", QByteArray::fromHex("10"), "16"},
                      MemoryCase{"NoBytes", {}, "0"},
                      MemoryCase{"BytesAfterTheSecondLeftOut", QByteArray::fromHex("FFFF99"),
                                 "65535"}),
    CaseName());

TEST(LfToCrLf, EveryLineFeedGetsACarriageReturn) {
    EXPECT_EQ(LfToCrLf("R1\nB2\n\n"), "R1\r\nB2\r\n\r\n");
    // A CR already in front of the LF is not looked at, so CR LF grows to CR CR LF.
    EXPECT_EQ(LfToCrLf("a\r\nb"), "a\r\r\nb");
    EXPECT_EQ(LfToCrLf(""), "");
}

TEST(PrinterFileText, EachTransferEndsWithAnExtraLineEnd) {
    // One transfer: R1, B2, then the added empty line.
    EXPECT_EQ(PrinterFileText({"R1\nB2\n"}), "R1\r\nB2\r\n\r\n");
    // Split 4 + 2: the added line end falls inside "B2".
    const QByteArray split = PrinterFileText({"R1\nB", "2\n"});
    EXPECT_EQ(split, "R1\r\nB\r\n2\r\n\r\n");
    EXPECT_EQ(SplitLines(split).value(1), "B");
    // CR LF line ends become CR CR LF: every line is followed by an empty one.
    EXPECT_EQ(SplitLines(PrinterFileText({"R1\r\nB2\r\n"})),
              (QList<QByteArray>{"R1", "", "B2", "", ""}));
    EXPECT_EQ(PrinterFileText({}), "");
}

struct SplitCase {
    const char* name;
    QByteArray text;
    QList<QByteArray> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.text.toHex(' ').constData();
}

class SplitLinesCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesCases, LineEndsAreCrLfCrOrLf) {
    EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

// A line end closes a line and opens no further one: a lone LF gives one empty line, and an empty
// text gives none. CR followed by LF is one end, while CR CR LF is two, which puts an empty line
// between.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesCases,
    ::testing::Values(
        SplitCase{"CrLf", "R1\r\nB2\r\n\r\n", {"R1", "B2", ""}},
        SplitCase{"LineEndInsideALine", "R1\r\nB\r\n2\r\n\r\n", {"R1", "B", "2", ""}},
        SplitCase{"CrBeforeCrLf", "a\r\r\nb\r\r\n", {"a", "", "b", ""}},
        SplitCase{"LoneCrAndLoneLf", "a\rb\nc", {"a", "b", "c"}}, SplitCase{"EmptyText", "", {}},
        SplitCase{"OnlyALineEnd", "\n", {""}},
        SplitCase{"LastLineWithoutEnd", "last line without end", {"last line without end"}}),
    CaseName());

}  // namespace
