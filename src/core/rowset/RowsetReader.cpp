/*
 * Reads a saved recordset and streams it to a RowsetSink: one columns() call, then one row() call
 * per row. The input is either the XML form, with a schema section and a data section, or a binary
 * form that is recognised by its first byte and handed to readAdtg. For XML, bytes go from the
 * device through ControlCharacterFilter, which encodes control characters so the XML parser
 * accepts them, and then into QXmlStreamReader, which Parser walks one element at a time. Parser
 * collects the column declarations and builds the final visible column list with its lookup
 * tables, then converts each row's attributes into typed QVariants, merging rs:update images
 * before passing them on. BoundingSink sits in front of the caller's sink only when ReadOptions
 * sets a limit, and CollectingSink backs the overloads that return a whole Rowset.
 */
#include "rowset/RowsetReader.h"

#include "rowset/AdtgNumbers.h"
#include "rowset/AdtgReader.h"
#include "rowset/DateTimeText.h"
#include "rowset/RowsetNames.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace tunelix::rowset {

namespace {

// Namespace URIs are compared ignoring case, so an XDR or rowset URI that differs only in letter
// case is still recognised; isRow compares the row namespace exactly.
bool sameUri(QStringView a, QLatin1String b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Accepts "true" in any case, "1" and "-1"; anything else, including " true" or an empty value, is
// not true, so callers that need a definite answer also check isFalse.
bool isTrue(QStringView v)
{
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1")
        || v == QLatin1String("-1");
}

bool isFalse(QStringView v)
{
    // The counterpart of isTrue. A value that is neither makes rs:nullable count as not given
    // (nullableSaid -1) and makes a Bool cell fail.
    return v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || v == QLatin1String("0");
}

// ADO writes control characters (U+0001, U+001F ...) into attribute values as they are,
// which XML 1.0 does not allow and an XML parser refuses. This device hands the parser
// the document with each such character C replaced by the noncharacter U+FDD0 + C (a
// code point set aside for a program's own use, never interchanged), and the reader
// turns them back. The encoding is told by the first bytes: UTF-16 (with or without its
// byte order mark), else one byte per control character (UTF-8 and every 8-bit code).
class ControlCharacterFilter final : public QIODevice
{
public:
    // Keeps the source by reference, so the source must outlive the filter. The filter opens
    // itself at construction so that QXmlStreamReader can read from it at once.
    explicit ControlCharacterFilter(QIODevice &source)
        : m_source(source)
    {
        open(QIODevice::ReadOnly);
    }
    // Sequential because converted bytes can't be sought, and bytesAvailable has to count both the
    // unread part of m_out and whatever QIODevice has buffered itself.
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_out.size() - m_pos + QIODevice::bytesAvailable(); }
    // The filter is at end only when the source is exhausted (m_done), every converted byte has
    // been handed out, and QIODevice's own buffer is empty.
    bool atEnd() const override { return m_done && m_out.size() == m_pos && QIODevice::bytesAvailable() == 0; }
    bool replacedAny() const { return m_replaced; }

protected:
    // Refills only when the current chunk is used up. A fill() that only holds back bytes (too few
    // to test the byte order, or half a UTF-16 unit) leaves m_out empty, so the loop tries again.
    // Once m_done is set this returns 0, which QIODevice takes as the end of data.
    qint64 readData(char *data, qint64 max) override
    {
        while (m_out.size() == m_pos && !m_done)
            fill();
        const qint64 n = std::min<qint64>(max, m_out.size() - m_pos);
        std::memcpy(data, m_out.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Every C0 control except tab, line feed and carriage return, which XML 1.0 allows. DEL (0x7F)
    // and every byte above 0x1F pass through unchanged.
    static bool isBad(unsigned c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

    // Converts one chunk into a fresh m_out. The chunk is the bytes held back last time (m_carry)
    // followed by up to 64 KiB newly read from the source.
    void fill()
    {
        m_out.clear();
        m_pos = 0;
        const QByteArray more = m_source.read(64 * 1024);
        // An empty read is taken as the end of the source. Putting m_carry in front means nothing
        // held back from the previous chunk is lost.
        const bool sourceEnded = more.isEmpty();
        QByteArray in = m_carry + more;
        m_carry.clear();
        // Nothing was carried and nothing new arrived, so the whole document has been passed on.
        if (in.size() == 0) {
            m_done = true;
            return;
        }
        if (m_mode == Mode::Unknown) {
            // The byte order test needs two bytes; with fewer and more input to come, they wait
            // for the next call. A source that ended after one byte is tested with 0xFF as its
            // second byte.
            if (in.size() < 2 && !sourceEnded) {
                m_carry = in;
                return;
            }
            const auto b0 = uchar(in.at(0));
            const auto b1 = in.size() > 1 ? uchar(in.at(1)) : 0xFF;
            // UTF-16 is recognised by its byte order mark or, without a mark, by '<' paired with a
            // zero byte: 3C 00 in little-endian, 00 3C in big-endian. Anything else, UTF-8 with a
            // mark included, is treated byte by byte.
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0))
                m_mode = Mode::Utf16Le;
            else if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<'))
                m_mode = Mode::Utf16Be;
            else
                m_mode = Mode::Bytes;
        }
        m_out.reserve(in.size() + 64);
        if (m_mode == Mode::Bytes) {
            for (const char ch : in) {
                const auto c = uchar(ch);
                // Example: byte 0x01 becomes U+FDD1, written EF B7 91. The highest, 0x1F, becomes
                // U+FDEF, written EF B7 AF, so the third byte stays a valid continuation byte.
                // Bytes of multi-byte UTF-8 sequences are 0x80 or above and never match.
                if (isBad(c)) {
                    // U+FDD0 + c in UTF-8
                    m_out.append(char(0xEF)).append(char(0xB7)).append(char(0x90 + c));
                    m_replaced = true;
                } else {
                    m_out.append(ch);
                }
            }
            return;
        }
        // Each two bytes form one UTF-16 code unit, and lo and hi take its low and high byte
        // according to the byte order. Only units with a zero high byte and a control character as
        // low byte are replaced, so surrogates and every other character pass unchanged.
        const bool le = m_mode == Mode::Utf16Le;
        qsizetype i = 0;
        for (; i + 1 < in.size(); i += 2) {
            const auto lo = uchar(in.at(le ? i : i + 1));
            const auto hi = uchar(in.at(le ? i + 1 : i));
            if (hi == 0 && isBad(lo)) {
                // Example: U+0001 becomes 0xFDD1, written D1 FD in little-endian and FD D1 in
                // big-endian, which is the same byte order as the source.
                const quint16 u = 0xFDD0 + lo;
                const char a = char(u & 0xFF);
                const char b = char(u >> 8);
                m_out.append(le ? a : b).append(le ? b : a);
                m_replaced = true;
            } else {
                m_out.append(in.at(i)).append(in.at(i + 1));
            }
        }
        m_carry = in.mid(i); // half a unit waits for the next chunk
        if (sourceEnded && !m_carry.isEmpty()) { // and at the end goes as it is
            m_out.append(m_carry);
            m_carry.clear();
        }
    }

    // Decided once, on the first chunk that has two bytes (or on the last chunk), and kept for the
    // rest of the document.
    enum class Mode { Unknown, Bytes, Utf16Le, Utf16Be };
    QIODevice &m_source;
    Mode m_mode = Mode::Unknown;
    // m_out holds the converted chunk and m_pos counts how much of it readData has handed out;
    // fill() resets both.
    QByteArray m_out;
    qint64 m_pos = 0;
    QByteArray m_carry;
    bool m_done = false;
    // Set after the first replacement and never cleared. parseValue uses it to skip the restoring
    // scan in documents that had no control characters.
    bool m_replaced = false;
};

// Turns the filter's stand-ins back into the control characters ADO wrote.
void restoreControlCharacters(QString &s)
{
    // Maps U+FDD0..U+FDEF back to U+0000..U+001F, the full range the filter can produce. For
    // example, U+FDD1 becomes U+0001. The characters are changed in place through the reference.
    for (QChar &ch : s) {
        if (ch.unicode() >= 0xFDD0 && ch.unicode() <= 0xFDEF)
            ch = QChar(ch.unicode() - 0xFDD0);
    }
}

// One column declaration as read from an s:AttributeType. It is kept until finishColumns settles
// the column's type, nullability and position.
struct ColumnDecl
{
    Column column;
    bool hidden = false;
    // Position among the row type's columns, counting both declared and referenced ones; it breaks
    // ties when columns are sorted.
    int documentIndex = 0;
    QString typeName; // dt:type
    int nullableSaid = -1; // rs:nullable: 1 true, 0 false, -1 not given
    bool mayBeNullFalse = false; // rs:maybenull='false'
    // Where the declaration starts, so that errors found later in finishColumns still point at it
    // rather than at the reader's current position.
    qint64 line = 0;
    qint64 col = 0;
};

// Parses one XML recordset in a single pass. It holds the state built while the schema is read,
// and that state is then used for every row.
class Parser
{
public:
    // m_xml reads through m_filter, never from the device directly. The sink is kept by reference
    // and receives every call.
    Parser(QIODevice &device, const QString &sourceName, RowsetSink &sink)
        : m_filter(device)
        , m_xml(&m_filter)
        , m_source(sourceName)
        , m_sink(sink)
    {
        // Numbers are read in the C locale, and a group separator is refused, so "1,000" fails
        // instead of being read as 1000.
        m_c.setNumberOptions(QLocale::RejectGroupSeparator);
    }

    void run();

private:
    // Reports the reader's current position, so it must be called before reading past the
    // offending element. Errors about earlier declarations are thrown directly with their stored
    // position instead.
    [[noreturn]] void fail(const QString &what) const
    {
        throw RowsetError(QStringLiteral("%1: line %2, column %3: %4")
                              .arg(m_source)
                              .arg(m_xml.lineNumber())
                              .arg(m_xml.columnNumber())
                              .arg(what));
    }
    // QXmlStreamReader signals a malformed document by stopping with an error, which looks like an
    // ordinary end. Callers check for it first so that the real cause is reported.
    void failIfXmlError() const
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }
    // Next start element among the children of the current element; false at its end.
    bool nextChild();
    void skipElement();

    void readSchema();
    void readElementType();
    ColumnDecl readAttributeType();
    void readDataType(ColumnDecl &decl);
    void finishColumns();
    void readData();
    void readRow(Row &into);
    void readUpdate();
    void parseValue(QVariant &out, int column, QStringView text);

    bool isXdr() const { return sameUri(m_xml.namespaceUri(), kXdrNamespace); }
    bool isRowsetNs() const { return sameUri(m_xml.namespaceUri(), kRowsetNamespace); }
    bool isRow() const { return m_xml.namespaceUri() == kRowNamespace && m_xml.name() == QLatin1String("row"); }

    ControlCharacterFilter m_filter;
    QXmlStreamReader m_xml;
    QString m_source;
    RowsetSink &m_sink;
    QLocale m_c = QLocale::c();
    std::vector<ColumnDecl> m_declared; // inside the row ElementType
    std::map<QString, ColumnDecl> m_schemaLevel; // AttributeTypes under s:Schema
    struct Reference
    {
        QString type; // s:attribute type=
        qint64 line = 0;
        qint64 col = 0;
        int order = 0; // its place among the row type's columns
    };
    std::vector<Reference> m_references;
    int m_order = 0; // columns of the row type so far, declared or referenced
    bool m_sawElementType = false;
    std::vector<Column> m_columns;
    std::vector<QString> m_keys; // row attribute name per column, in column order
    std::vector<bool> m_single; // per column: dt:type r4, read through its float
    QHash<QString, int> m_keyIndex; // row attribute name -> column
    Row m_row; // reused for every row, so a row costs no allocation of its own
};

// Starting on or inside an element, returns true positioned on the start of the next child. Each
// child must be read or skipped to its end before the next call, so that the EndElement found here
// is the parent's own. Running out of input fails, with the XML error if there is one.
bool Parser::nextChild()
{
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::EndElement:
            return false;
        default:
            break; // whitespace, comments, processing instructions and stray text carry nothing
        }
    }
    failIfXmlError();
    fail(QStringLiteral("unexpected end of the document"));
}

