/*
 * Checks that readRowsetFileAhead reports to a RowsetSink exactly what the plain readRowsetFile
 * reports: the same calls in the same order and the same error. A Recording sink turns every
 * columns and row call into one line of text. The document helper builds rowset files of any
 * length, and run collects both the lines and the error message, so the two readers can be
 * compared on one list of good, broken, foreign and missing files. A second test makes the sink
 * throw and checks that reading stops exactly where it failed.
 */
#include "rowset/RowsetReadAhead.h"

#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tunelix;
using namespace tunelix::rowset;

namespace {

// Everything a sink is told, in order, as text.
struct Recording : RowsetSink
{
    QStringList events;
    int throwAtRow = -1; // the sink fails on this row (0-based)
    bool throwAtColumns = false;

    // The names are recorded before the optional throw, so a refused column list still leaves its
    // line in events. rows() is therefore 0, not -1, after a refusal.
    void columns(const std::vector<Column> &columns) override
    {
        QStringList names;
        for (const Column &c : columns)
            names << c.name;
        events << QStringLiteral("columns ") + names.join(QLatin1Char(','));
        if (throwAtColumns)
            throw std::runtime_error("sink refused the columns");
    }
    void row(const Row &row) override
    {
        // The check comes before recording, so when row throwAtRow throws, events already holds
        // exactly throwAtRow rows.
        if (rows() == throwAtRow)
            throw std::runtime_error("sink refused a row");
        QStringList values;
        for (const QVariant &v : row)
            values << (v.isValid() ? v.toString() : QStringLiteral("<null>"));
        events << values.join(QLatin1Char('|'));
    }
    // The first event is the columns line and each later one is a row, hence the minus one. Before
    // any call this gives -1.
    int rows() const { return int(events.size()) - 1; }
};

// Builds a rowset file with Id and Name columns and rows numbered from 0. Every seventh row (0, 7,
// 14 and so on) carries an Extra attribute that the schema does not declare. afterRows lands
// inside the data section, before end, so a case can add pending changes or a broken row;
// replacing end lets a file finish without its closing newline.
QByteArray document(int rows, const QByteArray &afterRows = {}, const QByteArray &end = "</rs:data></xml>\n")
{
    QByteArray d("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                 "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                 "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
                 "<s:Schema id='RowsetSchema'><s:ElementType name='row'>"
                 "<s:AttributeType name='Id' rs:number='1' dt:type='int'/>"
                 "<s:AttributeType name='Name' rs:number='2'/></s:ElementType></s:Schema><rs:data>\n");
    for (int i = 0; i < rows; ++i)
        d.append("<z:row Id='")
            .append(QByteArray::number(i))
            .append("' Name='n")
            .append(QByteArray::number(i))
            .append(i % 7 == 0 ? "' Extra='x'/>\n" : "'/>\n");
    d.append(afterRows);
    d.append(end);
    return d;
}

struct Outcome
{
    QStringList events;
    QString error;
};

// Keeps whatever the sink was told before any error. A RowsetError is caught first and its
// message() is kept; any other std::exception gives its what() text, so the two readers' errors
// compare as plain strings.
template <typename Read> Outcome run(Read read, Recording &sink)
{
    Outcome o;
    try {
        read(sink);
    } catch (const RowsetError &e) {
        o.error = e.message();
    } catch (const std::exception &e) {
        o.error = QString::fromUtf8(e.what());
    }
    o.events = sink.events;
    return o;
}

// The read-ahead reader must tell a sink exactly what the plain streaming reader tells
// it: the same columns, rows and order, and a reading error only after the rows before it.
TEST(RowsetReadAhead, TellsTheSinkWhatThePlainReaderTellsIt)
{
    struct Case
    {
        const char *name;
        QByteArray file; // empty: no file at all
    };
    const Case cases[] = {
        { "no_rows", document(0) },
        { "one_row", document(1) },
        { "many_more_rows_than_are_queued", document(20000) },
        { "pending_changes",
            document(3,
                "<rs:update><rs:original><z:row Id='90' Name='old'/></rs:original>"
                "<z:row Name='new'/></rs:update><rs:insert><z:row Id='91'/></rs:insert>"
                "<rs:delete><z:row Id='92'/></rs:delete>") },
        { "broken_after_many_rows", document(5000, "<z:row Id='5000' Name='cut'>", "</rs:data></xml>") },
        { "bad_value_after_many_rows", document(3000, "<z:row Id='x' Name='bad'/>") },
        { "binary_form", QByteArray("\x01\x07TG!\x00\x00\x00", 8) },
        { "not_a_recordset", QByteArray("<html>401</html>") },
        { "missing_file", QByteArray() },
    };
    for (const Case &c : cases) {
        // A fresh folder for each case, so missing_file really finds no file left over from an
        // earlier case.
        test::TempProgramFolder folder;
        const QString path = folder.folder().file(QStringLiteral("daily/1.daily"));
        if (!c.file.isEmpty())
            folder.writeFile(QStringLiteral("daily/1.daily"), c.file);
        Recording plain, ahead;
        const Outcome want = run([&](RowsetSink &s) { readRowsetFile(path, s); }, plain);
        const Outcome got = run([&](RowsetSink &s) { readRowsetFileAhead(path, s); }, ahead);
        EXPECT_EQ(got.error, want.error) << c.name;
        // The sizes are compared on their own so that a mismatch reports the two counts, not just
        // a false comparison.
        EXPECT_EQ(got.events.size(), want.events.size()) << c.name;
        EXPECT_TRUE(got.events == want.events) << c.name;
    }
}

// A sink that gives up stops the parsing, even while the parser waits on a full queue;
// nothing more reaches the sink and the call returns with the sink's error.
TEST(RowsetReadAhead, SinkErrorStopsTheParsing)
{
    test::TempProgramFolder folder;
    folder.writeFile(QStringLiteral("big.xml"), document(50000));
    const QString path = folder.folder().file(QStringLiteral("big.xml"));

    // Failing on the first row, early, and deep into a 50000-row file covers the parser being
    // barely started and far ahead. Each time, rows() equal to failAt shows that nothing reached
    // the sink after its throw.
    for (const int failAt : { 0, 10, 4000 }) {
        Recording sink;
        sink.throwAtRow = failAt;
        EXPECT_THROW(readRowsetFileAhead(path, sink), std::runtime_error) << failAt;
        EXPECT_EQ(sink.rows(), failAt);
    }

    Recording refusing;
    refusing.throwAtColumns = true;
    // Refusing the columns must also end the call with the sink's error. Only the columns line is
    // recorded, so rows() is 0.
    EXPECT_THROW(readRowsetFileAhead(path, refusing), std::runtime_error);
    EXPECT_EQ(refusing.rows(), 0);
}

} // namespace
