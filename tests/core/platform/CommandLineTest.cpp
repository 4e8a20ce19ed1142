// Whole numbers of command-line options: only plain decimal digits within the range.
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

using tunelix::parseWholeNumber;

namespace {

// One parse: the text, the inclusive bounds, and the value expected, or no value when the text
// must be refused.
struct NumberCase
{
    const char *text;
    qint64 min;
    qint64 max;
    std::optional<qint64> expected;
};

class WholeNumber : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(WholeNumber, ParsesOnlyPlainDecimalsInRange)
{
    const NumberCase &c = GetParam();
    EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text), c.min, c.max), c.expected) << c.text;
}

// Both bounds are inclusive, and leading zeros are fine ("007" gives 7). A minus sign is accepted
// only with digits and only within the bounds, so INT_MIN parses exactly. A plus sign, spaces, a
// decimal point, an exponent, hex, a full-width digit and a 20-digit number beyond qint64 are all
// refused.
INSTANTIATE_TEST_SUITE_P(Table, WholeNumber,
    ::testing::Values(NumberCase { "30", 1, 86400, 30 }, NumberCase { "1", 1, 86400, 1 },
        NumberCase { "86400", 1, 86400, 86400 }, NumberCase { "0", 1, 86400, std::nullopt },
        NumberCase { "86401", 1, 86400, std::nullopt }, NumberCase { "007", 0, 10, 7 },
        NumberCase { "-5", 1, 10, std::nullopt }, NumberCase { "-5", -10, 10, -5 },
        NumberCase { "-2147483648", INT_MIN, INT_MAX, INT_MIN },
        NumberCase { "2147483648", INT_MIN, INT_MAX, std::nullopt }, NumberCase { "", 0, 10, std::nullopt },
        NumberCase { "-", -10, 10, std::nullopt }, NumberCase { "+3", 0, 10, std::nullopt },
        NumberCase { " 3", 0, 10, std::nullopt }, NumberCase { "3 ", 0, 10, std::nullopt },
        NumberCase { "1.5", 0, 10, std::nullopt }, NumberCase { "1e3", 0, 10000, std::nullopt },
        NumberCase { "0x10", 0, 100, std::nullopt }, NumberCase { "abc", 0, 10, std::nullopt },
        NumberCase { "３", 0, 10, std::nullopt }, // a full-width digit
        NumberCase { "999999999999999999", 0, LLONG_MAX, 999999999999999999LL },
        NumberCase { "99999999999999999999", 0, LLONG_MAX, std::nullopt }));

} // namespace
