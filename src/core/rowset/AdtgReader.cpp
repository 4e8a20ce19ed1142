/*
 * Parses a binary TableGram recordset from a QIODevice and streams it to a RowsetSink: first the
 * column metadata, then one row at a time. ByteSource buffers the device in chunks and turns every
 * short read into a RowsetError that names the byte offset. Parser walks the elements in the fixed
 * order run() demands: header, handler options, result descriptor, record-set context, table
 * descriptors, column descriptors, then rows. finishColumns() turns the column descriptors into
 * ColumnDecl wire rules and text decoders. readRows() applies those rules to each original,
 * changed, inserted or deleted row image, and deliver() projects the result onto the visible
 * columns.
 */
#include "rowset/AdtgReader.h"

#include "rowset/AdtgFormat.h"
#include "rowset/AdtgNumbers.h"

#include <QDateTime>
#include <QIODevice>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace tunelix::rowset {

namespace {

using namespace adtg;

// The bytes of the device, read in chunks as the parser asks for them. The buffer only
// ever holds bytes that really came from the device, so a huge length in the file costs
// nothing before it is found to run past the end.
class ByteSource
{
public:
    ByteSource(QIODevice &device, const QString &sourceName)
        : m_device(device)
        , m_source(sourceName)
    {
        // For a device with a known size, m_known holds the bytes left from the current position,
        // so tryEnsure can refuse an oversized request without reading anything. A sequential
        // device leaves m_known at -1, and only a failed read ends the data.
        if (!device.isSequential())
            m_known = std::max<qint64>(0, device.size() - device.pos());
    }

    // Offsets count from where the device stood at construction, not from the device's own start;
    // m_base is how many parsed bytes have been dropped from the front of the buffer.
    qint64 offset() const { return m_base + m_pos; }

    // Every parse error goes through here, formatted as source, byte offset and message, and
    // thrown as RowsetError; it never returns.
    [[noreturn]] void failAt(qint64 at, const QString &what) const
    {
        throw RowsetError(QStringLiteral("%1: byte %2: %3").arg(m_source).arg(at).arg(what));
    }
    [[noreturn]] void fail(const QString &what) const { failAt(offset(), what); }

    // The next n bytes, valid until the next call; the position moves past them.
    const uchar *take(qint64 n, const char *what)
    {
        // The returned pointer points into m_buffer, which the next ensure may shift or
        // reallocate, so a caller must finish with it before reading anything else.
        ensure(n, what);
        const uchar *p = reinterpret_cast<const uchar *>(m_buffer.constData()) + m_pos;
        m_pos += static_cast<qsizetype>(n);
        return p;
    }
    // Skipping still goes through ensure, so a declared size that runs past the end fails here
    // instead of passing silently.
    void skip(qint64 n, const char *what) { take(n, what); }

    // Multi-byte reads are little-endian only; readHeader refuses the big-endian form, so no other
    // byte order reaches them.
    quint8 u8(const char *what) { return *take(1, what); }
    quint16 u16(const char *what) { return qFromLittleEndian<quint16>(take(2, what)); }
    quint32 u32(const char *what) { return qFromLittleEndian<quint32>(take(4, what)); }

    // The next byte without taking it; -1 at the end of the data.
    int peek()
    {
        // Running out of data is not an error here: run() and readRows() rely on -1 to see the end
        // of the stream.
        if (!tryEnsure(1))
            return -1;
        return static_cast<uchar>(m_buffer.at(m_pos));
    }

private:
    // Makes at least n unread bytes available at m_pos, or returns false when the data ends first.
    // Example: with 10 bytes left in the buffer and n = 4 it returns at once; with n = 3 MiB it
    // drops the parsed prefix, then reads 1 MiB chunks until the buffer holds 3 MiB or a read
    // returns nothing.
    bool tryEnsure(qint64 n)
    {
        const qint64 have = m_buffer.size() - m_pos;
        if (have >= n)
            return true;
        // When the size is known, a request beyond the end is refused before any memory is grown
        // for it.
        if (m_known >= 0 && offset() + n > m_known)
            return false;
        if (m_pos > 0) { // drop what was parsed before reading more
            m_buffer.remove(0, m_pos);
            m_base += m_pos;
            m_pos = 0;
        }
        while (m_buffer.size() < n) {
            // Each read asks for at least 64 KiB, so small requests do not become many device
            // reads, and for at most 1 MiB, so a large length grows the buffer only as fast as
            // real bytes arrive.
            const qint64 want = std::max<qint64>(n - m_buffer.size(), 64 * 1024);
            const qint64 chunk = std::min<qint64>(want, 1 << 20);
            const qsizetype old = m_buffer.size();
            m_buffer.resize(old + static_cast<qsizetype>(chunk));
            const qint64 got = m_device.read(m_buffer.data() + old, chunk);
            // The buffer shrinks back to what was actually read, so it never keeps uninitialised
            // bytes; a read returning 0 or -1 ends the data.
            m_buffer.resize(old + static_cast<qsizetype>(std::max<qint64>(got, 0)));
            if (got <= 0)
                return false;
        }
        return true;
    }
    void ensure(qint64 n, const char *what)
    {
        // A negative count, which a bad size could produce, is an error rather than an empty read.
        if (n < 0 || !tryEnsure(n))
            fail(QStringLiteral("the %1 runs past the end of the data").arg(QLatin1String(what)));
    }

