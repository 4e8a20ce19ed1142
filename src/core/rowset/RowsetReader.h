#pragma once

#include "rowset/Rowset.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace tunelix::rowset {

// What a reader is told that the file does not say.
struct ReadOptions
{
    // The Windows code page of 8-bit text (STR columns) in a binary file, unless the file
    // names one: ADO writes none. The catalogue's is GBK (936); the publisher's --code-page
    // and kelvox's KELVOX_CODE_PAGE set another (adtg::codePageNamed reads a name). Text
    // that is not valid in it is refused, naming the code page, rather than read wrongly.
    quint16 codePage = 936;

    // Bounds on what a file may expand to, whatever its size on disk (an empty value costs
    // a byte or nothing on the wire, but a value in memory): the most visible columns, the
    // most values (rows x columns) and the most bytes of text and binary values (UTF-16
    // counted as held). A file beyond one is refused with a RowsetError saying which, as
    // soon as it is seen. 0: no bound. update::kManifestReading and kDailyReading set them.
    int maxColumns = 0;
    qint64 maxValues = 0;
    qint64 maxValueBytes = 0;
};

// Reads a recordset that ADO persisted (manifest ver.xml, daily catalogue files), in its
// XML form or in the binary TableGram form, told apart by the first bytes whatever the
// file's name; the binary form goes to readAdtg() (AdtgReader.h), which hands the sink
// the same columns and live rows. Any thread; no shared state.
//
// What the XML reader accepts, deliberately:
// - elements matched by namespace URI and local name, never by prefix;
// - columns declared inside the row ElementType or at schema level and referenced by
//   s:attribute; aliases (name + rs:name); ordering by rs:number; the type on
//   s:datatype or on the AttributeType itself, a missing type meaning a string;
//   hidden provider columns (rs:hidden='true') are left out;
// - a column is nullable when rs:nullable says 'true' (whatever rs:maybenull says: ADO
//   writes both for a column Fields.Append made nullable), else unless rs:nullable or
//   rs:maybenull says 'false'; an absent attribute is null, and an absent non-nullable
//   value is an error;
// - values in the same forms as the binary reader's: an exact number in its one text
//   form (".0000" reads as "0"), an r4 through its float, whitespace inside bin.hex
//   ignored (ADO wraps long values over lines);
// - UTF-8 or UTF-16 (ADO saves the latter through a stream), as the document says;
// - values parsed strictly and culture-invariantly; a date-time keeps the clock time as
//   written (a zone suffix is accepted and dropped, since the catalogue holds naive times);
// - pending changes: the live table is the plain rows, the inserted rows, and each
//   updated row (its original overlaid with the new image's values, null where its
//   rs:forcenull names a column), in file order;
//   deleted rows are not live.
// What it refuses with a RowsetError naming file, line and column: malformed XML,
// a missing schema or data section, an unknown type, a value that does not parse,
// and a hierarchical recordset (nested ElementType or child elements of a row).
Rowset readRowsetFile(const QString &path, const ReadOptions &options = {});
Rowset readRowset(QIODevice &device, const QString &sourceName, const ReadOptions &options = {});

// Receives a recordset while it is read, so that a large file never has to be held
// whole: `columns` once, when the schema has been read, then `row` for each live row in
// file order (the same rows readRowset would keep). An exception thrown by the sink
// ends the reading and leaves the reader as it is.
class RowsetSink
{
public:
    virtual ~RowsetSink() = default;
    virtual void columns(const std::vector<Column> &columns) = 0;
    // `row` is only valid during the call.
    virtual void row(const Row &row) = 0;
};

// The streaming forms: the same checks and errors, but an error may come after some
// rows have reached the sink.
void readRowsetFile(const QString &path, RowsetSink &sink, const ReadOptions &options = {});
void readRowset(QIODevice &device, const QString &sourceName, RowsetSink &sink, const ReadOptions &options = {});
Rowset readRowset(const QByteArray &document, const QString &sourceName = QStringLiteral("recordset"),
    const ReadOptions &options = {});

} // namespace tunelix::rowset
