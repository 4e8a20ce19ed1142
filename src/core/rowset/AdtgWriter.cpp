/*
 * Builds a binary TableGram recordset in memory from columns and pending rows, then writes it out.
 * Writer first normalises and checks every row. chooseWire then picks each column's wire type and
 * maximum length from all row images, and writeMeta emits the header and descriptors. Each row
 * becomes an original, insert, change or delete image through writePresence, writeBits and
 * writeValue. Bytes is the little-endian builder beneath all of this, and its patchSize fills in
 * each element's size once the content is written. The free functions wrap Writer for a Rowset, a
 * device or a file.
 */
#include "rowset/AdtgWriter.h"

#include "rowset/AdtgFormat.h"
#include "rowset/AdtgNumbers.h"
#include "rowset/RowsetWriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUuid>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace tunelix::rowset {

namespace {

using namespace adtg;

// Appends little-endian fields to a growing QByteArray, in the layout the reader's ByteSource
// reads back.
class Bytes
{
public:
    void u8(quint8 v) { m_data.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_data.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_data.append(b, 4);
    }
    void raw(const void *p, qsizetype n) { m_data.append(static_cast<const char *>(p), n); }
    void raw(const QByteArray &b) { m_data.append(b); }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    // Writes a 16-bit count of UTF-16 code units, then the units; a string of more than 65535
    // units is refused because the count cannot hold it.
    void lengthPrefixed(const QString &s)
    {
        if (s.size() > 0xFFFF)
            throw RowsetError(QStringLiteral("The name '%1...' is longer than a TableGram holds.").arg(s.left(20)));
        u16(static_cast<quint16>(s.size()));
        utf16(s);
    }
    // The size field of the element that began at `at` (its token), filled in at its end.
    void patchSize(qsizetype at)
    {
        // The size excludes the token and the two size bytes. Example: an element begun at 100,
        // with the data now 140 bytes long, gets size 37.
        const qsizetype size = m_data.size() - at - 3;
        if (size > 0xFFFF)
            throw RowsetError(QStringLiteral("A column description is longer than a TableGram holds."));
        qToLittleEndian<quint16>(static_cast<quint16>(size), m_data.data() + at + 1);
    }
    qsizetype size() const { return m_data.size(); }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

// How one column goes onto the wire: its type code, the maximum length announced in its
// descriptor, its flags, whether its text is UTF-16, and whether its values carry a length prefix.
struct Wire
{
    quint16 type = 0;
    quint32 maxLength = 0;
    quint32 flags = 0;
    bool wide = false;
    bool prefixed = false;
};

// Tells which wire types may carry a column kind, and vets a type the caller picks in wireTypes;
// Decimal allows only DECIMAL and CY.
bool carries(ColumnType kind, quint16 type)
{
    switch (kind) {
    case ColumnType::Int:
        return type == TypeI1 || type == TypeI2 || type == TypeI4 || type == TypeI8 || type == TypeUI1
            || type == TypeUI2 || type == TypeUI4 || type == TypeUI8;
    case ColumnType::Double:
        return type == TypeR4 || type == TypeR8;
    case ColumnType::Decimal:
        return type == TypeDecimal || type == TypeCy;
    case ColumnType::Bool:
        return type == TypeBool;
    case ColumnType::String:
        return type == TypeWStr || type == TypeStr || type == TypeBstr;
    case ColumnType::Bytes:
        return type == TypeBytes;
    case ColumnType::DateTime:
        return type == TypeDate || type == TypeDbDate || type == TypeDbTime || type == TypeDbTimestamp
            || type == TypeFiletime;
    case ColumnType::Uuid:
        return type == TypeGuid;
    }
    return false;
}

class Writer
{
public:
    // A zero code page in the options means kDefaultCodePage. The encoder and decoder for that
    // page are kept and used for every narrow text value.
    Writer(const std::vector<Column> &columns, const AdtgWriteOptions &options)
        : m_columns(columns)
        , m_options(options)
    {
        if (columns.empty() || columns.size() > 0xFFFF)
            throw RowsetError(QStringLiteral("A TableGram holds 1 to 65535 columns, not %1.").arg(columns.size()));
        const quint16 page = options.codePage != 0 ? options.codePage : kDefaultCodePage;
        if (!codecName(page))
            throw RowsetError(QStringLiteral("Unknown code page %1.").arg(options.codePage));
        m_encoder = QStringEncoder(codecName(page), QStringConverter::Flag::Stateless);
        m_decoder = QStringDecoder(codecName(page), QStringConverter::Flag::Stateless);
    }

