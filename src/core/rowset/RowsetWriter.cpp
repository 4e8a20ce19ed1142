/*
 * Turns a Rowset into ADO's XML persistence form. writeRowset first normalises every value through
 * normaliseValue and checks it against nullability and XML's character rules. It then picks an XML
 * attribute name for each column, using an alias when the name is not an NCName. Next it writes
 * the schema, where writeDataType derives each column's datatype attributes from the normalised
 * rows. Finally it writes one z:row per row, leaving null values out. rowsetToXml and
 * writeRowsetFile wrap writeRowset for a memory buffer and for a file committed through QSaveFile.
 */
#include "rowset/RowsetWriter.h"

#include "rowset/RowsetNames.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <QXmlStreamWriter>

#include <limits>

namespace tunelix::rowset {

namespace {

// The first character must be a letter or underscore; the rest may also be digits, hyphens or
// dots. A colon is refused, so "a:b", "5th" and "File Name" all get an alias. QChar::isLetter is
// Unicode-wide, so non-ASCII letters pass.
bool isNcName(const QString &name)
{
    if (name.isEmpty())
        return false;
    const auto startOk = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    if (!startOk(name.front()))
        return false;
    for (QChar c : name) {
        if (!(startOk(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

// Refuses the C0 controls other than TAB, LF and CR, and the noncharacters U+FFFE and U+FFFF,
// checked per UTF-16 unit.
void checkXmlText(const QString &text, const Column &column)
{
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            throw RowsetError(
                QStringLiteral("Column '%1' holds a control character that XML cannot carry.").arg(column.name));
    }
}

// Writes one column's s:datatype. For Int, and for String without a set length, it scans that
// column across all the normalised rows, so the declared type fits the widest value.
void writeDataType(QXmlStreamWriter &w, const Column &column, const std::vector<Row> &rows, size_t index)
{
    w.writeEmptyElement(kXdrNamespace, QStringLiteral("datatype"));
    const auto attr
        = [&](QLatin1String ns, const QString &name, const QString &value) { w.writeAttribute(ns, name, value); };
    switch (column.type) {
    case ColumnType::Int: {
        // Example: values 7 and 3000000000 give i8, maxLength 8, precision 19. Values all inside
        // qint32 give int, 4 and 10. Any ULongLong-typed value gives ui8, 8 and 20, whatever its
        // size.
        bool wide = false;
        bool unsignedWide = false; // a value above 2^63-1
        for (const Row &r : rows) {
            const QVariant &v = r[index];
            if (v.typeId() == QMetaType::ULongLong) {
                unsignedWide = true;
            } else if (v.isValid()) {
                const qlonglong x = v.toLongLong();
                if (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max())
                    wide = true;
            }
        }
        // ui8 wins over i8 when a column holds both kinds.
        const QString type = unsignedWide ? QStringLiteral("ui8") : wide ? QStringLiteral("i8") : QStringLiteral("int");
        attr(kDataTypeNamespace, QStringLiteral("type"), type);
        attr(kDataTypeNamespace, QStringLiteral("maxLength"),
            wide || unsignedWide ? QStringLiteral("8") : QStringLiteral("4"));
        attr(kRowsetNamespace, QStringLiteral("precision"),
            unsignedWide ? QStringLiteral("20")
                : wide   ? QStringLiteral("19")
                         : QStringLiteral("10"));
        attr(kRowsetNamespace, QStringLiteral("fixedlength"), QStringLiteral("true"));
        break;
    }
    case ColumnType::Double:
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("float"));
        attr(kDataTypeNamespace, QStringLiteral("maxLength"), QStringLiteral("8"));
        attr(kRowsetNamespace, QStringLiteral("precision"), QStringLiteral("15"));
        attr(kRowsetNamespace, QStringLiteral("fixedlength"), QStringLiteral("true"));
        break;
    case ColumnType::Decimal:
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("number"));
        attr(kRowsetNamespace, QStringLiteral("dbtype"), QStringLiteral("numeric"));
        attr(kDataTypeNamespace, QStringLiteral("maxLength"), QStringLiteral("19"));
        break;
    case ColumnType::Bool:
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("boolean"));
        attr(kDataTypeNamespace, QStringLiteral("maxLength"), QStringLiteral("2"));
        attr(kRowsetNamespace, QStringLiteral("fixedlength"), QStringLiteral("true"));
        break;
    case ColumnType::String: {
        // A declared maxLength above 0 is used as it is. Otherwise the longest text in UTF-16
        // units is used, at least 1, so an all-empty or all-null column still declares 1.
        int longest = column.maxLength;
        if (longest <= 0) {
            longest = 1;
            for (const Row &r : rows)
                longest = std::max<int>(longest, static_cast<int>(r[index].toString().size()));
        }
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("string"));
        attr(kDataTypeNamespace, QStringLiteral("maxLength"), QString::number(longest));
        if (column.isLong)
            attr(kRowsetNamespace, QStringLiteral("long"), QStringLiteral("true"));
        break;
    }
    case ColumnType::Bytes:
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("bin.hex"));
        // A Bytes column without a declared length gets no maxLength at all.
        if (column.maxLength > 0)
            attr(kDataTypeNamespace, QStringLiteral("maxLength"), QString::number(column.maxLength));
        break;
    case ColumnType::DateTime:
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("dateTime"));
        attr(kRowsetNamespace, QStringLiteral("dbtype"), QStringLiteral("variantdate"));
        attr(kDataTypeNamespace, QStringLiteral("maxLength"), QStringLiteral("16"));
        attr(kRowsetNamespace, QStringLiteral("fixedlength"), QStringLiteral("true"));
        break;
    case ColumnType::Uuid:
        attr(kDataTypeNamespace, QStringLiteral("type"), QStringLiteral("uuid"));
        attr(kDataTypeNamespace, QStringLiteral("maxLength"), QStringLiteral("16"));
        attr(kRowsetNamespace, QStringLiteral("fixedlength"), QStringLiteral("true"));
        break;
    }
    // A nullable column writes nothing here, because the caller puts rs:nullable on the
    // AttributeType instead.
    if (!column.nullable)
        attr(kRowsetNamespace, QStringLiteral("maybenull"), QStringLiteral("false"));
}

} // namespace