    QIODevice &m_device;
    QString m_source;
    QByteArray m_buffer;
    // Position of the next unread byte inside m_buffer; the bytes before it are already parsed and
    // are dropped on the next refill.
    qsizetype m_pos = 0;
    qint64 m_base = 0; // file offset of m_buffer[0]
    qint64 m_known = -1; // total bytes when the device knows its size
};

// One column's descriptor as read from the file, plus the wire rules finishColumns() derives from
// it; readValue() consults only this when parsing a value.
struct ColumnDecl
{
    qint64 at = 0; // offset of its descriptor
    // The 1-based position from the descriptor; finishColumns sorts the columns on it and refuses
    // duplicates.
    int ordinal = 0;
    QString name;
    quint16 dbType = 0;
    quint32 maxLength = 0;
    quint32 flags = 0;
    bool visible = true;
    // Stays -1 when the descriptor names no base table; the column then falls back to the first
    // table's code page.
    int tableOrdinal = -1;
    ColumnType type = ColumnType::String;
    bool nullable = false;
    bool wide = false; // text carried as UTF-16LE
    bool prefixed = false; // a length prefix precedes the value
    bool shortPrefix = false; // one byte rather than four
    qint64 maxBytes = 0; // text and bytes: the most bytes a value may have
    int decoder = -1; // index into the narrow-text decoders
};

// Holds the state one read builds up: the header's text flag, the table code pages, the sorted
// columns and their decoders. One instance parses one stream through run().
class Parser
{
public:
    Parser(QIODevice &device, const QString &sourceName, RowsetSink &sink, const ReadOptions &options)
        : m_in(device, sourceName)
        , m_sink(sink)
        , m_options(options)
    {
    }
    void run();

private:
    void readHeader();
    // An element whose content we do not need: its token, its size, then that many bytes.
    void skipSized(const char *what);
    void readResultDescriptor();
    void readTableDescriptor();
    void readColumnDescriptor();
    void finishColumns();
    void readRows();
    QString lengthPrefixedString(const char *what);
    // Reads the values of one row image: presence given per column by `present`.
    void readValues(std::vector<QVariant> &into, const std::vector<bool> &present);
    void readValue(QVariant &out, const ColumnDecl &c);
    void readOriginal(std::vector<QVariant> &row);
    void readUpdate(std::vector<QVariant> &row, bool insert);
    std::vector<bool> readBitmap(size_t bits, const char *what);
    void deliver(const std::vector<QVariant> &row);
    QString narrowText(const uchar *p, qint64 n, const ColumnDecl &c);
    [[noreturn]] void badValue(qint64 at, const ColumnDecl &c, const QString &why) const
    {
        m_in.failAt(at, QStringLiteral("column '%1': %2").arg(c.name, why));
    }

