#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace tunelix::rowset {

// A wall-clock date and time without a zone: what the catalogue and the daily files hold.
struct NaiveDateTime
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;

    // Held as UTC, so that no zone rule can shift it.
    QDateTime toDateTime() const;
    // "yyyy-MM-ddTHH:mm:ss", the catalogue's stored form (whole seconds).
    QString isoText() const;
    // "yyyyMMddHHmmss", the form LastDateTime values are compared in.
    QString compactText() const;
};

// The two grammars dates and times come in. Both are parsed by hand with one scanner:
// they run for every date value of a daily file, and the local zone is never consulted
// (it is not part of the values, and looking it up per row costs more than the merge).

// An XML recordset value: yyyy-MM-dd[Thh:mm:ss[.f{1,9}]][Z|(+|-)hh:mm], or a time alone
// hh:mm:ss[.f{1,9}] (on day 0, 1899-12-30). A zone suffix is accepted and dropped.
std::optional<NaiveDateTime> parseRowsetDateTime(QStringView text);

// A daily text or a catalogue value: "yyyy-MM-dd", then optionally 'T' or ' ' and
// "HH:mm", ":ss", ".fff" (any number of digits, dropped); '/' may separate the date;
// spaces around it are ignored.
std::optional<NaiveDateTime> parseDateTimeText(QStringView text);

} // namespace tunelix::rowset