void Parser::skipElement()
{
    // skipCurrentElement consumes the whole subtree and leaves the reader on the element's end,
    // which is where nextChild expects it.
    m_xml.skipCurrentElement();
    failIfXmlError();
}

void Parser::run()
{
    // The first start element after any prolog must be <xml> with no namespace.
    if (!m_xml.readNextStartElement()) {
        failIfXmlError();
        fail(QStringLiteral("the document has no root element"));
    }
    if (m_xml.name() != QLatin1String("xml") || !m_xml.namespaceUri().isEmpty())
        fail(QStringLiteral("the root element is <%1>, not <xml>").arg(m_xml.qualifiedName()));

    bool sawSchema = false;
    bool sawData = false;
    // Sections may sit among other elements, which are skipped. There must be exactly one schema
    // with id='RowsetSchema' and, after it, exactly one data section.
    while (nextChild()) {
        if (isXdr() && m_xml.name() == QLatin1String("Schema")) {
            if (sawSchema)
                fail(QStringLiteral("a second schema section"));
            if (m_xml.attributes().value(QLatin1String("id")) != QLatin1String("RowsetSchema"))
                fail(QStringLiteral("the schema section is not id='RowsetSchema'"));
            readSchema();
            sawSchema = true;
        } else if (isRowsetNs() && m_xml.name() == QLatin1String("data")) {
            if (!sawSchema)
                fail(QStringLiteral("the data section comes before the schema section"));
            if (sawData)
                fail(QStringLiteral("a second data section"));
            readData();
            sawData = true;
        } else {
            skipElement();
        }
    }
    // Anything after the root must still be well-formed.
    while (!m_xml.atEnd())
        m_xml.readNext();
    // The two loops above stop at an error as well as at the end, so a malformed tail is reported
    // before the checks for missing sections.
    failIfXmlError();
    if (!sawSchema)
        fail(QStringLiteral("the document has no schema section (s:Schema)"));
    if (!sawData)
        fail(QStringLiteral("the document has no data section (rs:data)"));
}