    QByteArray write(const std::vector<PendingRow> &rows);

private:
    Row normalisedRow(const Row &row, bool allowMissing) const;
    QByteArray textBytes(const QString &text, size_t column) const;
    void chooseWire(const std::vector<const Row *> &images);
    void writeMeta(size_t rowCount);
    void writeValue(const QVariant &v, size_t column);
    void writePresence(const Row &row);
    void writeBits(const std::vector<bool> &bits);
    [[noreturn]] void refuse(size_t column, const QVariant &v, const QString &why) const
    {
        throw RowsetError(
            QStringLiteral("The value '%1' of column '%2' %3.").arg(v.toString(), m_columns[column].name, why));
    }

    const std::vector<Column> &m_columns;
    const AdtgWriteOptions &m_options;
    std::vector<Wire> m_wire;
    mutable QStringEncoder m_encoder; // the code page's, for 8-bit text
    mutable QStringDecoder m_decoder;
    Bytes m_out;
};

// Converts each value through normaliseValue and refuses a null in a non-nullable column; an
// invalid QVariant is a null throughout. Both calls in write() pass false for allowMissing.
Row Writer::normalisedRow(const Row &row, bool allowMissing) const
{
    if (row.size() != m_columns.size())
        throw RowsetError(QStringLiteral("A row has %1 values for %2 columns.").arg(row.size()).arg(m_columns.size()));
    Row out(row.size());
    for (size_t c = 0; c < row.size(); ++c) {
        out[c] = normaliseValue(row[c], m_columns[c]);
        if (!out[c].isValid() && !m_columns[c].nullable && !allowMissing)
            throw RowsetError(QStringLiteral("Column '%1' is not nullable.").arg(m_columns[c].name));
    }
    return out;
}

// Encodes the text in the code page and decodes it back. An encoder error, a decoder error or any
// difference from the input means a character would be lost, and the value is refused. Both
// converters are reset, so the next call starts clean.
QByteArray Writer::textBytes(const QString &text, size_t column) const
{
    QByteArray bytes = m_encoder.encode(text);
    // A character the code page lacks would come back as something else.
    const bool lost = m_encoder.hasError() || QString(m_decoder.decode(bytes)) != text || m_decoder.hasError();
    m_encoder.resetState();
    m_decoder.resetState();
    if (lost)
        refuse(column, text, QStringLiteral("cannot be written in code page %1").arg(m_options.codePage));
    return bytes;
}

// Fills m_wire for every column from the caller's wireTypes or from the values. images holds every
// new value and, for changed rows, the original as well, so the chosen types and lengths fit both
// images.
void Writer::chooseWire(const std::vector<const Row *> &images)
{
    m_wire.resize(m_columns.size());
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const Column &column = m_columns[c];
        Wire &w = m_wire[c];
        const quint16 chosen = c < m_options.wireTypes.size() ? m_options.wireTypes[c] : 0;
        if (chosen != 0) {
            if (!carries(column.type, chosen))
                throw RowsetError(
                    QStringLiteral("Column '%1' cannot be written as type 0x%2.").arg(column.name).arg(chosen, 0, 16));
            w.type = chosen;
        } else {
            switch (column.type) {
            // Picks the narrowest of I4, I8 and UI8 that every value fits: a ULongLong value
            // forces UI8, and any other value outside 32 bits forces I8. Example: 3,000,000,000
            // exceeds 2,147,483,647 and makes the column I8.
            case ColumnType::Int: {
                bool wide = false;
                bool unsignedWide = false; // a value above 2^63-1
                for (const Row *row : images) {
                    const QVariant &v = (*row)[c];
                    if (v.typeId() == QMetaType::ULongLong) {
                        unsignedWide = true;
                    } else if (v.isValid()) {
                        const qlonglong x = v.toLongLong();
                        wide = wide || x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max();
                    }
                }
                w.type = unsignedWide ? TypeUI8 : wide ? TypeI8 : TypeI4;
                break;
            }
            case ColumnType::Double:
                w.type = TypeR8;
                break;
            case ColumnType::Decimal:
                w.type = TypeDecimal;
                break;
            case ColumnType::Bool:
                w.type = TypeBool;
                break;
            case ColumnType::String:
                w.type = m_options.narrowText ? TypeStr : TypeWStr;
                break;
            case ColumnType::Bytes:
                w.type = TypeBytes;
                break;
            case ColumnType::DateTime:
                w.type = TypeDbTimestamp;
                break;
            case ColumnType::Uuid:
                w.type = TypeGuid;
                break;
            }
        }
        w.flags = FlagWrite;
        if (column.nullable)
            w.flags |= FlagNullable | FlagMayBeNull;
        if (column.isLong)
            w.flags |= FlagLong;
        // Fixed-size types announce their byte size as maxLength and are never prefixed.
        if (fixedSize(w.type) > 0) {
            w.flags |= FlagFixedLength;
            w.maxLength = static_cast<quint32>(fixedSize(w.type));
            continue;
        }
        // Text and bytes: the maximum length counts characters for wide text, bytes
        // otherwise (the longest value, or the column's own maximum).
        w.prefixed = true;
        // STR counts as wide only under the Unicode header, which matches how the reader treats
        // STR columns.
        w.wide = w.type == TypeWStr || w.type == TypeBstr || (w.type == TypeStr && m_options.unicodeHeader);
        // Starts from the column's own maximum, at least 1, and raises it to the longest value.
        // Narrow text is measured in encoded bytes, which also refuses unencodable text before
        // anything is written.
        qint64 longest = std::max(column.maxLength, 1);
        for (const Row *row : images) {
            const QVariant &v = (*row)[c];
            if (!v.isValid())
                continue;
            qint64 units = 0;
            if (w.type == TypeBytes)
                units = v.toByteArray().size();
            else if (w.wide)
                units = v.toString().size();
            else
                units = textBytes(v.toString(), c).size();
            longest = std::max(longest, units);
        }
        // ADO's long columns announce 2^30-1 characters of wide text, 2^31-1 bytes else.
        const qint64 most = w.wide ? 0x3FFFFFFF : 0x7FFFFFFF;
        if (longest > most)
            throw RowsetError(QStringLiteral("Column '%1' holds a value too long for a TableGram.").arg(column.name));
        // A long column announces the ceiling instead of its longest value.
        w.maxLength = column.isLong ? quint32(most) : quint32(longest);
    }
}

// Emits the header, handler options, result descriptor, record-set context, one table descriptor
// and one descriptor per column, in the order the reader's run() expects. chooseWire must run
// first, since each column descriptor carries its wire type, length and flags.
void Writer::writeMeta(size_t rowCount)
{
    // Header: token, size 7, "TG!", version 0.0, little-endian, the Unicode flag.
    m_out.raw(kSignature, kSignatureSize);
    m_out.u16(0);
    m_out.u8(0);
    m_out.u8(m_options.unicodeHeader ? 1 : 0);

    // Each element writes a zero size first and patches it once its content is complete.
    qsizetype at = m_out.size();
    m_out.u8(TokenHandlerOptions);
    m_out.u16(0);
    m_out.raw(kRecordSetGuid, 16);
    m_out.u8(1); // update columns only
    m_out.lengthPrefixed({});
    m_out.lengthPrefixed({});
    m_out.lengthPrefixed({});
    m_out.u16(1); // synchronous
    m_out.patchSize(at);

    const auto n = static_cast<quint16>(m_columns.size());
    at = m_out.size();
    m_out.u8(TokenResultDescriptor);
    m_out.u16(0);
    m_out.raw(kResultDescriptorGuid, 16);
    m_out.u8(0); // reserved
    m_out.u8(0); // snapshot
    m_out.u8(0); // not normalised
    // All columns are visible, so the visible and total counts are both n.
    m_out.u16(n);
    m_out.u16(n);
    m_out.u16(0); // computed columns
    m_out.u16(1); // one base table
    m_out.u16(0);
    // The row count field is 32 bits wide; larger counts are clamped to its maximum.
    m_out.u32(static_cast<quint32>(std::min<size_t>(rowCount, 0xFFFFFFFFu)));
    m_out.patchSize(at);

    // The record-set context is written with size 0, which the reader skips over.
    m_out.u8(TokenResultContext);
    m_out.u16(0); // no property sets

    at = m_out.size();
    m_out.u8(TokenTableDescriptor);
    m_out.u16(0);
    m_out.u16(1);
    m_out.lengthPrefixed(m_options.tableName);
    m_out.lengthPrefixed(m_options.tableName);
    m_out.u16(m_options.codePage);
    m_out.u16(n);
    m_out.u16(0); // no key columns
    m_out.patchSize(at);

    for (size_t c = 0; c < m_columns.size(); ++c) {
        const Column &column = m_columns[c];
        const Wire &w = m_wire[c];
        if (column.name.isEmpty())
            throw RowsetError(QStringLiteral("Column %1 has no name.").arg(c + 1));
        at = m_out.size();
        m_out.u8(TokenColumnDescriptor);
        m_out.u16(0);
        // No base table ordinal is written, so the reader maps each narrow column to this single
        // table's page through its first-table fallback.
        m_out.u8(0x80); // presence: the friendly name ...
        m_out.u8(0x01); // ... and IsAutoIncrement, as ADO's own recordsets have them
        m_out.u8(0x00);
        // Ordinals are 1-based, as the reader requires.
        m_out.u16(static_cast<quint16>(c + 1));
        m_out.lengthPrefixed(column.name);
        m_out.u16(w.type);
        m_out.u32(w.maxLength);
        m_out.u32(w.type == TypeDecimal ? 28 : 0xFF); // precision
        m_out.u32(0xFF); // scale: each DECIMAL carries its own
        m_out.u32(w.flags);
        // The two-byte IsAutoIncrement value that the presence map announces.
        m_out.u16(0); // not auto-increment
        // Any nonzero value reads back as visible.
        m_out.u16(0xFFFF); // visible
        m_out.patchSize(at);
    }
}

// Packs the bits most significant first and pads the last byte with zeros; readBitmap reads them
// back in the same order.
void Writer::writeBits(const std::vector<bool> &bits)
{
    QByteArray bytes((qsizetype(bits.size()) + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            bytes[qsizetype(i / 8)] = char(uchar(bytes[qsizetype(i / 8)]) | (0x80 >> (i % 8)));
    }
    m_out.raw(bytes);
}

// Writes one bit per nullable column, set when the column has a value, then the values of all
// non-null columns in column order. Non-nullable columns are never null here, because
// normalisedRow refused that case.
void Writer::writePresence(const Row &row)
{
    std::vector<bool> bits;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].nullable)
            bits.push_back(row[c].isValid());
    }
    writeBits(bits);
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (row[c].isValid())
            writeValue(row[c], c);
    }
}