// An invalid and a null QVariant both become an invalid one, which writeRowset treats as null.
// Every case either returns or breaks to the throw at the end.
QVariant normaliseValue(const QVariant &value, const Column &column)
{
    if (!value.isValid() || value.isNull())
        return {};
    bool ok = true;
    const QLocale c = QLocale::c();
    switch (column.type) {
    case ColumnType::Int: {
        if (value.typeId() == QMetaType::ULongLong)
            return integerValue(value.toULongLong());
        // Text is parsed in the C locale, so the result does not depend on the user's locale
        // settings.
        const qlonglong v
            = value.typeId() == QMetaType::QString ? c.toLongLong(value.toString(), &ok) : value.toLongLong(&ok);
        if (ok)
            return v;
        // Text too large for qint64 but within qulonglong, such as "18446744073709551615", is
        // retried unsigned.
        if (value.typeId() == QMetaType::QString) {
            const qulonglong u = c.toULongLong(value.toString(), &ok);
            if (ok)
                return integerValue(u);
        }
        break;
    }
    case ColumnType::Double: {
        const double v = value.typeId() == QMetaType::QString ? c.toDouble(value.toString(), &ok) : value.toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    case ColumnType::Bool:
        // Text is compared lower-cased: "True", "TRUE" and "1" give true, while "yes" throws.
        // Other types go through QVariant's bool conversion.
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().toLower();
            if (t == QLatin1String("true") || t == QLatin1String("1"))
                return true;
            if (t == QLatin1String("false") || t == QLatin1String("0"))
                return false;
            break;
        }
        if (value.canConvert<bool>())
            return value.toBool();
        break;
    case ColumnType::DateTime: {
        const QDateTime dt = value.toDateTime();
        // A value that gives no valid QDateTime, such as unparsable text, throws.
        if (dt.isValid())
            return dt;
        break;
    }
    case ColumnType::Uuid: {
        const QUuid u = value.typeId() == QMetaType::QUuid ? value.toUuid() : QUuid::fromString(value.toString());
        // QUuid::fromString gives a null uuid for unparsable text as well. A null result is kept
        // only when the text holds at least 32 '0' characters, which separates a written nil uuid
        // from a failed parse.
        if (!u.isNull() || value.toString().count(QLatin1Char('0')) >= 32)
            return u;
        break;
    }
    case ColumnType::Bytes:
        // Only a QByteArray is accepted; a QString in a Bytes column throws rather than being
        // encoded.
        if (value.typeId() == QMetaType::QByteArray)
            return value;
        break;
    // Decimal is kept as text and is not checked as a number here.
    case ColumnType::Decimal:
    case ColumnType::String:
        return value.toString();
    }
    throw RowsetError(QStringLiteral("The value '%1' does not fit column '%2'.").arg(value.toString(), column.name));
}

// key and name both take `name`; the other fields keep Column's default initialisation.
Column makeColumn(const QString &name, ColumnType type, bool nullable)
{
    Column c;
    c.key = name;
    c.name = name;
    c.type = type;
    c.nullable = nullable;
    return c;
}

