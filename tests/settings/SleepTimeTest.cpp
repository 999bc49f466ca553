/*
 * Two tables of texts pin down what ParseSleepMinutes returns and what it refuses, up to both ends
 * of the 32-bit range.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "settings/SleepTime.h"

namespace {

TEST(ParseSleepMinutes, AcceptsBlanksAndASignBeforeTheDigitsOnly) {
    struct Case {
        const char* text;
        int32_t minutes;
    } cases[] = {
        {"5", 5},
        {"15", 15},
        {" 30", 30},
        {"\t60", 60},
        {"300", 300},
        {"-1", -1},
        {"+7", 7},
        {"0007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSleepMinutes(c.text), c.minutes) << c.text;
}

TEST(ParseSleepMinutes, RefusesAnythingElseNamingTheText) {
    // 2147483648 is one past the largest int32_t and the twenty-digit number does not fit 64 bits
    // either, so overflow has to be refused, not wrapped or clamped.
    for (const char* text : {"", " ", "abc", "15 ", "1 5", "15min", "+", "--1", "0x10",
                             "2147483648", "99999999999999999999"}) {
        try {
            ParseSleepMinutes(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const CommandError& error) {
            EXPECT_TRUE(error.Text().contains(QStringLiteral("\"%1\"").arg(text))) << error.what();
        }
    }
}

}  // namespace