// Writes one non-null value in its column's wire form. Fixed-size types go out directly, while
// text and bytes fall through to the length-prefixed tail.
void Writer::writeValue(const QVariant &v, size_t c)
{
    const Wire &w = m_wire[c];
    // Refuses any ULongLong value and any value outside [lo, hi]. Example: 300 in a UI1 column
    // fails, while 255 passes.
    const auto range = [&](qlonglong lo, qlonglong hi) {
        const qlonglong x = v.toLongLong();
        if (v.typeId() == QMetaType::ULongLong || x < lo || x > hi)
            refuse(c, v, QStringLiteral("does not fit the column's %1-byte integers").arg(fixedSize(w.type)));
        return x;
    };
    switch (w.type) {
    case TypeI1:
        m_out.u8(static_cast<quint8>(static_cast<qint8>(range(-128, 127))));
        return;
    case TypeUI1:
        m_out.u8(static_cast<quint8>(range(0, 255)));
        return;
    case TypeI2:
        m_out.u16(static_cast<quint16>(static_cast<qint16>(range(-32768, 32767))));
        return;
    case TypeUI2:
        m_out.u16(static_cast<quint16>(range(0, 65535)));
        return;
    case TypeI4:
        m_out.u32(static_cast<quint32>(
            static_cast<qint32>(range(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))));
        return;
    case TypeUI4:
        m_out.u32(static_cast<quint32>(range(0, std::numeric_limits<quint32>::max())));
        return;
    case TypeI8:
    case TypeUI8: {
        // A ULongLong value fits only a UI8 column; in an I8 column it is refused instead of
        // wrapped.
        if (v.typeId() == QMetaType::ULongLong) {
            if (w.type != TypeUI8)
                refuse(c, v, QStringLiteral("does not fit the column's signed 8-byte integers"));
            char b[8];
            qToLittleEndian<quint64>(v.toULongLong(), b);
            m_out.raw(b, 8);
            return;
        }
        const qlonglong x = w.type == TypeUI8 ? range(0, std::numeric_limits<qint64>::max()) : v.toLongLong();
        char b[8];
        qToLittleEndian<qint64>(x, b);
        m_out.raw(b, 8);
        return;
    }
    case TypeR4: {
        const auto f = static_cast<float>(v.toDouble());
        if (!std::isfinite(f))
            refuse(c, v, QStringLiteral("does not fit a 4-byte float"));
        char b[4];
        qToLittleEndian<float>(f, b);
        m_out.raw(b, 4);
        return;
    }
    case TypeR8: {
        char b[8];
        qToLittleEndian<double>(v.toDouble(), b);
        m_out.raw(b, 8);
        return;
    }
    case TypeDecimal:
    case TypeCy: {
        const auto bytes = w.type == TypeCy ? currencyBytes(v.toString()) : decimalBytes(v.toString());
        if (!bytes)
            refuse(c, v,
                w.type == TypeCy ? QStringLiteral("is not a currency amount (four decimals, 64 bits)")
                                 : QStringLiteral("is not a decimal of 96 bits and at most 28 decimals"));
        m_out.raw(*bytes);
        return;
    }
    case TypeBool:
        // True is written as 0xFFFF; the reader treats any nonzero value as true.
        m_out.u16(v.toBool() ? 0xFFFF : 0);
        return;
    case TypeGuid: {
        const QUuid u = v.toUuid();
        m_out.u32(u.data1);
        m_out.u16(u.data2);
        m_out.u16(u.data3);
        m_out.raw(u.data4, 8);
        return;
    }
    case TypeDate:
    case TypeDbDate:
    case TypeDbTime:
    case TypeDbTimestamp:
    case TypeFiletime: {
        const auto bytes = dateTimeBytes(w.type, v.toDateTime());
        if (!bytes)
            refuse(c, v, QStringLiteral("is outside the dates this type holds"));
        m_out.raw(*bytes);
        return;
    }
    default:
        break;
    }
    // Text and bytes behind a length prefix counting bytes, also for wide text; the
    // prefix is one byte when the column's maximum is at most 255 bytes (twice its
    // characters for wide text), else four, as ADO writes and reads it.
    QByteArray payload;
    if (w.type == TypeBytes) {
        payload = v.toByteArray();
    } else if (w.wide) {
        Bytes b;
        b.utf16(v.toString());
        payload = b.data();
    } else {
        payload = textBytes(v.toString(), c);
    }
    // The prefix width follows the announced maximum exactly as the reader computes it, and
    // chooseWire sized that maximum from these same values, so the length fits the prefix.
    const qint64 maxBytes = qint64(w.maxLength) * (w.wide ? 2 : 1);
    if (maxBytes <= 255)
        m_out.u8(static_cast<quint8>(payload.size()));
    else
        m_out.u32(static_cast<quint32>(payload.size()));
    m_out.raw(payload);
}

