/*
 * Pins down how a query for a serial number is worded and how a decimal value becomes a
 * hexadecimal product model. A table of value and model pairs drives one parameterised test, and
 * two plain tests cover refused input, where ProductModelFromValue throws a CommandError that
 * quotes the value. Cases holding NUL bytes give their length explicitly, because a byte array
 * built from a bare literal stops at the first NUL.
 */
#include <gtest/gtest.h>

#include <QList>

#include "acl/OidValues.h"
#include "core/Errors.h"
#include "support/CaseName.h"

namespace {

TEST(OidQueryText, WrapsTheNameInTheServerSideIncludeQuery) {
    const QByteArray text = OidQueryText(kOidSerialNumber);
    EXPECT_EQ(text, "<!--#ssi IDr OID_PLATFORM_PRODUCT_SERIAL_NUM -->");
    // 9 + 4 + 31 + 4 bytes; a terminating NUL counted into the text would make it 49.
    EXPECT_EQ(text.size(), 48);
}

struct ModelCase {
    const char* name;
    QByteArray value;
    QByteArray model;
};

// GoogleTest finds this by argument-dependent lookup. Hexadecimal keeps NULs and blanks readable:
// "10" prints as 31 30.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.value.toHex(' ').constData();
}

class ProductModelConversion : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ProductModelConversion, RendersUpperCaseHexadecimal) {
    EXPECT_EQ(ProductModelFromValue(GetParam().value), GetParam().model);
}

// Values are taken as signed 64-bit numbers: up to 15 hexadecimal digits stay whole, padded to at
// least four, while 16 digits are cut to the last eight. So 1311768467463790320, which is
// 123456789ABCDEF0, gives 9ABCDEF0, and -1, sixteen Fs, gives FFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, ProductModelConversion,
    ::testing::Values(ModelCase{"FourDigits", "4660", "1234"},
                      ModelCase{"PaddedToFourDigits", "10", "000A"}, ModelCase{"Zero", "0", "0000"},
                      ModelCase{"EightDigits", "305419896", "12345678"},
                      ModelCase{"NineDigitsStayWhole", "4294967296", "100000000"},
                      ModelCase{"MinusOne", "-1", "FFFFFFFF"},
                      ModelCase{"MinusTwo", "-2", "FFFFFFFE"},
                      ModelCase{"SixteenDigitsKeepTheLastEight", "1311768467463790320", "9ABCDEF0"},
                      ModelCase{"FifteenDigitsStayWhole", "1152921504606846975", "FFFFFFFFFFFFFFF"},
                      ModelCase{"TrailingNuls", QByteArray("1234\0\0", 6), "04D2"},
                      ModelCase{"ANulEndsTheNumber", QByteArray("12\0xy", 5), "000C"},
                      ModelCase{"LeadingBlanksAndPlus", " \t+7", "0007"},
                      ModelCase{"Largest", "9223372036854775807", "FFFFFFFF"},
                      ModelCase{"Smallest", "-9223372036854775808", "00000000"},
                      ModelCase{"OneNulIsEmpty", QByteArray(1, '\0'), ""}),
    CaseName());

TEST(ProductModelConversion, RejectsWhatIsNotADecimalNumberAndNamesTheValue) {
    // The NUL and "12" are separate literals because "\012" would be read as one octal escape, a
    // line feed. The two 19-digit numbers lie one beyond either end of the signed 64-bit range.
    const QList<QByteArray> bad = {"",
                                   "12a",
                                   "12 ",
                                   "+",
                                   "0x10",
                                   "\n12",
                                   QByteArray(2, '\0'),
                                   QByteArray("\0"
                                              "12",
                                              3),
                                   "9223372036854775808",
                                   "-9223372036854775809",
                                   "99999999999999999999999"};
    for (const QByteArray& value : bad) {
        try {
            ProductModelFromValue(value);
            ADD_FAILURE() << "accepted " << value.toHex().constData();
        } catch (const CommandError& error) {
            EXPECT_TRUE(error.Text().endsWith("' is not a valid integer value")) << error.what();
        }
    }
}

TEST(ProductModelConversion, ErrorTextShowsControlBytesVisibly) {
    try {
        ProductModelFromValue("12a");
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.Text(), "'12a' is not a valid integer value");
    }
    try {
        ProductModelFromValue(QByteArray(2, '\0'));
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.Text(), "'\\x00\\x00' is not a valid integer value");
    }
}

}  // namespace
