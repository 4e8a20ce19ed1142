/*
 * Checks two date-time grammars side by side. Each table row feeds one text to parseRowsetDateTime
 * and to parseDateTimeText and compares both results, rendered in one fixed pattern, against the
 * row's expectations; a refusal is expected as an empty string. A separate test pins the two text
 * forms a NaiveDateTime gives of itself.
 */
#include "rowset/DateTimeText.h"

#include <gtest/gtest.h>

using namespace tunelix::rowset;

namespace {

struct DateTimeCase
{
    const char *name;
    const char *text;
    // What the two grammars make of it: "yyyy-MM-ddTHH:mm:ss.zzz", or "" when refused.
    const char *asRowsetValue;
    const char *asDailyText;
};

// Renders a parse result in the table's pattern. A refusal (an empty optional) comes out as an
// empty string, matching the table's "" entries, and the milliseconds are always shown, so a kept
// or dropped fraction is visible.
std::string shown(const std::optional<NaiveDateTime> &d)
{
    if (!d)
        return {};
    return d->toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

class DateTimeGrammars : public ::testing::TestWithParam<DateTimeCase>
{
};

TEST_P(DateTimeGrammars, ParseAsTheirFormsAllowAndRefuseTheRest)
{
    const DateTimeCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(shown(parseRowsetDateTime(text)), c.asRowsetValue);
    EXPECT_EQ(shown(parseDateTimeText(text)), c.asDailyText);
}

// The lambda names each instance after the case's first field, so a failure names its case. For
// example, full_with_fraction shows the rowset grammar keeping ".9" as 900 ms while the daily
// grammar drops it to .000; zone_dropped shows the rowset grammar ignoring "+08:00" where the
// daily grammar refuses the whole text.
INSTANTIATE_TEST_SUITE_P(Table, DateTimeGrammars,
    ::testing::Values(DateTimeCase { "date_alone", "2024-02-29", "2024-02-29T00:00:00.000", "2024-02-29T00:00:00.000" },
        DateTimeCase {
            "full_with_fraction", "2024-05-01T10:00:00.9", "2024-05-01T10:00:00.900", "2024-05-01T10:00:00.000" },
        DateTimeCase { "zone_dropped", "2024-05-01T10:00:00+08:00", "2024-05-01T10:00:00.000", "" },
        DateTimeCase { "utc_mark", "2024-05-01T10:00:00Z", "2024-05-01T10:00:00.000", "" },
        DateTimeCase { "time_alone_is_day_zero", "08:15:27", "1899-12-30T08:15:27.000", "" },
        DateTimeCase { "slashes_and_a_space", "2024/05/01 10:00", "", "2024-05-01T10:00:00.000" },
        DateTimeCase { "spaces_around", " 2024-05-01 ", "", "2024-05-01T00:00:00.000" },
        DateTimeCase { "minutes_without_seconds", "2024-05-01T10:00", "", "2024-05-01T10:00:00.000" },
        DateTimeCase { "long_fraction", "2024-05-01T10:00:00.1234567891", "", "2024-05-01T10:00:00.000" },
        DateTimeCase { "point_without_digits", "2024-05-01T10:00:00.", "", "" },
        DateTimeCase { "no_such_day", "2023-02-29", "", "" },
        DateTimeCase { "no_such_hour", "2024-05-01T24:00:00", "", "" },
        DateTimeCase { "year_zero", "0000-01-01", "", "" }, DateTimeCase { "words", "yesterday", "", "" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DateTimeText, StoredAndComparedForms)
{
    // The value carries 600 ms, but neither stored form shows milliseconds, as the expectations
    // below check.
    const NaiveDateTime d { 2024, 5, 1, 9, 8, 7, 600 };
    EXPECT_EQ(d.isoText(), QStringLiteral("2024-05-01T09:08:07"));
    EXPECT_EQ(d.compactText(), QStringLiteral("20240501090807"));
}

} // namespace