// Columns are either declared inside the single row ElementType or declared at schema level and
// referenced from it. References can be resolved only once the whole schema has been read, which
// is why finishColumns runs at the end.
void Parser::readSchema()
{
    while (nextChild()) {
        if (isXdr() && m_xml.name() == QLatin1String("ElementType")) {
            if (m_sawElementType)
                fail(QStringLiteral("more than one row type in the schema"));
            m_sawElementType = true;
            readElementType();
        } else if (isXdr() && m_xml.name() == QLatin1String("AttributeType")) {
            ColumnDecl decl = readAttributeType();
            const QString key = decl.column.key;
            // Schema-level declarations are stored by name, so a later one with the same name
            // replaces the earlier one.
            m_schemaLevel[key] = std::move(decl);
        } else {
            skipElement();
        }
    }
    if (!m_sawElementType)
        fail(QStringLiteral("the schema declares no row type (s:ElementType)"));
    finishColumns();
}

void Parser::readElementType()
{
    // m_order numbers declared and referenced columns together in document order. For example,
    // AttributeType a, attribute b and AttributeType c get 0, 1 and 2, although they end up in two
    // different lists.
    while (nextChild()) {
        if (!isXdr()) {
            skipElement();
            continue;
        }
        const QStringView name = m_xml.name();
        if (name == QLatin1String("AttributeType")) {
            m_declared.push_back(readAttributeType());
            m_declared.back().documentIndex = m_order++;
        } else if (name == QLatin1String("attribute")) {
            const QString type = m_xml.attributes().value(QLatin1String("type")).toString();
            if (type.isEmpty())
                fail(QStringLiteral("s:attribute without a type"));
            m_references.push_back({ type, m_xml.lineNumber(), m_xml.columnNumber(), m_order++ });
            // Only the type name and position are kept; the reference is resolved in
            // finishColumns, because the declaration it names may come later in the schema.
            skipElement();
        } else if (name == QLatin1String("ElementType")) {
            fail(QStringLiteral("hierarchical recordsets (a nested row type) are not supported"));
        } else {
            skipElement(); // s:extends / s:Extends and anything else carry no column
        }
    }
}