// Every row is normalised before any byte is written, so a bad value throws and nothing is
// produced. Wire choice, metadata, one image per row and the end token then follow in that order.
QByteArray Writer::write(const std::vector<PendingRow> &rows)
{
    // Convert and check every value first, so a bad value writes nothing.
    std::vector<Row> values;
    std::vector<Row> originals;
    values.reserve(rows.size());
    for (const PendingRow &r : rows) {
        values.push_back(normalisedRow(r.values, false));
        originals.push_back(r.kind == PendingRow::Kind::Changed ? normalisedRow(r.original, false) : Row());
    }
    // The pointers are taken only after both vectors are complete, since push_back may move their
    // rows.
    std::vector<const Row *> images;
    for (size_t i = 0; i < rows.size(); ++i) {
        images.push_back(&values[i]);
        if (rows[i].kind == PendingRow::Kind::Changed)
            images.push_back(&originals[i]);
    }
    chooseWire(images);
    writeMeta(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &v = values[i];
        switch (rows[i].kind) {
        case PendingRow::Kind::Unchanged:
            m_out.u8(TokenOriginalRow);
            writePresence(v);
            break;
        case PendingRow::Kind::Deleted:
            // A deleted row is its original image followed by the delete token, which the reader
            // consumes and drops.
            m_out.u8(TokenOriginalRow);
            writePresence(v);
            m_out.u8(TokenDeleteRow);
            break;
        case PendingRow::Kind::Inserted: {
            // An insert sets update bits for the present values and leaves the null map empty:
            // absent values are simply not written.
            m_out.u8(TokenInsertRow);
            std::vector<bool> update(m_columns.size());
            for (size_t c = 0; c < m_columns.size(); ++c)
                update[c] = v[c].isValid();
            writeBits(update);
            writeBits(std::vector<bool>(m_columns.size(), false));
            for (size_t c = 0; c < m_columns.size(); ++c) {
                if (update[c])
                    writeValue(v[c], c);
            }
            break;
        }
        case PendingRow::Kind::Changed: {
            const Row &o = originals[i];
            // A change row is the original image, followed by the change token and two maps
            // against the new values.
            m_out.u8(TokenOriginalRow);
            writePresence(o);
            m_out.u8(TokenChangeRow);
            std::vector<bool> update(m_columns.size());
            std::vector<bool> toNull(m_columns.size());
            for (size_t c = 0; c < m_columns.size(); ++c) {
                // Values compare by validity and by valueText for the column type. Example:
                // original 'a' and new null set only the null bit; original null and new 5 set
                // only the update bit; equal values set neither, so the reader keeps the original.
                const bool same = v[c].isValid() == o[c].isValid()
                    && valueText(v[c], m_columns[c].type) == valueText(o[c], m_columns[c].type);
                // A value set to null is marked in the null map alone, as ADO marks it.
                update[c] = !same && v[c].isValid();
                toNull[c] = !same && !v[c].isValid();
            }
            writeBits(update);
            writeBits(toNull);
            for (size_t c = 0; c < m_columns.size(); ++c) {
                if (update[c])
                    writeValue(v[c], c);
            }
            break;
        }
        }
    }
    // The end token must come last, since the reader refuses any byte after it.
    m_out.u8(TokenDone);
    return m_out.data();
}

} // namespace

