#pragma once

#include "rowset/Rowset.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

namespace tunelix::rowset {

// How the binary writer lays values out. The defaults suit a catalogue server: text in
// UTF-16, integers as 4 bytes (8 when a value needs it), dates as DBTIMESTAMP.
struct AdtgWriteOptions
{
    // String columns as 8-bit text (DBTYPE_STR) in `codePage` instead of UTF-16
    // (DBTYPE_WSTR); a character the code page lacks makes the write fail.
    bool narrowText = false;
    // The code page written into the table descriptor (0: the default, GBK).
    quint16 codePage = 0;
    // The header's Unicode flag: 8-bit text columns then carry UTF-16 on the wire.
    bool unicodeHeader = false;
    // Per column, the type code to write instead of the default for its ColumnType
    // (adtg::TypeDate for an OLE DATE, adtg::TypeCy for currency, adtg::TypeI2 ...);
    // 0 or a missing entry keeps the default. A type that cannot carry the column's kind
    // or one of its values throws RowsetError.
    std::vector<quint16> wireTypes;
    // The base table's name in the table descriptor.
    QString tableName;
};

// One row of a recordset with pending changes, as ADO saves it in batch mode.
struct PendingRow
{
    enum class Kind { Unchanged, Inserted, Changed, Deleted };
    Kind kind = Kind::Unchanged;
    Row values; // the row (Changed: its new image)
    Row original; // Changed only: the row as it was read; columns whose text differs are
                  // written as changed, a value that became null as set to null
};

// Writes recordsets in the binary TableGram form ([MS-ADTG] adtgTablegram) that the
// reader takes: for the catalogue publisher (--format adtg) and the tests. Any thread.
// Values are converted to the column's type as writeRowset() does and refused with a
// RowsetError when they do not fit; a bad value writes nothing. Column names and values
// round-trip through readRowset() to the same texts (a decimal written as "1e3" reads
// as "1000", its exact value).
void writeAdtg(QIODevice &out, const std::vector<Column> &columns, const std::vector<PendingRow> &rows,
    const AdtgWriteOptions &options = {});
QByteArray rowsetToAdtg(const Rowset &rowset, const AdtgWriteOptions &options = {});
QByteArray pendingToAdtg(
    const std::vector<Column> &columns, const std::vector<PendingRow> &rows, const AdtgWriteOptions &options = {});
// Writes beside `path` and renames into place, so a reader never sees half a file.
void writeAdtgFile(const QString &path, const Rowset &rowset, const AdtgWriteOptions &options = {});

} // namespace tunelix::rowset