// The unprefixed name is the row attribute key; rs:name is the display name, which is filled from
// the key later when absent. Attributes that are unknown or in other namespaces are ignored.
ColumnDecl Parser::readAttributeType()
{
    ColumnDecl decl;
    decl.line = m_xml.lineNumber();
    decl.col = m_xml.columnNumber();
    for (const QXmlStreamAttribute &a : m_xml.attributes()) {
        const QStringView ns = a.namespaceUri();
        const QStringView n = a.name();
        if (ns.isEmpty() && n == QLatin1String("name")) {
            decl.column.key = a.value().toString();
        } else if (sameUri(ns, kRowsetNamespace)) {
            if (n == QLatin1String("name"))
                decl.column.name = a.value().toString();
            else if (n == QLatin1String("number")) {
                bool ok = false;
                // The whole text must parse as an int of at least 1, so "0", "-1" or "x" fail.
                decl.column.number = m_c.toInt(a.value(), &ok);
                if (!ok || decl.column.number < 1)
                    fail(QStringLiteral("rs:number '%1' is not a positive integer").arg(a.value()));
            } else if (n == QLatin1String("nullable")) {
                // 'true', '1' or '-1' give 1, and 'false' or '0' give 0; any other value counts as
                // if the attribute were absent.
                decl.nullableSaid = isTrue(a.value()) ? 1 : isFalse(a.value()) ? 0 : -1;
            } else if (n == QLatin1String("hidden"))
                decl.hidden = isTrue(a.value());
        } else if (sameUri(ns, kDataTypeNamespace) && n == QLatin1String("type")) {
            decl.typeName = a.value().toString();
        }
    }
    if (decl.column.key.isEmpty())
        fail(QStringLiteral("a column (s:AttributeType) without a name"));
    // A nested s:datatype is read after the element's own attributes, so its dt:type replaces one
    // given on s:AttributeType.
    while (nextChild()) {
        if (isXdr() && m_xml.name() == QLatin1String("datatype"))
            readDataType(decl);
        else
            skipElement();
    }
    return decl;
}

// Reads type details from s:datatype, then skips the element's children so that the reader ends on
// its end element.
void Parser::readDataType(ColumnDecl &decl)
{
    for (const QXmlStreamAttribute &a : m_xml.attributes()) {
        const QStringView ns = a.namespaceUri();
        const QStringView n = a.name();
        if (sameUri(ns, kDataTypeNamespace)) {
            if (n == QLatin1String("type"))
                decl.typeName = a.value().toString();
            else if (n == QLatin1String("maxLength")) {
                // Long columns announce 2^31-1; only kept as information, never used to allocate.
                bool ok = false;
                const qint64 v = m_c.toLongLong(a.value(), &ok);
                // An unparsable maxLength becomes 0, and an out-of-range one is clamped into
                // 0..INT_MAX; for example, -5 gives 0 and 2^40 gives 2147483647.
                decl.column.maxLength = ok ? static_cast<int>(std::clamp<qint64>(v, 0, INT_MAX)) : 0;
            }
        } else if (sameUri(ns, kRowsetNamespace)) {
            // rs:dbtype is not read: it only refines within a kind (see typeFromNames).
            if (n == QLatin1String("fixedlength"))
                decl.column.fixedLength = isTrue(a.value());
            else if (n == QLatin1String("long"))
                decl.column.isLong = isTrue(a.value());
            else if (n == QLatin1String("maybenull") && isFalse(a.value()))
                decl.mayBeNullFalse = true;
        }
    }
    skipElement();
}