    ByteSource m_in;
    RowsetSink &m_sink;
    const ReadOptions &m_options;
    // Set from the header; it makes STR columns wide UTF-16 instead of 8-bit text.
    bool m_unicode = false;
    // Counts from the result descriptor; m_totalCount caps how many column descriptors are
    // accepted.
    int m_visibleCount = 0;
    int m_totalCount = 0;
    std::map<int, quint16> m_tableCodePages; // table ordinal -> code page
    // The code page of the first table descriptor, used by narrow columns whose table ordinal
    // matches no table.
    quint16 m_firstCodePage = 0;
    bool m_sawTable = false;
    std::vector<ColumnDecl> m_columns; // ordinal order once finished
    // One decoder per distinct code page, shared by every narrow column on that page;
    // m_decoderPages holds the page of each decoder at the same index.
    std::vector<std::unique_ptr<QStringDecoder>> m_decoders;
    std::vector<quint16> m_decoderPages;
    std::vector<int> m_visible; // indices into m_columns of the columns handed out
    // The number of bits in an original row's presence map: one per nullable column.
    size_t m_nullableCount = 0;
    // Reused for every row, so delivering does not allocate a new row each time.
    Row m_out;
};

// The element order is fixed, and an element out of place fails with the token expected at that
// offset. Table and column descriptors may repeat, while a further result descriptor after the
// columns means a child recordset and is refused. The columns must be finished, and the sink told
// of them, before the first row is read.
void Parser::run()
{
    readHeader();
    if (m_in.peek() != TokenHandlerOptions)
        m_in.fail(QStringLiteral("expected the handler options (token 0x02)"));
    skipSized("handler options");
    if (m_in.peek() != TokenResultDescriptor)
        m_in.fail(QStringLiteral("expected the result descriptor (token 0x03)"));
    readResultDescriptor();
    if (m_in.peek() != TokenResultContext)
        m_in.fail(QStringLiteral("expected the record-set context (token 0x10)"));
    skipSized("record-set context");
    while (m_in.peek() == TokenTableDescriptor)
        readTableDescriptor();
    while (m_in.peek() == TokenColumnDescriptor)
        readColumnDescriptor();
    if (m_in.peek() == TokenResultDescriptor)
        m_in.fail(QStringLiteral("hierarchical recordsets (a child recordset) are not supported"));
    finishColumns();
    readRows();
}

// Checks the signature, skips the version, and accepts only the little-endian byte order and a
// text flag of 0 or 1.
void Parser::readHeader()
{
    const uchar *h = m_in.take(kSignatureSize, "header");
    if (std::memcmp(h, kSignature, kSignatureSize) != 0)
        m_in.failAt(0, QStringLiteral("not a TableGram (the first bytes are not 01 07 'TG!')"));
    m_in.skip(2, "header"); // version: not checked, the elements carry their own sizes
    // The offset is taken before each read, so an error points at the offending byte rather than
    // past it.
    const qint64 orderAt = m_in.offset();
    const quint8 order = m_in.u8("header");
    if (order != 0)
        m_in.failAt(orderAt, QStringLiteral("big-endian TableGrams are not supported"));
    const qint64 unicodeAt = m_in.offset();
    const quint8 unicode = m_in.u8("header");
    if (unicode > 1)
        m_in.failAt(unicodeAt, QStringLiteral("unknown text form %1 in the header").arg(unicode));
    m_unicode = unicode == 1;
}

// The 16-bit size after the token counts only the content, so at most 65535 bytes are skipped.
void Parser::skipSized(const char *what)
{
    m_in.u8(what);
    const quint16 size = m_in.u16(what);
    m_in.skip(size, what);
}

// The fixed part read here is 16 + 1 + 1 + 1 + 2 + 2 + 10 = 33 bytes, and whatever the size
// declares beyond that is skipped. Example: a size of 40 leaves 7 bytes of property sets to skip;
// a size of 33 leaves none.
void Parser::readResultDescriptor()
{
    const qint64 at = m_in.offset();
    m_in.u8("result descriptor");
    const quint16 size = m_in.u16("result descriptor");
    if (size < 33)
        m_in.failAt(at, QStringLiteral("the result descriptor is %1 bytes, fewer than 33").arg(size));
    const qint64 start = m_in.offset();
    m_in.skip(16 + 1 + 1, "result descriptor"); // GUID, reserved, cursor model
    const qint64 normalAt = m_in.offset();
    // Only the non-normalised form is parsed; a nonzero byte here stops the read.
    if (m_in.u8("result descriptor") != 0)
        m_in.failAt(normalAt, QStringLiteral("normalised row data is not supported"));
    m_visibleCount = m_in.u16("result descriptor");
    m_totalCount = m_in.u16("result descriptor");
    m_in.skip(2 + 2 + 2 + 4, "result descriptor"); // computed, tables, order-by, row count
    if (m_totalCount == 0)
        m_in.failAt(at, QStringLiteral("the recordset has no columns"));
    if (m_visibleCount > m_totalCount)
        m_in.failAt(at, QStringLiteral("%1 visible columns of %2 in all").arg(m_visibleCount).arg(m_totalCount));
    m_in.skip(size - (m_in.offset() - start), "result descriptor"); // property sets
}

// The prefix counts UTF-16 code units, not bytes: a count of 5 takes 10 bytes. Surrogate pairs
// pass through unchanged as two units.
QString Parser::lengthPrefixedString(const char *what)
{
    const quint16 chars = m_in.u16(what);
    const uchar *p = m_in.take(qint64(chars) * 2, what);
    QString s(chars, Qt::Uninitialized);
    for (int i = 0; i < chars; ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
    return s;
}

// Keeps only the table ordinal and the code page; the two strings, the column count and the key
// ordinals are read just to move past them. The bytes used must fit the declared size, and the
// rest is skipped.
void Parser::readTableDescriptor()
{
    const qint64 at = m_in.offset();
    m_in.u8("table descriptor");
    const quint16 size = m_in.u16("table descriptor");
    const qint64 start = m_in.offset();
    const int ordinal = m_in.u16("table descriptor");
    lengthPrefixedString("table descriptor");
    lengthPrefixedString("table descriptor");
    const quint16 codePage = m_in.u16("table descriptor");
    m_in.u16("table descriptor"); // columns from this table
    const quint16 keys = m_in.u16("table descriptor"); // key column ordinals follow
    m_in.skip(qint64(keys) * 2, "table descriptor");
    const qint64 used = m_in.offset() - start;
    if (used > size)
        m_in.failAt(at, QStringLiteral("the table descriptor is longer than its size %1").arg(size));
    m_in.skip(size - used, "table descriptor");
    // The first table's code page becomes the fallback for narrow columns whose table is not
    // found. A repeated ordinal overwrites the earlier page in the map.
    if (!m_sawTable)
        m_firstCodePage = codePage;
    m_sawTable = true;
    m_tableCodePages[ordinal] = codePage;
}

// Optional fields follow the presence map in a fixed order, so the tests must stay in this
// sequence; the fields of fixed size are summed and skipped together.
void Parser::readColumnDescriptor()
{
    ColumnDecl c;
    c.at = m_in.offset();
    const char *what = "column descriptor";
    m_in.u8(what);
    const quint16 size = m_in.u16(what);
    const qint64 start = m_in.offset();
    const uchar *map = m_in.take(3, what);
    // The three bytes form a 24-bit map, first byte most significant; for example, bytes 80 01 00
    // give 0x800100.
    const quint32 present = (quint32(map[0]) << 16) | (quint32(map[1]) << 8) | map[2];
    c.ordinal = m_in.u16(what);
    QString baseName;
    if (present & HasFriendlyName)
        c.name = lengthPrefixedString(what);
    if (present & HasBaseTableOrdinal)
        c.tableOrdinal = m_in.u16(what);
    if (present & HasBaseTableColumnOrdinal)
        m_in.u16(what);
    if (present & HasBaseTableColumnName)
        baseName = lengthPrefixedString(what);
    c.dbType = m_in.u16(what);
    c.maxLength = m_in.u32(what);
    m_in.skip(4 + 4, what); // precision, scale
    c.flags = m_in.u32(what);
    if (present & HasBaseCatalogName)
        lengthPrefixedString(what);
    if (present & HasBaseSchemaName)
        lengthPrefixedString(what);
    // None of these fields is read, only their widths are added up, so their order among
    // themselves does not change the total.
    qint64 fixed = 0;
    if (present & HasCollatingSequence)
        fixed += 4;
    if (present & HasComputeMode)
        fixed += 4;
    if (present & HasDateTimePrecision)
        fixed += 4;
    if (present & HasVariantDefault)
        fixed += 16;
    if (present & HasIsAutoIncrement)
        fixed += 2;
    if (present & HasIsCaseSensitive)
        fixed += 2;
    if (present & HasIsMultivalued)
        fixed += 2;
    if (present & HasIsSearchable)
        fixed += 4; // a ULONG in the grammar
    if (present & HasIsUnique)
        fixed += 2;
    if (present & HasOctetLength)
        fixed += 4;
    m_in.skip(fixed, what);
    // Any nonzero value makes the column visible.
    c.visible = m_in.u16(what) != 0;
    const qint64 used = m_in.offset() - start;
    if (used > size)
        m_in.failAt(c.at, QStringLiteral("the column descriptor is longer than its size %1").arg(size));
    m_in.skip(size - used, what); // relation conditions, calculation info

    // A column without a friendly name takes its base column name; with neither, it is refused.
    if (c.name.isEmpty())
        c.name = baseName;
    if (c.name.isEmpty())
        m_in.failAt(c.at, QStringLiteral("column %1 has no name").arg(c.ordinal));
    if ((c.flags & FlagChapter) || c.dbType == TypeChapter)
        m_in.failAt(
            c.at, QStringLiteral("hierarchical recordsets (chapter column '%1') are not supported").arg(c.name));
    // Checked before push_back, so a file cannot grow m_columns past the announced total, which is
    // itself at most 65535.
    if (int(m_columns.size()) >= m_totalCount)
        m_in.failAt(c.at, QStringLiteral("more column descriptors than the %1 announced").arg(m_totalCount));
    m_columns.push_back(std::move(c));
}

// Sorts the columns by ordinal, gives each its ColumnType and wire rules, picks decoders for 8-bit
// text, and hands the visible columns to the sink in ordinal order. It must run once, after the
// last column descriptor and before any row.
void Parser::finishColumns()
{
    if (int(m_columns.size()) != m_totalCount)
        m_in.fail(QStringLiteral("%1 column descriptors, but the result descriptor announced %2")
                      .arg(m_columns.size())
                      .arg(m_totalCount));
    std::stable_sort(m_columns.begin(), m_columns.end(),
        [](const ColumnDecl &a, const ColumnDecl &b) { return a.ordinal < b.ordinal; });
    std::vector<Column> visible;
    QSet<QString> names; // of the visible columns: one lookup each, however many there are
    for (size_t i = 0; i < m_columns.size(); ++i) {
        ColumnDecl &c = m_columns[i];
        // After sorting, a repeated ordinal sits next to its twin, so comparing neighbours finds
        // every duplicate; ordinals below 1 are refused as well.
        if (c.ordinal < 1 || (i > 0 && m_columns[i - 1].ordinal == c.ordinal))
            m_in.failAt(
                c.at, QStringLiteral("column '%1' has the ordinal %2, not a new one").arg(c.name).arg(c.ordinal));
        // Either flag makes the column nullable, which puts it in the presence map of every
        // original row.
        c.nullable = (c.flags & (FlagNullable | FlagMayBeNull)) != 0;
        if (c.nullable)
            ++m_nullableCount;
        bool narrow = false;
        switch (c.dbType) {
        case TypeI1:
        case TypeI2:
        case TypeI4:
        case TypeI8:
        case TypeUI1:
        case TypeUI2:
        case TypeUI4:
        case TypeUI8:
            c.type = ColumnType::Int;
            break;
        case TypeR4:
        case TypeR8:
            c.type = ColumnType::Double;
            break;
        case TypeCy:
        case TypeDecimal:
        case TypeNumeric:
            c.type = ColumnType::Decimal;
            break;
        case TypeVariant:
            // ADO's XML of it is text: each value as its subtype reads as text.
            c.type = ColumnType::String;
            break;
        case TypeVarNumeric:
            // Three bytes of precision, scale and sign, then the digits' bytes; a bound
            // keeps the digit conversion cheap.
            if (c.maxLength < 3 || c.maxLength > 3 + kMaxVarNumericBytes)
                m_in.failAt(c.at,
                    QStringLiteral("column '%1': a VARNUMERIC of %2 bytes is not supported")
                        .arg(c.name)
                        .arg(c.maxLength));
            c.type = ColumnType::Decimal;
            break;
        case TypeBool:
            c.type = ColumnType::Bool;
            break;
        case TypeDate:
        case TypeDbDate:
        case TypeDbTime:
        case TypeDbTimestamp:
        case TypeFiletime:
            c.type = ColumnType::DateTime;
            break;
        case TypeGuid:
            c.type = ColumnType::Uuid;
            break;
        case TypeBytes:
            c.type = ColumnType::Bytes;
            c.prefixed = true;
            break;
        case TypeBstr:
        case TypeWStr:
            c.type = ColumnType::String;
            c.wide = true;
            c.prefixed = true;
            break;
        case TypeStr:
            c.type = ColumnType::String;
            c.wide = m_unicode;
            narrow = !m_unicode;
            c.prefixed = true;
            break;
        case TypeEmpty:
        case TypeNull:
            c.type = ColumnType::String; // carries no value: always null
            break;
        default:
            m_in.failAt(c.at,
                QStringLiteral("column '%1' has the unsupported type 0x%2")
                    .arg(c.name)
                    .arg(c.dbType, 4, 16, QLatin1Char('0')));
        }
        if (c.prefixed) {
            // The maximum length counts characters for wide text, bytes otherwise; the
            // wire counts bytes. Up to 255 bytes a one-byte prefix (none for a fixed-length
            // column, which carries exactly that many), beyond it a four-byte one.
            c.maxBytes = qint64(c.maxLength) * (c.wide ? 2 : 1);
            // Example: a WSTR column with maxLength 100 has maxBytes 200. With the fixed-length
            // flag its values are exactly 200 bytes with no prefix; otherwise they carry a
            // one-byte prefix. A maxLength of 200 gives 400 bytes and a four-byte prefix.
            if ((c.flags & FlagFixedLength) && c.maxBytes <= 255)
                c.prefixed = false;
            else
                c.shortPrefix = c.maxBytes <= 255;
        }
        // The code page comes from the column's own table, else from the first table, else from
        // the reader's option when the file gives 0.
        if (narrow) {
            const auto found = m_tableCodePages.find(c.tableOrdinal);
            quint16 page = found != m_tableCodePages.end() ? found->second : m_firstCodePage;
            if (page == 0) // ADO writes none: the reader's setting decides
                page = m_options.codePage;
            // Only 8-bit text needs the code page, so only such a column refuses an unknown one.
            if (!codecName(page))
                m_in.failAt(c.at, QStringLiteral("column '%1': unknown code page %2").arg(c.name).arg(page));
            // Decoders are shared by code page, so ten columns on the same page use one decoder at
            // one index.
            const auto same = std::find(m_decoderPages.begin(), m_decoderPages.end(), page);
            if (same != m_decoderPages.end()) {
                c.decoder = int(same - m_decoderPages.begin());
            } else {
                auto decoder = std::make_unique<QStringDecoder>(codecName(page), QStringConverter::Flag::Stateless);
                if (!decoder->isValid())
                    m_in.failAt(c.at, QStringLiteral("code page %1 cannot be decoded here").arg(page));
                c.decoder = int(m_decoders.size());
                m_decoders.push_back(std::move(decoder));
                m_decoderPages.push_back(page);
            }
        }
        // Hidden columns still take part in parsing and keep their place in every row image. Only
        // visible columns reach the sink, and only their names must be unique.
        if (c.visible) {
            if (names.contains(c.name))
                m_in.failAt(c.at, QStringLiteral("column '%1' is declared twice").arg(c.name));
            names.insert(c.name);
            m_visible.push_back(int(i));
            Column out;
            out.key = c.name;
            out.name = c.name;
            out.number = c.ordinal;
            out.type = c.type;
            out.nullable = c.nullable;
            // A maxLength above INT_MAX is clamped instead of being wrapped to a negative int.
            out.maxLength = static_cast<int>(std::min<quint32>(c.maxLength, INT_MAX));
            out.fixedLength = (c.flags & FlagFixedLength) != 0;
            out.isLong = (c.flags & FlagLong) != 0;
            visible.push_back(std::move(out));
        }
    }
    m_sink.columns(visible);
}

// Example: 10 bits take 2 bytes, and bit 8 is 0x80 of the second byte; the low six bits of that
// byte are ignored. With 0 bits, nothing is read.
std::vector<bool> Parser::readBitmap(size_t bits, const char *what)
{
    const uchar *p = m_in.take(qint64((bits + 7) / 8), what);
    std::vector<bool> out(bits);
    // The first column is the most significant bit of the first byte; bits past the
    // last column are padding and ignored.
    for (size_t i = 0; i < bits; ++i)
        out[i] = (p[i / 8] & (0x80 >> (i % 8))) != 0;
    return out;
}

// The presence map covers only the nullable columns, in ordinal order; non-nullable columns always
// carry a value. Example: with A not nullable and B and C nullable, bits 1 0 read values for A and
// B and leave C null.
void Parser::readOriginal(std::vector<QVariant> &row)
{
    const std::vector<bool> bits = readBitmap(m_nullableCount, "presence map");
    std::vector<bool> present(m_columns.size(), true);
    size_t k = 0;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].nullable)
            present[i] = bits[k++];
    }
    // The row is reset to all nulls, so absent columns do not keep values from the previous row.
    row.assign(m_columns.size(), QVariant());
    readValues(row, present);
}

