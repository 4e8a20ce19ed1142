// The binary TableGram form: the example of [MS-ADTG] section 4.5 as typed in from the
// document, round trips through our writer for every supported type, pending changes,
// and the refusals, each naming the byte where the fault lies.
#include "rowset/AdtgFormat.h"
#include "rowset/AdtgNumbers.h"
#include "rowset/AdtgWriter.h"
#include "rowset/RowsetReadAhead.h"
#include "rowset/RowsetReader.h"
#include "rowset/RowsetWriter.h"
#include "support/TempProgramFolder.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace tunelix::rowset;
namespace adtg = tunelix::rowset::adtg;

namespace {

// The TableGram inside the rdsExecuteResponse of section 4.5 (its bytes 0x1B6 to 0x49D):
// pubs..Publishers, five text columns, one row.
const char kDocumentExample[]
    = "010754472100000000021900B692F23F04B2CF118D2300AA005FFE58010000000000000300036700D2AD63F602EBCF11"
      "B0E300AA003F000F00000005000500000001000000010000000100C13C8EB6EB6DD0118DF600AA005FFE5807000B0000"
      "00040001000000130000000400010000000D00000000000E00000000000F000000000010000000000012000000000010"
      "7C000200BE22B5C8F35CCE11ADE500AA0044773D04007F0000000200FFFF860000000200FFFF2200000004001E000000"
      "49000000040000000000C13C8EB6EB6DD0118DF600AA005FFE5805000400000004000F00000005000000040002000000"
      "0300000004000F0000000700000004003200000008000000040003000000054A00010014002200700075006200730022"
      "002E002E0022005000750062006C0069007300680065007200730022000A005000750062006C00690073006800650072"
      "0073000000050001000100064500F20100010006007000750062005F00690064000100010006007000750062005F0069"
      "006400810004000000FF000000FF00000018800000040070007500620073000000FFFF064D00F2010002000800700075"
      "0062005F006E0061006D0065000100020008007000750062005F006E0061006D006500810028000000FF000000FF0000"
      "0068000000040070007500620073000000FFFF063D00F201000300040063006900740079000100030004006300690074"
      "007900810014000000FF000000FF00000068000000040070007500620073000000FFFF064100F2010004000500730074"
      "0061007400650001000400050073007400610074006500810002000000FF000000FF0000007800000004007000750062"
      "0073000000FFFF064900F201000500070063006F0075006E0074007200790001000500070063006F0075006E00740072"
      "00790081001E000000FF000000FF00000068000000040070007500620073000000FFFF07FF303733360E4E6577204D6F"
      "6F6E20426F6F6B73084E657720596F726B4D41035553410F";

// fromHex reads two hex digits per byte and skips any other character. A stray character in the
// string would therefore shift every byte offset the refusal cases name.
QByteArray documentExample() { return QByteArray::fromHex(kDocumentExample); }

using Texts = std::vector<std::optional<QString>>;

// Gives each row as a list of optional texts, so one equality compares values and nulls together.
// A null becomes nullopt while an empty string stays an empty QString, which keeps the round trips
// honest about "empty" versus "null".
std::vector<Texts> texts(const Rowset &rs)
{
    std::vector<Texts> out;
    for (int r = 0; r < rs.rowCount(); ++r) {
        Texts row;
        for (int c = 0; c < int(rs.columns.size()); ++c)
            row.push_back(rs.isNull(r, c) ? std::nullopt : std::optional<QString>(rs.text(r, c)));
        out.push_back(row);
    }
    return out;
}

// Returns the RowsetError message for reading these bytes under this name. When the read succeeds
// it returns "(no error)", so a test that expects a refusal fails showing that text rather than
// through an uncaught exception.
QString message(const QByteArray &bytes, const QString &name)
{
    try {
        readRowset(bytes, name);
    } catch (const RowsetError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Builds instants in UTC so no local zone offset enters the expected values. Milliseconds come
// last, as in at(2006, 5, 1, 13, 45, 0, 123).
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(AdtgReader, ReadsTheFormatDocumentsExample)
{
    const QByteArray bytes = documentExample();
    // Section 4.5's span 0x1B6 to 0x49D inclusive is 0x49D - 0x1B6 + 1 = 744 bytes. This size
    // check comes before any case below relies on the example's byte offsets.
    ASSERT_EQ(bytes.size(), 744);
    const Rowset rs = readRowset(bytes, QStringLiteral("example"));
    ASSERT_EQ(rs.columns.size(), 5u);
    const char *names[] = { "pub_id", "pub_name", "city", "state", "country" };
    const int maxLengths[] = { 4, 40, 20, 2, 30 };
    const bool nullable[] = { false, true, true, true, true };
    // Only pub_id and state are fixed-length, and their values "0736" and "MA" fill their maximum
    // lengths of 4 and 2 exactly.
    const bool fixed[] = { true, false, false, true, false };
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(rs.columns[c].name, QLatin1String(names[c]));
        EXPECT_EQ(rs.columns[c].number, int(c + 1));
        EXPECT_EQ(rs.columns[c].type, ColumnType::String);
        EXPECT_EQ(rs.columns[c].maxLength, maxLengths[c]);
        EXPECT_EQ(rs.columns[c].nullable, nullable[c]) << names[c];
        EXPECT_EQ(rs.columns[c].fixedLength, fixed[c]) << names[c];
    }
    const std::vector<Texts> expected = { { QStringLiteral("0736"), QStringLiteral("New Moon Books"),
        QStringLiteral("New York"), QStringLiteral("MA"), QStringLiteral("USA") } };
    EXPECT_EQ(texts(rs), expected);
}

TEST(AdtgReader, KnowsAFileByItsFirstBytesWhateverItsName)
{
    tunelix::test::TempProgramFolder folder;
    // The binary example is saved under an .xml name. Reading its one row from there shows the
    // form is told from the first bytes, not from the extension.
    folder.writeFile(QStringLiteral("ver.xml"), documentExample());
    const QString path = folder.path(QStringLiteral("ver.xml"));
    EXPECT_EQ(readRowsetFile(path).rows.size(), 1u);

    // The read-ahead form the merge uses hands over the same rows.
    struct Sink : RowsetSink
    {
        std::vector<Column> cols;
        std::vector<Row> rows;
        void columns(const std::vector<Column> &c) override { cols = c; }
        void row(const Row &r) override { rows.push_back(r); }
    } sink;
    readRowsetFileAhead(path, sink);
    ASSERT_EQ(sink.rows.size(), 1u);
    // Index 1 is pub_name, so the streamed row carries the same value as the whole read.
    EXPECT_EQ(sink.rows[0][1].toString(), QStringLiteral("New Moon Books"));
}

TEST(AdtgReader, EveryTruncationIsRefusedNamingTheFileAndTheByte)
{
    const QByteArray whole = documentExample();
    // Every non-empty prefix shorter than the whole must be refused with the file name and "byte "
    // leading the message, wherever the cut falls.
    for (qsizetype n = 1; n < whole.size(); ++n) {
        const QString m = message(whole.left(n), QStringLiteral("cut.daily"));
        EXPECT_TRUE(m.startsWith(QLatin1String("cut.daily: byte "))) << n << ": " << m.toStdString();
    }
    // Cut inside "New Moon Books": the value's first byte is named.
    EXPECT_EQ(message(whole.left(720), QStringLiteral("cut.daily")),
        QStringLiteral("cut.daily: byte 714: the value runs past the end of the data"));
}

TEST(AdtgReader, RefusesWhatItCannotReadNamingTheByte)
{
    // Each case overwrites one byte of the example, or appends one, and names a fragment the
    // message must contain. The byte reported can differ from the byte changed: altering byte 61
    // is only caught at byte 707, once the five column descriptors have been read.
    struct Case
    {
        const char *name;
        qsizetype offset; // the byte changed (the size of the example: one byte appended)
        char value;
        const char *expected;
    };
    const Case cases[] = {
        { "not_a_tablegram", 2, 'X', "byte 0: not a TableGram" },
        { "big_endian", 7, 0x01, "byte 7: big-endian TableGrams are not supported" },
        { "unknown_text_form", 8, 0x02, "byte 8: unknown text form 2" },
        { "normalised_rows", 58, 0x01, "byte 58: normalised row data is not supported" },
        { "more_columns_announced", 61, 0x06, "byte 707: 5 column descriptors, but the result descriptor announced 6" },
        { "chapter_flag", 402, char(0xA0), "byte 347: hierarchical recordsets (chapter column 'pub_id')" },
        { "chapter_type", 387, char(0x88), "byte 347: hierarchical recordsets (chapter column 'pub_id')" },
        { "unsupported_type", 387, 0x0A, "byte 347: column 'pub_id' has the unsupported type 0x000a" },
        { "child_row", 707, char(0x87), "byte 707: hierarchical recordsets (child rows) are not supported" },
        { "unknown_row_token", 707, 0x42, "byte 707: unexpected token 0x42 among the rows" },
        { "value_longer_than_its_column", 713, 0x30,
            "byte 713: column 'pub_name': 48 bytes is more than its maximum 40" },
        { "end_token_missing", 743, 0x07, "byte 744: the presence map runs past the end of the data" },
        { "data_after_the_end", 744, 0x00, "byte 744: data after the end token" },
        { "unknown_code_page_of_8_bit_text", 339, 0x07, "byte 347: column 'pub_id': unknown code page 7" },
    };
    for (const Case &c : cases) {
        QByteArray bytes = documentExample();
        // An offset equal to the size (744) appends instead of overwriting, which is how
        // data_after_the_end places a byte past the end token.
        if (c.offset == bytes.size())
            bytes.append(c.value);
        else
            bytes[c.offset] = c.value;
        const QString m = message(bytes, QStringLiteral("bad.daily"));
        // The prefix check proves the file name leads the message. The contains check proves the
        // right fault and byte were named.
        EXPECT_TRUE(m.startsWith(QLatin1String("bad.daily: "))) << c.name << ": " << m.toStdString();
        EXPECT_TRUE(m.contains(QLatin1String(c.expected))) << c.name << ": " << m.toStdString();
    }
}

namespace {

// One row of the parameterised type table: the column kind, the wire type to force, the values
// written and the texts they must read back as.
struct TypeCase
{
    const char *name;
    ColumnType type;
    quint16 wire; // 0: the writer's default
    std::vector<QVariant> values;
    // Left empty for the long-prefix cases. The test then takes valueText of each written value as
    // the expected text.
    std::vector<const char *> expected; // texts as read back (and as the XML twin reads)
};

std::vector<TypeCase> typeCases()
{
    // 300 characters are 600 bytes of UTF-16, and the 300-byte value is also past 255. Both exceed
    // what a one-byte length prefix can count, so the long_prefix cases exercise the wider prefix.
    const QString longText(300, QLatin1Char('x'));
    // Cases sit on type limits: i1 at -128 and 127, ui4 at 4294967295, i8 at both extremes,
    // decimal at 2^96 - 1, and currency at its smallest, -922337203685477.5808. "12.10" is
    // expected back as "12.1", so trailing zeros are not kept.
    return {
        { "i1", ColumnType::Int, adtg::TypeI1, { -128, 127 }, { "-128", "127" } },
        { "ui1", ColumnType::Int, adtg::TypeUI1, { 0, 255 }, { "0", "255" } },
        { "i2", ColumnType::Int, adtg::TypeI2, { -32768, 32767 }, { "-32768", "32767" } },
        { "ui2", ColumnType::Int, adtg::TypeUI2, { 65535 }, { "65535" } },
        { "i4", ColumnType::Int, adtg::TypeI4, { std::numeric_limits<qint32>::min(), 7 }, { "-2147483648", "7" } },
        { "ui4", ColumnType::Int, adtg::TypeUI4, { qlonglong(4294967295LL) }, { "4294967295" } },
        { "i8", ColumnType::Int, adtg::TypeI8,
            { std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max() },
            { "-9223372036854775808", "9223372036854775807" } },
        { "ui8", ColumnType::Int, adtg::TypeUI8, { std::numeric_limits<qlonglong>::max() }, { "9223372036854775807" } },
        { "int_default_widens_to_8_bytes", ColumnType::Int, 0, { qlonglong(1) << 40, 3 }, { "1099511627776", "3" } },
        { "r8", ColumnType::Double, adtg::TypeR8, { 0.1, -1.5e300 }, { "0.1", "-1.5e+300" } },
        { "r4", ColumnType::Double, adtg::TypeR4, { 0.1, 3.5 }, { "0.1", "3.5" } },
        { "decimal", ColumnType::Decimal, adtg::TypeDecimal,
            { QStringLiteral("12.10"), QStringLiteral("-0.001"), QStringLiteral("79228162514264337593543950335"),
                QStringLiteral("0") },
            { "12.1", "-0.001", "79228162514264337593543950335", "0" } },
        { "currency", ColumnType::Decimal, adtg::TypeCy,
            { QStringLiteral("12.12"), QStringLiteral("-922337203685477.5808"), QStringLiteral("7") },
            { "12.12", "-922337203685477.5808", "7" } },
        { "bool", ColumnType::Bool, 0, { true, false }, { "True", "False" } },
        { "wide_text", ColumnType::String, adtg::TypeWStr,
            { QStringLiteral("Don't Stop.mp3"), QStringLiteral("月亮代表我的心"), QString(QLatin1String("")) },
            { "Don't Stop.mp3", "月亮代表我的心", "" } },
        { "wide_text_long_prefix", ColumnType::String, 0, { longText }, {} },
        { "bstr", ColumnType::String, adtg::TypeBstr, { QStringLiteral("abc") }, { "abc" } },
        { "bytes", ColumnType::Bytes, 0, { QByteArray("\x00\xff", 2) }, { "00ff" } },
        { "bytes_long_prefix", ColumnType::Bytes, 0, { QByteArray(300, '\x5a') }, {} },
        { "dbtimestamp", ColumnType::DateTime, 0, { at(2006, 5, 1, 13, 45, 0, 123) }, { "2006-05-01T13:45:00.123" } },
        { "ole_date", ColumnType::DateTime, adtg::TypeDate,
            { at(1899, 12, 29, 6), at(2024, 2, 29, 23, 59, 59), at(1, 1, 1), at(9999, 12, 31, 23, 59, 59) },
            { "1899-12-29T06:00:00", "2024-02-29T23:59:59", "0001-01-01T00:00:00", "9999-12-31T23:59:59" } },
        { "dbdate", ColumnType::DateTime, adtg::TypeDbDate, { at(2000, 1, 1) }, { "2000-01-01T00:00:00" } },
        { "dbtime", ColumnType::DateTime, adtg::TypeDbTime, { at(1899, 12, 30, 8, 15, 27) },
            { "1899-12-30T08:15:27" } },
        { "filetime", ColumnType::DateTime, adtg::TypeFiletime,
            { at(1601, 1, 1, 0, 0, 0, 1), at(9999, 12, 31, 23, 59, 59, 999) },
            { "1601-01-01T00:00:00.001", "9999-12-31T23:59:59.999" } },
        { "guid", ColumnType::Uuid, 0, { QUuid(QStringLiteral("{8ac68d3d-8a09-4403-8860-d0e494bbe894}")) },
            { "{8AC68D3D-8A09-4403-8860-D0E494BBE894}" } },
    };
}

// Parameterised fixture: each TypeCase runs ReadsBackAsItsXmlTwinDoes once.
class TypeTable : public ::testing::TestWithParam<TypeCase>
{
};

} // namespace

TEST_P(TypeTable, ReadsBackAsItsXmlTwinDoes)
{
    const TypeCase &c = GetParam();
    Rowset rs;
    // Key is a non-nullable Int so that both nullable flags are checked after the round trip:
    // false for Key, true for V.
    rs.columns = { makeColumn(QStringLiteral("Key"), ColumnType::Int, false), makeColumn(QStringLiteral("V"), c.type) };
    std::vector<Texts> expected;
    for (size_t i = 0; i < c.values.size(); ++i) {
        rs.rows.push_back({ qlonglong(i), c.values[i] });
        const QString text = i < c.expected.size() ? QString::fromUtf8(c.expected[i]) : valueText(c.values[i], c.type);
        expected.push_back({ QString::number(i), text });
    }
    // Every case also writes a null under key 99, which needs V to be nullable, as the later check
    // on back.columns[1] confirms.
    rs.rows.push_back({ qlonglong(99), QVariant() }); // a null
    expected.push_back({ QStringLiteral("99"), std::nullopt });

    AdtgWriteOptions options;
    // wireTypes is indexed by column. 0 leaves Key to the writer's default, and c.wire forces V's
    // wire type, 0 again meaning the default.
    options.wireTypes = { 0, c.wire };
    const QByteArray bytes = rowsetToAdtg(rs, options);
    // The first bytes must be the TableGram signature, the same bytes the reader uses to tell the
    // binary form from XML.
    ASSERT_TRUE(bytes.startsWith(QByteArray(adtg::kSignature, adtg::kSignatureSize)));
    const Rowset back = readRowset(bytes, QStringLiteral("types"));
    ASSERT_EQ(back.columns.size(), 2u);
    EXPECT_EQ(back.columns[1].type, c.type);
    EXPECT_TRUE(back.columns[1].nullable);
    EXPECT_FALSE(back.columns[0].nullable);
    EXPECT_EQ(texts(back), expected);
    // What was read writes again to the same values: an empty text stays empty, not null.
    EXPECT_EQ(texts(readRowset(rowsetToAdtg(back, options))), expected);
    // The XML form of the same rowset must read to the same texts, which is what "as its XML twin
    // reads" means in the expected field.
    EXPECT_EQ(texts(readRowset(rowsetToXml(rs))), expected);
}

// The name generator uses each case's name. gtest needs these names unique and made only of
// letters, digits and underscores, which the table keeps.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeTable, ::testing::ValuesIn(typeCases()), [](const auto &info) { return std::string(info.param.name); });

TEST(AdtgRoundTrip, NamesAndTextInUnicodeAndInTheTablesCodePage)
{
    const QString name = QStringLiteral("铃声名");
    const QString value = QStringLiteral("[Tunelix]月亮代表我的心.mp3");
    Rowset rs;
    rs.columns = { makeColumn(name) };
    rs.rows = { { value }, { QString(QLatin1String("Don't")) } };
    struct Form
    {
        const char *name;
        bool narrow;
        quint16 codePage;
        bool unicodeHeader;
        QByteArray expectedOnTheWire;
    };
    // The expected GBK bytes come from Qt's encoder, not from the writer, so the wire check below
    // compares the writer against a separate encoding.
    QStringEncoder gbk("GBK");
    const QByteArray gbkBytes = gbk.encode(value);
    QByteArray utf16;
    // UTF-16LE by hand, low byte first. Every character of value lies in the Basic Multilingual
    // Plane, so each QChar is one unit.
    for (QChar ch : value) {
        utf16.append(char(ch.unicode() & 0xFF));
        utf16.append(char(ch.unicode() >> 8));
    }
    // The reader and writer are expected to give GBK for code page 0, for 936 and for the language
    // id 0x0804, and UTF-8 for 65001. A narrow column inside a Unicode header is expected on the
    // wire as UTF-16.
    const Form forms[] = {
        { "wide", false, 0, false, utf16 },
        { "gbk_default_page", true, 0, false, gbkBytes },
        { "gbk_by_code_page", true, 936, false, gbkBytes },
        { "gbk_by_language_id", true, 0x0804, false, gbkBytes },
        { "utf8_page", true, 65001, false, value.toUtf8() },
        { "narrow_column_in_unicode_header", true, 0, true, utf16 },
    };
    for (const Form &f : forms) {
        AdtgWriteOptions options;
        options.narrowText = f.narrow;
        options.codePage = f.codePage;
        options.unicodeHeader = f.unicodeHeader;
        const QByteArray bytes = rowsetToAdtg(rs, options);
        // Checking the wire bytes as well as the read-back catches a writer and reader that agree
        // on the wrong encoding.
        EXPECT_TRUE(bytes.contains(f.expectedOnTheWire)) << f.name;
        const Rowset back = readRowset(bytes, QStringLiteral("text"));
        ASSERT_EQ(back.columns.size(), 1u) << f.name;
        EXPECT_EQ(back.columns[0].name, name) << f.name;
        EXPECT_EQ(back.text(0, 0), value) << f.name;
        // The ASCII row with its apostrophe must also survive each encoding unchanged.
        EXPECT_EQ(back.text(1, 0), QStringLiteral("Don't")) << f.name;
    }
}

TEST(AdtgWriter, RefusesValuesItsTypesCannotCarry)
{
    struct Case
    {
        const char *name;
        ColumnType type;
        quint16 wire;
        QVariant value;
        bool nullable;
        bool narrow;
    };
    // Each case crosses one limit. 300 exceeds I1's 127, and UI4 takes no negatives. Currency
    // keeps four decimal places, so 0.00001 has one too many. 79228162514264337593543950336 is
    // 2^96, one past the largest decimal the type table accepts, and 1e-29 needs 29 places. "12,5"
    // uses a comma. FILETIME begins at 1601-01-01, so 1600-12-31 lies before it.
    const Case cases[] = {
        { "i1_out_of_range", ColumnType::Int, adtg::TypeI1, 300, true, false },
        { "ui4_negative", ColumnType::Int, adtg::TypeUI4, -1, true, false },
        { "currency_fifth_decimal", ColumnType::Decimal, adtg::TypeCy, QStringLiteral("0.00001"), true, false },
        { "decimal_beyond_96_bits", ColumnType::Decimal, 0, QStringLiteral("79228162514264337593543950336"), true,
            false },
        { "decimal_29_places", ColumnType::Decimal, 0, QStringLiteral("1e-29"), true, false },
        { "decimal_not_a_number", ColumnType::Decimal, 0, QStringLiteral("12,5"), true, false },
        { "character_outside_the_code_page", ColumnType::String, 0, QStringLiteral("\U0001F600"), true, true },
        { "type_that_cannot_carry_the_kind", ColumnType::String, adtg::TypeI4, QStringLiteral("x"), true, false },
        { "null_in_a_non_nullable_column", ColumnType::Int, 0, QVariant(), false, false },
        { "date_before_filetime", ColumnType::DateTime, adtg::TypeFiletime, at(1600, 12, 31), true, false },
    };
    for (const Case &c : cases) {
        Rowset rs;
        rs.columns = { makeColumn(QStringLiteral("V"), c.type, c.nullable) };
        rs.rows = { { c.value } };
        AdtgWriteOptions options;
        // One wireTypes entry for the one column. 0 picks the writer's default wire type for the
        // column's kind.
        options.wireTypes = { c.wire };
        options.narrowText = c.narrow;
        EXPECT_THROW(rowsetToAdtg(rs, options), RowsetError) << c.name;
    }
}

TEST(AdtgRoundTrip, PendingChangesGiveTheLiveTableOfTheXmlTwin)
{
    const std::vector<Column> columns
        = { makeColumn(QStringLiteral("FileID"), ColumnType::Int, false), makeColumn(QStringLiteral("Title")) };
    using K = PendingRow::Kind;
    // A null title pointer gives a null QVariant, not an empty string, so nulls and texts can be
    // mixed in one table.
    const auto row = [](int id, const char *title) {
        return Row { qlonglong(id), title ? QVariant(QString::fromUtf8(title)) : QVariant() };
    };
    // For Changed rows, the second field is the new image and the third the original. Row 3 goes
    // from "c" to null, row 4 from "d" to "D", and row 7 from null to "g". Deleted row 5 must
    // vanish from the live table.
    const std::vector<PendingRow> pending = {
        { K::Unchanged, row(1, "a"), {} }, { K::Inserted, row(2, "b"), {} },
        { K::Changed, row(3, nullptr), row(3, "c") }, // set to null
        { K::Changed, row(4, "D"), row(4, "d") }, { K::Deleted, row(5, "e"), {} }, { K::Inserted, row(6, nullptr), {} },
        { K::Changed, row(7, "g"), row(7, nullptr) }, // null given a value
    };
    // The same seven changes as ADO's XML form writes them: plain rows, rs:insert, rs:update with
    // rs:original, and rs:delete.
    const QByteArray xml
        = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
          "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
          " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
          "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly' rs:updatable='true'>"
          "<s:AttributeType name='FileID' rs:number='1'><s:datatype dt:type='int' "
          "rs:maybenull='false'/></s:AttributeType>"
          "<s:AttributeType name='Title' rs:number='2' rs:nullable='true'><s:datatype "
          "dt:type='string'/></s:AttributeType>"
          "</s:ElementType></s:Schema><rs:data>"
          "<z:row FileID='1' Title='a'/>"
          "<rs:insert><z:row FileID='2' Title='b'/></rs:insert>"
          "<rs:update><rs:original><z:row FileID='3' Title='c'/></rs:original><z:row FileID='3'/></rs:update>"
          "<rs:update><rs:original><z:row FileID='4' Title='d'/></rs:original><z:row Title='D'/></rs:update>"
          "<rs:delete><z:row FileID='5' Title='e'/></rs:delete>"
          "<rs:insert><z:row FileID='6'/></rs:insert>"
          "<rs:update><rs:original><z:row FileID='7'/></rs:original><z:row Title='g'/></rs:update>"
          "</rs:data></xml>";
    // Six live rows in pending order, with the deleted FileID 5 dropped.
    const std::vector<Texts> live
        = { { QStringLiteral("1"), QStringLiteral("a") }, { QStringLiteral("2"), QStringLiteral("b") },
              { QStringLiteral("3"), std::nullopt }, { QStringLiteral("4"), QStringLiteral("D") },
              { QStringLiteral("6"), std::nullopt }, { QStringLiteral("7"), QStringLiteral("g") } };
    EXPECT_EQ(texts(readRowset(pendingToAdtg(columns, pending), QStringLiteral("pending"))), live);
    // The XML twin sets row 3's title to null by leaving it out of a full new image,
    // which the XML form cannot tell from "unchanged": its live table keeps "c".
    std::vector<Texts> xmlLive = live;
    // Index 2 is FileID 3, the row whose title was set to null.
    xmlLive[2][1] = QStringLiteral("c");
    EXPECT_EQ(texts(readRowset(xml)), xmlLive);
}

TEST(AdtgReader, LeavesHiddenColumnsOutAndRefusesInsertsWithoutRequiredValues)
{
    Rowset rs;
    rs.columns = { makeColumn(QStringLiteral("A"), ColumnType::Int, false), makeColumn(QStringLiteral("B")),
        makeColumn(QStringLiteral("C")) };
    rs.rows = { { 1, QStringLiteral("hidden"), QStringLiteral("c") } };
    QByteArray bytes = rowsetToAdtg(rs);
    // Column B's descriptor ends with IsAutoIncrement and IsVisible; clear IsVisible.
    const QByteArray nameB = QByteArray::fromHex("01004200"); // one UTF-16 unit: 'B'
    // Steps from the end of B's name over the fixed-width fields after it to IsVisible. The assert
    // that the field holds FFFF stops the test before the overwrite if the layout moves.
    const qsizetype visible = bytes.indexOf(nameB) + nameB.size() + 2 + 4 + 4 + 4 + 4 + 2;
    ASSERT_EQ(bytes.mid(visible, 2), QByteArray("\xff\xff", 2));
    bytes[visible] = 0;
    bytes[visible + 1] = 0;
    // B is left out entirely rather than kept empty, so C moves to index 1 and its value to
    // text(0, 1).
    const Rowset back = readRowset(bytes, QStringLiteral("hidden"));
    ASSERT_EQ(back.columns.size(), 2u);
    EXPECT_EQ(back.columns[1].name, QStringLiteral("C"));
    EXPECT_EQ(back.text(0, 1), QStringLiteral("c"));

    // An inserted row whose update map leaves the non-nullable A out.
    const std::vector<PendingRow> insert
        = { { PendingRow::Kind::Inserted, { 1, QStringLiteral("b"), QVariant() }, {} } };
    QByteArray inserted = pendingToAdtg(rs.columns, insert);
    // Searches backward starting eight bytes before the end for the insert token. The byte after
    // the token is the update map, where 0x80 marks the first column and 0x40 the second, so 0xC0
    // is A and B.
    const qsizetype token = inserted.lastIndexOf(char(adtg::TokenInsertRow), inserted.size() - 8);
    ASSERT_GT(token, 0);
    ASSERT_EQ(uchar(inserted[token + 1]), 0xC0); // A and B updated
    // 0x40 keeps B and drops A, the one non-nullable column.
    inserted[token + 1] = char(0x40);
    const QString m = message(inserted, QStringLiteral("ins"));
    // The byte named is token + 1, the update map that leaves A out.
    EXPECT_TRUE(
        m.contains(QStringLiteral("byte %1: row without a value for the non-nullable column 'A'").arg(token + 1)))
        << m.toStdString();
}

TEST(AdtgReader, ReadsAVarNumericColumnAsADecimal)
{
    // Our writer has no VARNUMERIC; retype a byte column instead, whose values have the
    // same layout: a one-byte length, then only the bytes the value needs (precision,
    // scale, sign 01 positive / 00 negative, the magnitude little-endian), as in ADO's
    // own files: 05 01 01 39 30 is 12345 x 10^-1.
    Rowset rs;
    rs.columns = { makeColumn(QStringLiteral("V"), ColumnType::Bytes) };
    // Worked: "0402007b" is precision 4, scale 2, sign 00 (negative) and magnitude 0x7B = 123,
    // giving -1.23. In "01fd0107" the scale 0xFD is -3, so 7 becomes 7000. "010001" has no
    // magnitude bytes and reads as 0.
    rs.rows = { { QByteArray::fromHex("0501013930") }, { QByteArray::fromHex("0402007b") },
        { QByteArray::fromHex("010001") }, { QByteArray::fromHex("01fd0107") } };
    QByteArray bytes = rowsetToAdtg(rs);
    const QByteArray name = QByteArray::fromHex("01005600"); // one UTF-16 unit: 'V'
    // The type field starts right after the name's UTF-16 units.
    const qsizetype type = bytes.indexOf(name) + name.size();
    ASSERT_EQ(bytes.mid(type, 6), QByteArray::fromHex("800005000000")); // BYTES, 5 bytes
    // Overwrites the first byte of the type with TypeVarNumeric. The length field stays 5, and no
    // value here is longer than 5 bytes.
    bytes[type] = char(adtg::TypeVarNumeric);
    const Rowset back = readRowset(bytes, QStringLiteral("varnumeric"));
    EXPECT_EQ(texts(back),
        (std::vector<Texts> { { QStringLiteral("1234.5") }, { QStringLiteral("-1.23") }, { QStringLiteral("0") },
            { QStringLiteral("7000") } }));
}

TEST(AdtgNumbers, MatchTheDocumentsExamplesAndLayouts)
{
    // DATE 2.25 is 1900-01-01 06:00 (section 2.2.1.3).
    unsigned char date[8];
    // OLE DATE counts days from 1899-12-30: the 2 whole days give 1900-01-01, and the fraction .25
    // of a day gives 06:00.
    qToLittleEndian<double>(2.25, date);
    EXPECT_EQ(adtg::dateTimeValue(adtg::TypeDate, date), at(1900, 1, 1, 6));
    // VARNUMERIC: 12000 as 12 with scale -3, 0.00012 as 12 with scale 5 (section 2.2.1.6);
    // the sign byte is 1 for positive, 0 for negative.
    const unsigned char twelveThousand[] = { 2, 0xFD, 1, 12 };
    const unsigned char small[] = { 2, 5, 1, 12 };
    // Precision 5, scale 0, sign 0 (negative), magnitude FA FF little-endian: 0xFFFA = 65530.
    const unsigned char negative[] = { 5, 0, 0, 0xFA, 0xFF };
    EXPECT_EQ(adtg::varNumericText(twelveThousand, 4), QStringLiteral("12000"));
    EXPECT_EQ(adtg::varNumericText(small, 4), QStringLiteral("0.00012"));
    EXPECT_EQ(adtg::varNumericText(negative, 5), QStringLiteral("-65530"));
    // DECIMAL: 2 reserved bytes, scale, sign, then the high, low and middle 32 bits.
    EXPECT_EQ(adtg::decimalBytes(QStringLiteral("-12.10"))->toHex(),
        QByteArray("00000280"
                   "00000000"
                   "ba040000"
                   "00000000"));
    // Scale 3, negative, high 0, low 1210, middle 1. The magnitude is 1 x 2^32 + 1210 =
    // 4294968506, which at scale 3 is 4294968.506.
    EXPECT_EQ(adtg::decimalText(reinterpret_cast<const unsigned char *>(
                  QByteArray::fromHex("0000038000000000ba04000001000000").constData())),
        QStringLiteral("-4294968.506"));
    // DBTIMESTAMP: year, month, day, hour, minute, second, then nanoseconds.
    const QByteArray stamp = QByteArray::fromHex("d6070500010016002d00050040787d01");
    EXPECT_EQ(adtg::dateTimeValue(adtg::TypeDbTimestamp, reinterpret_cast<const unsigned char *>(stamp.constData())),
        at(2006, 5, 1, 22, 45, 5, 25));
    // Values that are not dates.
    const QByteArray february30 = QByteArray::fromHex("d00702001e00");
    EXPECT_FALSE(
        adtg::dateTimeValue(adtg::TypeDbDate, reinterpret_cast<const unsigned char *>(february30.constData())));
    // Currency is an integer count of ten-thousandths: -5000 / 10000 = -0.5, written without
    // trailing zeros.
    EXPECT_EQ(adtg::currencyText(-5000), QStringLiteral("-0.5"));
}

TEST(AdtgWriter, WideTextLengthsCountBytesWithThePrefixAdoGivesThem)
{
    // The prefix counts bytes; its width follows the column's maximum length in bytes,
    // twice its characters: 127 characters take one byte, 128 and 255 four.
    struct Case
    {
        int chars;
        const char *rowStart; // row token, presence map, then the length prefix
    };
    // Worked: 127 characters are 254 bytes, prefix FE in one byte. 128 are 256 = 0x100, written 00
    // 01 00 00. 255 are 510 = 0x1FE, written FE 01 00 00. Each row starts 07 80.
    for (const Case c : { Case { 127, "0780fe" }, Case { 128, "078000010000" }, Case { 255, "0780fe010000" } }) {
        Rowset rs;
        rs.columns = { makeColumn(QStringLiteral("Name")) };
        rs.rows = { { QString(c.chars, QLatin1Char('x')) } };
        const QByteArray bytes = rowsetToAdtg(rs);
        const QByteArray start = QByteArray::fromHex(c.rowStart);
        // 78 00 is the first 'x' in UTF-16LE, anchoring the search on this row's value rather than
        // on a matching header byte.
        const qsizetype at = bytes.indexOf(QByteArray(start + QByteArray::fromHex("7800")));
        EXPECT_GT(at, 0) << c.chars;
        // After the prefix come two bytes per character and the one-byte end token; for 127
        // characters that leaves 255 bytes.
        EXPECT_EQ(bytes.size() - at - start.size(), 2 * c.chars + 1) << c.chars; // the text, then the end token
        EXPECT_EQ(readRowset(bytes).text(0, 0), QString(c.chars, QLatin1Char('x')));
    }
}

TEST(AdtgReader, ReadsEightBitTextInTheCodePageItIsToldAndRefusesTextNotValidInIt)
{
    // ADO writes no code page (0) into a table descriptor: the reader's setting decides.
    const auto withoutCodePage = [](const QString &text, quint16 writtenIn) {
        Rowset rs;
        rs.columns = { makeColumn(QStringLiteral("Name")) };
        rs.rows = { { text } };
        AdtgWriteOptions options;
        options.narrowText = true;
        options.codePage = writtenIn;
        QByteArray bytes = rowsetToAdtg(rs, options);
        // Table 1, two empty names, then the code page.
        QByteArray named = QByteArray::fromHex("010000000000");
        named.append(char(writtenIn & 0xFF)).append(char(writtenIn >> 8));
        const qsizetype at = bytes.indexOf(named);
        EXPECT_GT(at, 0);
        // Offsets 6 and 7 from the match are the code-page bytes that follow the table number and
        // the two empty names.
        bytes[at + 6] = 0;
        bytes[at + 7] = 0;
        return bytes;
    };
    ReadOptions korean;
    korean.codePage = 949;
    const QByteArray hangul = withoutCodePage(QStringLiteral("한글"), 949);
    EXPECT_EQ(readRowset(hangul, QStringLiteral("k"), korean).text(0, 0), QStringLiteral("한글"));
    // Read as GBK, the default, these bytes are valid and give other characters.
    EXPECT_NE(readRowset(hangul).text(0, 0), QStringLiteral("한글"));
    // GBK's 81 40 is no character of code page 949: refused, naming it.
    const QByteArray gbk = withoutCodePage(QStringLiteral("丂"), 936);
    EXPECT_EQ(readRowset(gbk).text(0, 0), QStringLiteral("丂"));
    try {
        readRowset(gbk, QStringLiteral("k.daily"), korean);
        FAIL() << "text not valid in code page 949 was read";
    } catch (const RowsetError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("not valid in code page 949"))) << e.message().toStdString();
    }
    // codePageNamed takes a bare number, a "cp" form or a name such as big5, and yields no value
    // for a name it does not know.
    EXPECT_EQ(adtg::codePageNamed(QStringLiteral("949")), std::optional<quint16>(949));
    EXPECT_EQ(adtg::codePageNamed(QStringLiteral("cp949")), std::optional<quint16>(949));
    EXPECT_EQ(adtg::codePageNamed(QStringLiteral("big5")), std::optional<quint16>(950));
    EXPECT_EQ(adtg::codePageNamed(QStringLiteral("klingon")), std::nullopt);
}