QByteArray pendingToAdtg(
    const std::vector<Column> &columns, const std::vector<PendingRow> &rows, const AdtgWriteOptions &options)
{
    Writer writer(columns, options);
    return writer.write(rows);
}

// Every row is written as unchanged, so the output holds only original images.
QByteArray rowsetToAdtg(const Rowset &rowset, const AdtgWriteOptions &options)
{
    std::vector<PendingRow> rows;
    rows.reserve(rowset.rows.size());
    for (const Row &r : rowset.rows)
        rows.push_back({ PendingRow::Kind::Unchanged, r, {} });
    return pendingToAdtg(rowset.columns, rows, options);
}

// The bytes are built in full before writing, so a refused value leaves the device untouched; a
// short write throws with the device's error.
void writeAdtg(QIODevice &out, const std::vector<Column> &columns, const std::vector<PendingRow> &rows,
    const AdtgWriteOptions &options)
{
    const QByteArray bytes = pendingToAdtg(columns, rows, options);
    if (out.write(bytes) != bytes.size())
        throw RowsetError(QStringLiteral("Cannot write the recordset: %1").arg(out.errorString()));
}

// QSaveFile writes to a temporary file and replaces path only on a successful commit, so a failure
// leaves any earlier file in place.
void writeAdtgFile(const QString &path, const Rowset &rowset, const AdtgWriteOptions &options)
{
    const QByteArray bytes = rowsetToAdtg(rowset, options);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw RowsetError(QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
}

} // namespace tunelix::rowset