// For a change, row already holds the original image, so columns with neither bit set keep their
// original values; an insert starts from all nulls. The null bit wins over the update bit, and
// only updated columns carry bytes after the two maps.
void Parser::readUpdate(std::vector<QVariant> &row, bool insert)
{
    const qint64 at = m_in.offset();
    const std::vector<bool> update = readBitmap(m_columns.size(), "update map");
    const std::vector<bool> forceNull = readBitmap(m_columns.size(), "null map");
    std::vector<bool> present(m_columns.size(), false);
    if (insert)
        row.assign(m_columns.size(), QVariant());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const ColumnDecl &c = m_columns[i];
        // ADO marks a value set to null in the null map alone, its update bit clear; a
        // set update bit beside it says the same.
        if (forceNull[i]) {
            if (!c.nullable)
                m_in.failAt(at, QStringLiteral("row sets the non-nullable column '%1' to null").arg(c.name));
            row[i] = QVariant();
        } else if (update[i]) {
            present[i] = true;
        } else if (insert && !c.nullable && c.dbType != TypeEmpty && c.dbType != TypeNull) {
            m_in.failAt(at, QStringLiteral("row without a value for the non-nullable column '%1'").arg(c.name));
        }
    }
    readValues(row, present);
}

// Values follow each other in ordinal order with no separators, so a column skipped or misread
// here shifts every later value.
void Parser::readValues(std::vector<QVariant> &into, const std::vector<bool> &present)
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (present[i])
            readValue(into[i], m_columns[i]);
    }
}