TEST(RowsetBounds, AFileBeyondItsBoundsIsRefusedInBothFormsSayingWhich)
{
    Rowset rs;
    rs.columns = { makeColumn(QStringLiteral("A")), makeColumn(QStringLiteral("B")), makeColumn(QStringLiteral("C")) };
    // 10 rows x 3 columns are 30 values, the null B among them. "abcd" and "e" are 5 characters,
    // counted as 10 bytes per row and 100 bytes in all.
    for (int r = 0; r < 10; ++r)
        rs.rows.push_back({ QStringLiteral("abcd"), QVariant(), QStringLiteral("e") });
    struct Case
    {
        int maxColumns;
        qint64 maxValues;
        qint64 maxValueBytes;
        const char *says; // empty: read
    };
    // A bound of 0 is not checked. The first case sits exactly on every bound and reads. 29 and 99
    // are one under: after 9 rows there are 27 values and 90 bytes, and the tenth row would make
    // 30 and 100, so the message names 9 rows.
    const Case cases[] = {
        { 3, 30, 100, "" },
        { 2, 0, 0, "3 columns, more than the 2 it may have" },
        { 0, 29, 0, "more than 29 values (rows x columns) in 9 rows, more than it may hold" },
        { 0, 0, 99, "more than 99 bytes of text and binary values in 9 rows, more than it may hold" },
    };
    for (const Case &c : cases) {
        ReadOptions options;
        options.maxColumns = c.maxColumns;
        options.maxValues = c.maxValues;
        options.maxValueBytes = c.maxValueBytes;
        // Both forms are read under the name ver.xml. The name only leads the message; the first
        // bytes choose the form.
        for (const QByteArray &bytes : { rowsetToXml(rs), rowsetToAdtg(rs) }) {
            QString message;
            try {
                EXPECT_EQ(readRowset(bytes, QStringLiteral("ver.xml"), options).rowCount(), 10);
            } catch (const RowsetError &e) {
                message = e.message();
            }
            // An empty says means the read must succeed, so any message at all is a failure.
            if (*c.says)
                EXPECT_EQ(message, QStringLiteral("ver.xml: ") + QLatin1String(c.says));
            else
                EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        }
    }
}