// rs:dbtype only refines within a kind (currency, numeric, timestamp ...), so the
// XDR type alone decides the value model. Where ADO reads a type as text (it saves a
// VARIANT column as a string, and reopens bin.base64, fixed.14.4 and dateTime.tz columns
// as strings,
// their values as written), so do we.
std::optional<ColumnType> typeFromNames(const QString &type)
{
    // Matching ignores case, so "dateTime.tz" matches "datetime.tz". A missing dt:type leaves the
    // name empty, and the first list reads that as text.
    const QString t = type.toLower();
    static const char *const texts[] = { "", "string", "char", "uri", "bin.base64", "fixed.14.4", "datetime.tz",
        "time.tz", "variant", "empty", "error" };
    for (const char *i : texts) {
        if (t == QLatin1String(i))
            return ColumnType::String;
    }
    static const char *const ints[] = { "int", "i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8" };
    for (const char *i : ints) {
        if (t == QLatin1String(i))
            return ColumnType::Int;
    }
    if (t == QLatin1String("float") || t == QLatin1String("r8") || t == QLatin1String("r4"))
        return ColumnType::Double;
    if (t == QLatin1String("number") || t == QLatin1String("currency") || t == QLatin1String("decimal"))
        return ColumnType::Decimal;
    if (t == QLatin1String("boolean"))
        return ColumnType::Bool;
    if (t == QLatin1String("bin.hex"))
        return ColumnType::Bytes;
    if (t == QLatin1String("datetime") || t == QLatin1String("date") || t == QLatin1String("time"))
        return ColumnType::DateTime;
    if (t == QLatin1String("uuid"))
        return ColumnType::Uuid;
    // Any other name makes finishColumns refuse the column and report the position of its
    // declaration.
    return std::nullopt;
}

// Resolved references are appended after the declared columns but carry their own document
// positions. Hidden columns are then dropped, and the rest are sorted, indexed and announced in
// the single columns() call.
void Parser::finishColumns()
{
    std::vector<ColumnDecl> all = m_declared;
    for (const Reference &ref : m_references) {
        const auto it = m_schemaLevel.find(ref.type);
        if (it == m_schemaLevel.end())
            throw RowsetError(QStringLiteral("%1: line %2, column %3: s:attribute refers to '%4', which the schema "
                                             "does not declare")
                                  .arg(m_source)
                                  .arg(ref.line)
                                  .arg(ref.col)
                                  .arg(ref.type));
        all.push_back(it->second);
        // Each reference gets its own copy with its own position, so a schema-level declaration
        // referenced twice yields two entries, which the duplicate-key check below refuses.
        all.back().documentIndex = ref.order;
    }
    std::vector<ColumnDecl> visible;
    for (ColumnDecl &d : all) {
        if (d.column.name.isEmpty())
            d.column.name = d.column.key;
        const auto type = typeFromNames(d.typeName);
        if (!type)
            throw RowsetError(QStringLiteral("%1: line %2, column %3: column '%4' has the unsupported type '%5'")
                                  .arg(m_source)
                                  .arg(d.line)
                                  .arg(d.col)
                                  .arg(d.column.name, d.typeName));
        d.column.type = *type;
        // rs:nullable decides when it is given; otherwise the column is nullable unless its
        // datatype says maybenull='false'. For example, nullable='false' gives not nullable, no
        // nullable with maybenull='false' gives not nullable, and neither attribute gives
        // nullable.
        d.column.nullable = d.nullableSaid == 1 || (d.nullableSaid == -1 && !d.mayBeNullFalse);
        if (!d.hidden)
            visible.push_back(std::move(d));
    }
    // Columns without an ordinal follow the numbered ones, in document order.
    std::stable_sort(visible.begin(), visible.end(), [](const ColumnDecl &a, const ColumnDecl &b) {
        // Example: A with rs:number 2, B without a number and C with rs:number 1, in that document
        // order, sort to C, A, B. INT_MAX puts B last, and documentIndex keeps unnumbered columns
        // in document order.
        const int na = a.column.number > 0 ? a.column.number : INT_MAX;
        const int nb = b.column.number > 0 ? b.column.number : INT_MAX;
        if (na != nb)
            return na < nb;
        return a.documentIndex < b.documentIndex;
    });
    for (size_t i = 0; i < visible.size(); ++i) {
        // Keys must be unique among visible columns. Hidden columns never enter m_keyIndex, so row
        // attributes for them are ignored like undeclared ones.
        if (m_keyIndex.contains(visible[i].column.key))
            throw RowsetError(QStringLiteral("%1: line %2, column %3: column '%4' is declared twice")
                                  .arg(m_source)
                                  .arg(visible[i].line)
                                  .arg(visible[i].col)
                                  .arg(visible[i].column.key));
        m_keyIndex.insert(visible[i].column.key, int(i));
        m_keys.push_back(visible[i].column.key);
        // m_keys, m_single, m_columns and m_keyIndex all share the sorted column index i, which is
        // also the index into every Row.
        m_single.push_back(visible[i].typeName.compare(QLatin1String("r4"), Qt::CaseInsensitive) == 0);
        m_columns.push_back(visible[i].column);
    }
    m_sink.columns(m_columns);
}