// The reported offset is the start of the text, because take() has already moved past its n bytes.
// The shared decoder's error state is cleared before badValue throws.
QString Parser::narrowText(const uchar *p, qint64 n, const ColumnDecl &c)
{
    QStringDecoder &decoder = *m_decoders[size_t(c.decoder)];
    QString s = decoder.decode(QByteArrayView(p, n));
    if (decoder.hasError()) {
        decoder.resetState();
        badValue(m_in.offset() - n, c,
            QStringLiteral("the text is not valid in code page %1").arg(m_decoderPages[size_t(c.decoder)]));
    }
    return s;
}

// The path is chosen by type. EMPTY and NULL take no bytes; text and bytes (but not VARIANT)
// follow the column's prefix rules; VARNUMERIC has its own one-byte length; every other type takes
// fixedSize() bytes.
void Parser::readValue(QVariant &out, const ColumnDecl &c)
{
    const qint64 at = m_in.offset();
    if (c.dbType == TypeEmpty || c.dbType == TypeNull) {
        out = QVariant();
        return;
    }
    if ((c.type == ColumnType::String || c.type == ColumnType::Bytes) && c.dbType != TypeVariant) {
        // Without a prefix the value is exactly maxBytes long, as for a fixed-length column.
        qint64 bytes = c.maxBytes;
        if (c.prefixed) {
            if (c.shortPrefix) {
                bytes = m_in.u8("length");
            } else {
                // The length is read as signed, so a value of 2^31 or more shows as negative and
                // is refused.
                const qint32 n = static_cast<qint32>(m_in.u32("length"));
                if (n < 0)
                    m_in.failAt(at, QStringLiteral("column '%1': negative length %2").arg(c.name).arg(n));
                bytes = n;
            }
            // The length is checked against the column's maximum before take(), so a bad prefix
            // fails without reading the value. Example: with maxBytes 20, a prefix of 30 fails
            // here.
            if (bytes > c.maxBytes)
                badValue(at, c, QStringLiteral("%1 bytes is more than its maximum %2").arg(bytes).arg(c.maxBytes));
            if (c.wide && bytes % 2 != 0)
                badValue(at, c, QStringLiteral("%1 bytes of UTF-16 text, an odd count").arg(bytes));
        }
        const uchar *p = m_in.take(bytes, "value");
        if (c.type == ColumnType::Bytes) {
            out = QByteArray(reinterpret_cast<const char *>(p), static_cast<qsizetype>(bytes));
        } else if (bytes == 0) {
            out = QString(QLatin1String("")); // empty, not null: only a missing value is null
        } else if (c.wide) {
            // UTF-16LE is copied one code unit at a time into a QString of half the byte count.
            QString s(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes / 2; ++i)
                s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
            out = std::move(s);
        } else {
            out = narrowText(p, bytes, c);
        }
        return;
    }
    if (c.dbType == TypeVarNumeric) {
        // A one-byte length, then only as many bytes as the value needs.
        const quint8 n = m_in.u8("length");
        // The one-byte length includes the three header bytes, so n must lie between 3 and the
        // column's maxLength, which finishColumns has already bounded.
        if (n < 3 || n > c.maxLength)
            badValue(at, c, QStringLiteral("a VARNUMERIC of %1 bytes in a column of %2").arg(n).arg(c.maxLength));
        const auto text = varNumericText(m_in.take(n, "value"), n);
        if (!text)
            badValue(at, c, QStringLiteral("not a valid VARNUMERIC"));
        out = *text;
        return;
    }
    const uchar *p = m_in.take(fixedSize(c.dbType), "value");
    switch (c.dbType) {
    case TypeI1:
        // Each signed and narrower unsigned integer reaches the sink as qlonglong. UI8 goes
        // through integerValue instead, since a quint64 can exceed qlonglong's range.
        out = qlonglong(static_cast<qint8>(p[0]));
        return;
    case TypeUI1:
        out = qlonglong(p[0]);
        return;
    case TypeI2:
        out = qlonglong(qFromLittleEndian<qint16>(p));
        return;
    case TypeUI2:
        out = qlonglong(qFromLittleEndian<quint16>(p));
        return;
    case TypeI4:
        out = qlonglong(qFromLittleEndian<qint32>(p));
        return;
    case TypeUI4:
        out = qlonglong(qFromLittleEndian<quint32>(p));
        return;
    case TypeI8:
        out = qlonglong(qFromLittleEndian<qint64>(p));
        return;
    case TypeUI8:
        out = integerValue(qFromLittleEndian<quint64>(p));
        return;
    case TypeR4: {
        const float f = qFromLittleEndian<float>(p);
        // Infinities and NaN are refused for both float widths.
        if (!std::isfinite(f))
            badValue(at, c, QStringLiteral("not a finite number"));
        out = singleValue(f);
        return;
    }
    case TypeR8: {
        const double d = qFromLittleEndian<double>(p);
        if (!std::isfinite(d))
            badValue(at, c, QStringLiteral("not a finite number"));
        out = d;
        return;
    }
    case TypeCy:
        out = currencyText(qFromLittleEndian<qint64>(p));
        return;
    case TypeDecimal: {
        const auto text = decimalText(p);
        if (!text)
            badValue(at, c, QStringLiteral("not a valid DECIMAL"));
        out = *text;
        return;
    }
    case TypeNumeric: {
        const auto text = numericText(p);
        if (!text)
            badValue(at, c, QStringLiteral("not a valid NUMERIC"));
        out = *text;
        return;
    }
    case TypeVariant: {
        const auto text = variantValue(p);
        if (!text)
            badValue(at, c,
                QStringLiteral("a VARIANT of the unsupported or invalid type 0x%1")
                    .arg(qFromLittleEndian<quint16>(p), 4, 16, QLatin1Char('0')));
        out = *text;
        return;
    }
    case TypeBool:
        // Any nonzero 16-bit value reads as true.
        out = qFromLittleEndian<quint16>(p) != 0;
        return;
    case TypeGuid:
        // The first three GUID fields are little-endian; the last eight bytes are taken in file
        // order.
        out = QUuid(qFromLittleEndian<quint32>(p), qFromLittleEndian<quint16>(p + 4), qFromLittleEndian<quint16>(p + 6),
            p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
        return;
    case TypeDate:
    case TypeDbDate:
    case TypeDbTime:
    case TypeDbTimestamp:
    case TypeFiletime: {
        const auto dt = dateTimeValue(c.dbType, p);
        if (!dt)
            badValue(at, c, QStringLiteral("not a valid date or time"));
        out = *dt;
        return;
    }
    default:
        break;
    }
    // Reached only by a fixed-size type that no case above handles.
    badValue(at, c, QStringLiteral("unsupported type"));
}

// Projects the full row image onto the visible columns, in the order m_visible lists them, into
// the reused m_out before handing it to the sink.
void Parser::deliver(const std::vector<QVariant> &row)
{
    m_out.resize(m_visible.size());
    for (size_t i = 0; i < m_visible.size(); ++i)
        m_out[i] = row[size_t(m_visible[i])];
    m_sink.row(m_out);
}

// Reads row images until the end token. An original row may be followed at once by a change, which
// merges into it, or by a delete, which drops it; an insert stands alone. A change or delete with
// no original before it, child rows, unknown tokens, a missing end token and any byte after the
// end token all fail.
void Parser::readRows()
{
    // Reused across rows: readOriginal and inserts reset it, while changes build on it.
    std::vector<QVariant> row;
    for (;;) {
        const qint64 at = m_in.offset();
        const int token = m_in.peek();
        switch (token) {
        // fail() and failAt() throw, so no case falls through into the next.
        case -1:
            m_in.fail(QStringLiteral("the data ends without the end token 0x0F"));
        case TokenDone:
            m_in.u8("end");
            if (m_in.peek() != -1)
                m_in.fail(QStringLiteral("data after the end token"));
            return;
        case TokenOriginalRow: {
            m_in.u8("row");
            readOriginal(row);
            const int next = m_in.peek();
            if (next == TokenChangeRow) {
                m_in.u8("row");
                readUpdate(row, false);
                deliver(row);
            } else if (next == TokenDeleteRow) {
                m_in.u8("row"); // deleted before the save: not part of the recordset
            } else {
                deliver(row);
            }
            break;
        }
        case TokenInsertRow:
            m_in.u8("row");
            readUpdate(row, true);
            deliver(row);
            break;
        case TokenChangeRow:
        case TokenDeleteRow:
            m_in.failAt(at, QStringLiteral("a changed or deleted row without its original"));
        case TokenChildRow:
        case TokenChildResultRow:
        case TokenChildChangeRow:
        case TokenChildDeleteRow:
        case TokenChildInsertRow:
            m_in.failAt(at, QStringLiteral("hierarchical recordsets (child rows) are not supported"));
        default:
            m_in.failAt(at, QStringLiteral("unexpected token 0x%1 among the rows").arg(token, 2, 16, QLatin1Char('0')));
        }
    }
}

} // namespace

// The Parser lives only for this call; any error it throws reaches the caller, and rows already
// handed to the sink stay delivered.
void readAdtg(QIODevice &device, const QString &sourceName, RowsetSink &sink, const ReadOptions &options)
{
    Parser parser(device, sourceName, sink, options);
    parser.run();
}

} // namespace tunelix::rowset