TEST(AdtgRoundTrip, AValueSetToNullIsMarkedInTheNullMapAloneAsAdoMarksIt)
{
    const std::vector<Column> columns = { makeColumn(QStringLiteral("ID"), ColumnType::Int, false),
        makeColumn(QStringLiteral("V"), ColumnType::Bytes) };
    const Row before { qlonglong(1), QByteArray("\x00\x13", 2) };
    const Row after { qlonglong(1), QVariant() };
    // A Changed pending row lists the new image first and the original second, here a two-byte
    // value set to null.
    const QByteArray bytes = pendingToAdtg(columns, { { PendingRow::Kind::Changed, after, before } });
    // The change: token 0A, update map 00 (nothing set to a value), null map 40 (V).
    EXPECT_GT(bytes.indexOf(QByteArray::fromHex("0a0040")), 0);
    const Rowset back = readRowset(bytes);
    ASSERT_EQ(back.rowCount(), 1);
    EXPECT_TRUE(back.isNull(0, 1));

    // ADO's XML of the same change names the column in rs:forcenull.
    const QByteArray xml("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                         "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                         "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
                         "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly' rs:updatable='true'>"
                         "<s:AttributeType name='ID' rs:number='1'><s:datatype dt:type='int' rs:maybenull='false'/>"
                         "</s:AttributeType><s:AttributeType name='V' rs:number='2' rs:nullable='true'>"
                         "<s:datatype dt:type='bin.hex' dt:maxLength='128' rs:maybenull='false'/></s:AttributeType>"
                         "</s:ElementType></s:Schema><rs:data><rs:update><rs:original>"
                         "<z:row ID='1' V='0013'/></rs:original><z:row rs:forcenull='V'/></rs:update></rs:data></xml>");
    const Rowset fromXml = readRowset(xml);
    ASSERT_EQ(fromXml.rowCount(), 1);
    EXPECT_TRUE(fromXml.isNull(0, 1));
    EXPECT_EQ(fromXml.text(0, 0), QStringLiteral("1"));
}