// Rows directly under rs:data, rows inside rs:insert, and the merged row of each rs:update go to
// the sink in document order. m_row is refilled for every row, so the sink has to copy whatever it
// keeps.
void Parser::readData()
{
    while (nextChild()) {
        if (isRow()) {
            readRow(m_row);
            m_sink.row(m_row);
        } else if (isRowsetNs() && m_xml.name() == QLatin1String("insert")) {
            while (nextChild()) {
                if (!isRow())
                    fail(QStringLiteral("unexpected <%1> in rs:insert").arg(m_xml.qualifiedName()));
                readRow(m_row);
                m_sink.row(m_row);
            }
        } else if (isRowsetNs() && m_xml.name() == QLatin1String("update")) {
            readUpdate();
        } else if (isRowsetNs() && m_xml.name() == QLatin1String("delete")) {
            // Rows deleted before the save are not part of the recordset; still check them.
            while (nextChild()) {
                if (!isRow())
                    fail(QStringLiteral("unexpected <%1> in rs:delete").arg(m_xml.qualifiedName()));
                readRow(m_row);
            }
        } else {
            fail(QStringLiteral("unexpected <%1> in the data section").arg(m_xml.qualifiedName()));
        }
    }
}

// An rs:update holds exactly one rs:original containing one row, followed by exactly one new row,
// and sends one row to the sink: the original with the new row's attributes applied. The original
// goes through readRow and must meet the non-nullable rule; the new image is read here and may
// leave columns out.
void Parser::readUpdate()
{
    std::optional<Row> original;
    bool haveNew = false;
    Row merged;
    while (nextChild()) {
        if (isRowsetNs() && m_xml.name() == QLatin1String("original")) {
            if (original)
                fail(QStringLiteral("rs:update with two originals"));
            while (nextChild()) {
                // Any child that is not a row, or a second row, fails.
                if (!isRow() || original)
                    fail(QStringLiteral("rs:original must hold exactly one row"));
                original.emplace();
                readRow(*original);
            }
            if (!original)
                fail(QStringLiteral("rs:original must hold exactly one row"));
        } else if (isRow()) {
            if (!original)
                fail(QStringLiteral("rs:update: the new row comes before rs:original"));
            if (haveNew)
                fail(QStringLiteral("rs:update with two new rows"));
            // The new image may carry only the changed columns; the others keep the original value.
            const QXmlStreamAttributes attrs = m_xml.attributes();
            // Restarted from the original, so only the attributes on this new row change the
            // result.
            merged = *original;
            // Attributes are applied in document order, so when rs:forcenull and a value attribute
            // name the same column, whichever comes later decides.
            for (const QXmlStreamAttribute &a : attrs) {
                if (sameUri(a.namespaceUri(), kRowsetNamespace) && a.name() == QLatin1String("forcenull")) {
                    // The columns the change set to null, by their row attribute names.
                    for (const QStringView key : a.value().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                        // Names that are not visible columns are skipped; naming a non-nullable
                        // column fails.
                        const auto it = m_keyIndex.constFind(key.toString());
                        if (it == m_keyIndex.cend())
                            continue;
                        if (!m_columns[size_t(*it)].nullable)
                            fail(QStringLiteral("rs:forcenull sets the non-nullable column '%1' to null")
                                     .arg(m_columns[size_t(*it)].name));
                        merged[size_t(*it)] = QVariant();
                    }
                    continue;
                }
                // Namespaced attributes carry no values, and unprefixed names outside the schema
                // are ignored, as in readRow.
                if (!a.namespaceUri().isEmpty())
                    continue;
                const auto it = m_keyIndex.constFind(a.name().toString());
                if (it != m_keyIndex.cend())
                    parseValue(merged[size_t(*it)], *it, a.value());
            }
            // The reader is still on the new row's start element; this reads up to its end and
            // fails on any child element.
            if (nextChild())
                fail(QStringLiteral("hierarchical recordsets (child rows) are not supported"));
            haveNew = true;
        } else {
            fail(QStringLiteral("unexpected <%1> in rs:update").arg(m_xml.qualifiedName()));
        }
    }
    if (!original || !haveNew)
        fail(QStringLiteral("rs:update needs rs:original and the new row"));
    // Sent once, after the update element has been read to its end.
    m_sink.row(merged);
}

