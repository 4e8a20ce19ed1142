/*
 * Parses the two text grammars for zone-less date-times by hand and formats NaiveDateTime back
 * into text. Both parsers drive one Scanner, which consumes the text strictly left to right: each
 * step either matches and advances or fails, and the parser gives up at the first failure, so it
 * never backtracks. Fields are checked with QDate and QTime only after they are all read, and no
 * time zone is ever consulted.
 */
#include "rowset/DateTimeText.h"

#include <QDate>
#include <QTime>

#include <cstdio>

namespace tunelix::rowset {

namespace {

// Reads fixed-width numbers and single separators from left to right.
class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_at == m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_at]; }
    qsizetype remaining() const { return m_text.size() - m_at; }

    // Exactly `count` decimal digits.
    bool digits(int count, int &out)
    {
        // On a short or non-digit run the position stays where it was and out is left untouched.
        if (remaining() < count)
            return false;
        int v = 0;
        for (int k = 0; k < count; ++k) {
            const char16_t c = m_text[m_at + k].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        m_at += count;
        out = v;
        return true;
    }
    bool take(char16_t c)
    {
        if (atEnd() || m_text[m_at].unicode() != c)
            return false;
        ++m_at;
        return true;
    }
    bool takeEither(char16_t a, char16_t b) { return take(a) || take(b); }
    // A fraction's digits after its point: at least one, at most `most` (0: any); the
    // first three are the milliseconds.
    bool fraction(int most, int &msec)
    {
        int count = 0;
        int digit = 0;
        msec = 0;
        // Stops after `most` digits and leaves any further digit unread, so the caller's end check
        // refuses it; digits after the third are consumed but not kept.
        while ((most == 0 || count < most) && peek().isDigit() && digits(1, digit)) {
            if (count < 3)
                msec = msec * 10 + digit;
            ++count;
        }
        // Scales the kept digits to milliseconds: ".5" gives 5, then 50, then 500; ".123456" stops
        // adding at 123.
        for (int k = count; k < 3; ++k)
            msec *= 10;
        return count > 0;
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

bool validDate(const NaiveDateTime &d) { return QDate::isValid(d.year, d.month, d.day); }

bool validTime(const NaiveDateTime &d) { return QTime::isValid(d.hour, d.minute, d.second, d.msec); }

} // namespace

QDateTime NaiveDateTime::toDateTime() const
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

QString NaiveDateTime::isoText() const
{
    char buffer[24];
    // Milliseconds are not written; the 19 characters and the terminator fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return QString::fromLatin1(buffer);
}

QString NaiveDateTime::compactText() const
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    return QString::fromLatin1(buffer);
}

std::optional<NaiveDateTime> parseRowsetDateTime(QStringView text)
{
    Scanner s(text);
    NaiveDateTime d { 1899, 12, 30 }; // a time alone is a day-0 value
    bool haveDate = false;
    // A '-' at index 4 of a text at least ten characters long marks a leading date; any other text
    // is tried as a time alone.
    if (text.size() >= 10 && text[4] == QLatin1Char('-')) {
        if (!s.digits(4, d.year) || !s.take(u'-') || !s.digits(2, d.month) || !s.take(u'-') || !s.digits(2, d.day))
            return std::nullopt;
        if (!validDate(d) || d.year < 1)
            return std::nullopt;
        haveDate = true;
    }
    // A date with no 'T' keeps hour, minute and second at 0, while a time alone must have all
    // three.
    if (!haveDate || s.take(u'T')) {
        if (!s.digits(2, d.hour) || !s.take(u':') || !s.digits(2, d.minute) || !s.take(u':') || !s.digits(2, d.second))
            return std::nullopt;
        if (s.take(u'.') && !s.fraction(9, d.msec))
            return std::nullopt;
        if (!validTime(d))
            return std::nullopt;
    }
    // A 'Z' ends the zone; otherwise a sign must be followed by hh:mm. Either way the offset is
    // discarded, so "2020-01-02T03:04:05+08:00" keeps 03:04:05.
    if (!s.take(u'Z') && s.takeEither(u'+', u'-')) {
        int zoneHours = 0, zoneMinutes = 0;
        if (!s.digits(2, zoneHours) || !s.take(u':') || !s.digits(2, zoneMinutes))
            return std::nullopt;
    }
    if (!s.atEnd())
        return std::nullopt;
    return d;
}

std::optional<NaiveDateTime> parseDateTimeText(QStringView text)
{
    Scanner s(text.trimmed());
    NaiveDateTime d;
    // Each separator is matched on its own, so a mixed "2020/01-02" is accepted as well.
    if (!s.digits(4, d.year) || !s.takeEither(u'-', u'/') || !s.digits(2, d.month) || !s.takeEither(u'-', u'/')
        || !s.digits(2, d.day))
        return std::nullopt;
    if (!s.atEnd()) {
        if (!s.takeEither(u'T', u' ') || !s.digits(2, d.hour) || !s.take(u':') || !s.digits(2, d.minute))
            return std::nullopt;
        // Seconds are optional and default to 0, and a fraction can follow only the seconds:
        // "2024-03-05 07:08" gives 07:08:00.
        if (!s.atEnd() && (!s.take(u':') || !s.digits(2, d.second)))
            return std::nullopt;
        if (!s.atEnd()) {
            int dropped = 0;
            // The fraction may have any number of digits; all are discarded and msec stays 0.
            if (!s.take(u'.') || !s.fraction(0, dropped) || !s.atEnd())
                return std::nullopt;
        }
    }
    if (!validDate(d) || !validTime(d))
        return std::nullopt;
    return d;
}

} // namespace tunelix::rowset