TEST(AdtgWriter, ByteColumnsCountBytesWhateverTheirWidth)
{
    // A byte column of 128 bytes has the one-byte prefix (it is not wide text).
    Rowset rs;
    Column v = makeColumn(QStringLiteral("V"), ColumnType::Bytes);
    // maxLength 128 counts bytes for a byte column. That stays within a one-byte prefix, where 128
    // wide characters, 256 bytes, needed four.
    v.maxLength = 128;
    rs.columns = { v };
    rs.rows = { { QByteArray::fromHex("001326394c5f728598abbed1") } };
    const QByteArray bytes = rowsetToAdtg(rs);
    // Row token 07, presence map 80, length 0C = 12 for the twelve-byte value, then its first
    // bytes 00 13.
    EXPECT_GT(bytes.indexOf(QByteArray::fromHex("07800c0013")), 0);
    EXPECT_EQ(readRowset(bytes).text(0, 0), QStringLiteral("001326394c5f728598abbed1"));
}

TEST(RowsetReader, TakesTheControlCharactersAdoWritesRawInUtf8AndUtf16)
{
    // ADO writes U+0001 and its like into attribute values as they are, which XML does not
    // allow; it saves through a stream as UTF-16. Both read to the characters it meant.
    QString text = QStringLiteral("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                                  "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                                  "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
                                  "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
                                  "<s:AttributeType name='T'/></s:ElementType></s:Schema>"
                                  "<rs:data><z:row T='aCONTROLSb'/></rs:data></xml>");
    // U+0001, U+001F and U+0000 are each outside what XML 1.0 allows in a document, yet the reader
    // must keep all three.
    const QString controls = QString(QChar(1)) + QChar(0x1f) + QChar(0);
    text.replace(QLatin1String("CONTROLS"), controls);
    const QString meant = QStringLiteral("a") + controls + QStringLiteral("b");
    // The marks FF FE and FE FF open little- and big-endian UTF-16, and the loop writes each unit
    // in the matching byte order.
    QByteArray le("\xff\xfe", 2);
    QByteArray be("\xfe\xff", 2);
    for (const QChar ch : text) {
        le.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
        be.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    }
    // The same document as UTF-8 without a mark, then in both UTF-16 orders, must read to the same
    // text.
    for (const QByteArray &document : { text.toUtf8(), le, be }) {
        const Rowset rs = readRowset(document);
        ASSERT_EQ(rs.rowCount(), 1);
        EXPECT_EQ(rs.text(0, 0), meant);
    }
    // UTF-16 cut after half a unit ends in an error, not in a wait for the other half.
    EXPECT_THROW(readRowset(le.left(le.size() - 1)), RowsetError);
    EXPECT_THROW(readRowset(be.left(101)), RowsetError);
}

TEST(RowsetWriter, AnAliasIsNoOtherColumnsName)
{
    // "Song Name" needs an alias; c1 is already another column's own name.
    Rowset rs;
    // A name with a space cannot be an XML attribute name, so the writer gives it an alias. That
    // alias must differ from c1, or the reader would find two columns under one name.
    rs.columns = { makeColumn(QStringLiteral("Song Name")), makeColumn(QStringLiteral("c1")) };
    rs.rows = { { QStringLiteral("a"), QStringLiteral("b") } };
    const Rowset back = readRowset(rowsetToXml(rs));
    ASSERT_EQ(back.columns.size(), 2u);
    EXPECT_EQ(back.columns[0].name, QStringLiteral("Song Name"));
    EXPECT_EQ(back.columns[1].name, QStringLiteral("c1"));
    EXPECT_EQ(back.text(0, 0) + back.text(0, 1), QStringLiteral("ab"));
}