// Fills row with one value per visible column, null where the row has no attribute, and leaves the
// reader on the row's end element.
void Parser::readRow(Row &row)
{
    const size_t n = m_keys.size();
    row.assign(n, QVariant());
    std::vector<bool> seen(n, false);
    const QXmlStreamAttributes attrs = m_xml.attributes();
    // guess is the column after the last one matched. With keys id, name, price and a row listing
    // them in that order, every attribute hits guess and no hash lookup is needed. A row listing
    // price first falls back to m_keyIndex, and the next guess is then past the end.
    size_t guess = 0;
    for (const QXmlStreamAttribute &a : attrs) {
        if (!a.namespaceUri().isEmpty())
            continue;
        const QStringView name = a.name();
        // Rows usually list their attributes in column order, so try the next column first.
        size_t found = n;
        if (guess < n && name == m_keys[guess]) {
            found = guess;
        } else {
            const auto it = m_keyIndex.constFind(name.toString());
            if (it != m_keyIndex.cend())
                found = size_t(*it);
        }
        if (found == n)
            continue; // attributes the schema does not define are ignored
        guess = found + 1;
        seen[found] = true;
        parseValue(row[found], static_cast<int>(found), a.value());
    }
    // Only non-nullable columns must be present; a nullable column left out stays a null QVariant.
    for (size_t c = 0; c < n; ++c) {
        if (!seen[c] && !m_columns[c].nullable)
            fail(QStringLiteral("row without a value for the non-nullable column '%1'").arg(m_columns[c].name));
    }
    // As in readUpdate, this reads to the row's end element and refuses child rows.
    if (nextChild())
        fail(QStringLiteral("hierarchical recordsets (child rows) are not supported"));
}

// Converts one attribute's text to the column's value model and stores it in out. Each case that
// can't convert breaks out of the switch and reaches the common failure at the end, which names
// the text and the column.
void Parser::parseValue(QVariant &out, int column, QStringView text)
{
    const Column &c = m_columns[column];
    bool ok = true;
    switch (c.type) {
    case ColumnType::String: {
        QString s = text.toString();
        // By the time a value is parsed, its chunk has already passed the filter, so any
        // replacement inside it has set the flag. Without one, the scan is skipped.
        if (m_filter.replacedAny())
            restoreControlCharacters(s);
        out = std::move(s);
        return;
    }
    case ColumnType::Int: {
        // Empty values and values with leading or trailing whitespace are refused explicitly, so "
        // 5" or "" fail.
        if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
            break;
        // The signed read is tried first. "18446744073709551615" does not fit and is taken by the
        // unsigned read below, while "-1" stays signed.
        const qlonglong v = m_c.toLongLong(text, &ok);
        if (ok) {
            out = v;
            return;
        }
        // An unsigned 64-bit value above 2^63-1, exact.
        const qulonglong u = m_c.toULongLong(text, &ok);
        if (ok) {
            out = integerValue(u);
            return;
        }
        break;
    }
    case ColumnType::Double: {
        const double v = m_c.toDouble(text, &ok);
        // The same whitespace and empty-value rule as for integers.
        if (ok && !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace()) {
            if (!m_single[size_t(column)]) {
                out = v;
                return;
            }
            // r4 columns are narrowed to float. Infinities, NaN and magnitudes beyond float's
            // maximum, such as 1e39, fail; other columns keep the double.
            if (std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max())) {
                out = singleValue(static_cast<float>(v));
                return;
            }
        }
        break;
    }
    case ColumnType::Decimal:
        // decimalTextOf decides what counts as a valid decimal; its result is stored as it comes.
        if (auto exact = adtg::decimalTextOf(text)) {
            out = std::move(*exact);
            return;
        }
        break;
    case ColumnType::Bool:
        // The same words as the schema flags: true, 1 or -1, and false or 0. Anything else fails.
        if (isTrue(text)) {
            out = true;
            return;
        }
        if (isFalse(text)) {
            out = false;
            return;
        }
        break;
    case ColumnType::Bytes: {
        // toLatin1 turns characters outside Latin-1 into '?', which is not a hex digit, so such
        // text fails the check below.
        QByteArray latin = text.toLatin1();
        // ADO wraps a long value over lines, indented with tabs.
        latin.removeIf([](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; });
        // After spaces, tabs and line breaks are removed, the text must be an even number of hex
        // digits. For example, "0A 1b" becomes 0A1b, the bytes 0x0A 0x1B, while "ABC" fails. An
        // empty value gives an empty byte array.
        if (latin.size() % 2 == 0 && std::all_of(latin.begin(), latin.end(), [](char ch) {
                return std::isxdigit(static_cast<unsigned char>(ch));
            })) {
            out = QByteArray::fromHex(latin);
            return;
        }
        break;
    }
    case ColumnType::DateTime:
        // parseRowsetDateTime decides which forms are accepted; an unparsable value fails.
        if (const auto dt = parseRowsetDateTime(text)) {
            out = dt->toDateTime();
            return;
        }
        break;
    case ColumnType::Uuid: {
        QString hex = text.toString();
        // Braces and hyphens are removed wherever they appear, so 32 hex digits, with or without
        // them, are rebuilt into the braced 8-4-4-4-12 form for QUuid.
        hex.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        if (hex.size() == 32) {
            const QString canonical
                = QStringLiteral("{%1-%2-%3-%4-%5}")
                      .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
            const QUuid u = QUuid::fromString(canonical);
            // QUuid::fromString returns the null UUID for bad input, so a null result is accepted
            // only when all 32 digits were '0'.
            if (!u.isNull() || hex.count(QLatin1Char('0')) == 32) {
                out = u;
                return;
            }
        }
        break;
    }
    }
    fail(QStringLiteral("'%1' is not a valid value for column '%2'").arg(text, c.name));
}