void writeRowset(QIODevice &out, const Rowset &rowset)
{
    const size_t n = rowset.columns.size();
    // Convert and check every value first, so a bad value writes nothing.
    std::vector<Row> rows;
    rows.reserve(rowset.rows.size());
    for (const Row &r : rowset.rows) {
        // A row of the wrong width throws before any output is written.
        if (r.size() != n)
            throw RowsetError(QStringLiteral("A row has %1 values for %2 columns.").arg(r.size()).arg(n));
        Row converted(n);
        for (size_t c = 0; c < n; ++c) {
            converted[c] = normaliseValue(r[c], rowset.columns[c]);
            // Nullability is checked after normalising, so null in any form fails in a
            // non-nullable column.
            if (!converted[c].isValid() && !rowset.columns[c].nullable)
                throw RowsetError(QStringLiteral("Column '%1' is not nullable.").arg(rowset.columns[c].name));
            // After normalising, only String and Decimal values are QStrings, so only those are
            // scanned.
            if (converted[c].typeId() == QMetaType::QString)
                checkXmlText(converted[c].toString(), rowset.columns[c]);
        }
        rows.push_back(std::move(converted));
    }

    // A name that is not an XML name goes under an alias c1, c2 ...: one that no column
    // has as its own name (a real column may well be called c5).
    QSet<QString> taken;
    // The first pass collects the real NCName names, so the second pass never hands out an alias
    // equal to one of them. An empty name throws here.
    for (size_t c = 0; c < n; ++c) {
        const QString &name = rowset.columns[c].name;
        if (name.isEmpty())
            throw RowsetError(QStringLiteral("Column %1 has no name.").arg(c + 1));
        if (isNcName(name))
            taken.insert(name);
    }
    std::vector<QString> keys;
    for (size_t c = 0; c < n; ++c) {
        const QString &name = rowset.columns[c].name;
        if (isNcName(name)) {
            keys.push_back(name);
            continue;
        }
        // Example: column 3 named "File Name" beside a column named c3 gets c3_1, or c3_2 if c3_1
        // is also taken. Each chosen alias is added to `taken`. Duplicate real names are written
        // as they are.
        QString alias = QStringLiteral("c%1").arg(c + 1);
        for (int k = 1; taken.contains(alias); ++k)
            alias = QStringLiteral("c%1_%2").arg(c + 1).arg(k);
        taken.insert(alias);
        keys.push_back(alias);
    }

    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1); // one tab, as ADO indents
    w.writeStartElement(QStringLiteral("xml"));
    w.writeNamespace(kXdrNamespace, QStringLiteral("s"));
    w.writeNamespace(kDataTypeNamespace, QStringLiteral("dt"));
    w.writeNamespace(kRowsetNamespace, QStringLiteral("rs"));
    w.writeNamespace(kRowNamespace, QStringLiteral("z"));

    w.writeStartElement(kXdrNamespace, QStringLiteral("Schema"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    w.writeStartElement(kXdrNamespace, QStringLiteral("ElementType"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    w.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    for (size_t c = 0; c < n; ++c) {
        const Column &column = rowset.columns[c];
        w.writeStartElement(kXdrNamespace, QStringLiteral("AttributeType"));
        w.writeAttribute(QStringLiteral("name"), keys[c]);
        // rs:name appears only for aliased columns, so the reader can recover the real name.
        if (keys[c] != column.name)
            w.writeAttribute(kRowsetNamespace, QStringLiteral("name"), column.name);
        // The number is the position plus one; Column::number plays no part.
        w.writeAttribute(kRowsetNamespace, QStringLiteral("number"), QString::number(c + 1));
        if (column.nullable)
            w.writeAttribute(kRowsetNamespace, QStringLiteral("nullable"), QStringLiteral("true"));
        // It gets the normalised rows, so Int widths are judged on converted numbers, not on the
        // caller's text.
        writeDataType(w, column, rows, c);
        w.writeEndElement();
    }
    w.writeEmptyElement(kXdrNamespace, QStringLiteral("extends"));
    // The value is literal prefixed text, relying on the rs prefix declared on the root.
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    w.writeEndElement(); // ElementType
    w.writeEndElement(); // Schema

    w.writeStartElement(kRowsetNamespace, QStringLiteral("data"));
    for (const Row &r : rows) {
        w.writeEmptyElement(kRowNamespace, QStringLiteral("row"));
        for (size_t c = 0; c < n; ++c) {
            // A null value writes no attribute, which is how the reader sees null.
            if (r[c].isValid())
                w.writeAttribute(keys[c], valueText(r[c], rowset.columns[c].type));
        }
    }
    // An empty rs:data stays an element with an end tag; both forms read back.
    w.writeCharacters(QString());
    w.writeEndElement(); // data
    w.writeEndElement(); // xml
    // Closes any elements still open and finishes the output.
    w.writeEndDocument();
    // hasError reports a failed device write; the message comes from the device.
    if (w.hasError())
        throw RowsetError(QStringLiteral("Cannot write the recordset: %1").arg(out.errorString()));
}

QByteArray rowsetToXml(const Rowset &rowset)
{
    QByteArray bytes;
    // The buffer writes straight into `bytes`. On a throw, the partial bytes go with the
    // exception.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeRowset(buffer, rowset);
    return bytes;
}

void writeRowsetFile(const QString &path, const Rowset &rowset)
{
    // If writeRowset throws, the QSaveFile is destroyed without commit, which discards the
    // temporary file and leaves any existing file at `path` untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw RowsetError(QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    writeRowset(file, rowset);
    if (!file.commit())
        throw RowsetError(QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
}

} // namespace tunelix::rowset