// Keeps what it is given: the whole recordset in memory.
class CollectingSink final : public RowsetSink
{
public:
    // Copies each row, because the parser reuses its row buffer between calls.
    void columns(const std::vector<Column> &columns) override { result.columns = columns; }
    void row(const Row &row) override { result.rows.push_back(row); }
    Rowset result;
};

// Passes the recordset on while it stays within the options' bounds; throws as soon as
// it goes beyond one.
class BoundingSink final : public RowsetSink
{
public:
    // Holds source and options by reference; readRowset creates it on its own stack, so both
    // outlive it. A limit of 0 or less means no limit.
    BoundingSink(RowsetSink &next, const QString &source, const ReadOptions &options)
        : m_next(next)
        , m_source(source)
        , m_options(options)
    {
    }
    void columns(const std::vector<Column> &columns) override
    {
        if (m_options.maxColumns > 0 && columns.size() > size_t(m_options.maxColumns))
            fail(QStringLiteral("%1 columns, more than the %2 it may have")
                     .arg(columns.size())
                     .arg(m_options.maxColumns));
        m_columns = qint64(columns.size());
        m_next.columns(columns);
    }
    void row(const Row &row) override
    {
        // Values are counted as rows times columns before the row is passed on, so the row that
        // crosses the limit never reaches the next sink. Example: with 3 columns and maxValues 10,
        // rows one to three total 9; the fourth makes 12 and fails, reporting 3 rows.
        m_values += m_columns;
        if (m_options.maxValues > 0 && m_values > m_options.maxValues)
            fail(QStringLiteral("more than %1 values (rows x columns) in %2 rows, more than it may hold")
                     .arg(m_options.maxValues)
                     .arg(m_rows));
        if (m_options.maxValueBytes > 0) {
            for (const QVariant &v : row) {
                // Text counts two bytes per UTF-16 unit and binary counts its size; other types
                // add nothing. The total runs across all rows.
                if (v.typeId() == QMetaType::QString)
                    m_bytes += 2 * qint64(static_cast<const QString *>(v.constData())->size());
                else if (v.typeId() == QMetaType::QByteArray)
                    m_bytes += static_cast<const QByteArray *>(v.constData())->size();
            }
            if (m_bytes > m_options.maxValueBytes)
                fail(QStringLiteral("more than %1 bytes of text and binary values in %2 rows, more than it may hold")
                         .arg(m_options.maxValueBytes)
                         .arg(m_rows));
        }
        ++m_rows;
        m_next.row(row);
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw RowsetError(QStringLiteral("%1: %2").arg(m_source, what));
    }
    RowsetSink &m_next;
    const QString &m_source;
    const ReadOptions &m_options;
    qint64 m_columns = 0;
    qint64 m_values = 0;
    qint64 m_bytes = 0;
    qint64 m_rows = 0;
};

// peek does not consume, so whichever reader is chosen sees the stream from its first byte. An
// empty device goes to the XML parser, which reports that there is no root element.
void readBounded(QIODevice &device, const QString &sourceName, RowsetSink &sink, const ReadOptions &options)
{
    // ADO's default save form is the binary TableGram; sniff it rather than trust the
    // name. Its header token 0x01 never begins an XML document.
    const QByteArray head = device.peek(1);
    if (head.startsWith('\x01')) {
        readAdtg(device, sourceName, sink, options);
        return;
    }
    Parser parser(device, sourceName, sink);
    parser.run();
}

} // namespace

// The bounding sink is inserted only when some limit is set, so an unbounded read does no counting
// per row.
void readRowset(QIODevice &device, const QString &sourceName, RowsetSink &sink, const ReadOptions &options)
{
    if (options.maxColumns > 0 || options.maxValues > 0 || options.maxValueBytes > 0) {
        BoundingSink bounded(sink, sourceName, options);
        readBounded(device, sourceName, bounded, options);
        return;
    }
    readBounded(device, sourceName, sink, options);
}

void readRowsetFile(const QString &path, RowsetSink &sink, const ReadOptions &options)
{
    // A failure to open becomes a RowsetError carrying the path and Qt's error text. The QFile
    // closes when it goes out of scope, after an exception too.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RowsetError(QStringLiteral("Cannot open the recordset file '%1': %2").arg(path, file.errorString()));
    readRowset(file, path, sink, options);
}

Rowset readRowset(QIODevice &device, const QString &sourceName, const ReadOptions &options)
{
    CollectingSink sink;
    readRowset(device, sourceName, sink, options);
    // result is moved out rather than copied; the sink is not used afterwards.
    return std::move(sink.result);
}

Rowset readRowset(const QByteArray &document, const QString &sourceName, const ReadOptions &options)
{
    // QBuffer needs a non-const QByteArray pointer, and the local copy provides one without giving
    // QBuffer access to the caller's const array.
    QByteArray copy = document;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readRowset(buffer, sourceName, options);
}

Rowset readRowsetFile(const QString &path, const ReadOptions &options)
{
    CollectingSink sink;
    readRowsetFile(path, sink, options);
    return std::move(sink.result);
}

} // namespace tunelix::rowset
