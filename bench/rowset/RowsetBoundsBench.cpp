// What a recordset file can cost the updater, whatever its size on disk: the worst
// files that fit the 16 MiB a manifest may have, read as kelvox reads them.
//   rowset_bounds_bench make DIR           writes the files below into DIR
//   rowset_bounds_bench manifest FILE      reads FILE as the manifest (held whole)
//   rowset_bounds_bench daily FILE         reads FILE as a daily file (streamed, rows counted)
//   rowset_bounds_bench unbounded FILE     reads FILE whole with no bounds (what a reader
//                                          without them would hold; mind the memory)
// Each read prints the outcome (rows read, or the refusal), its time and its peak
// resident memory. bench/README.md has the figures.
#include "BenchProcess.h"
#include "rowset/AdtgWriter.h"
#include "rowset/RowsetReadAhead.h"
#include "rowset/RowsetReader.h"
#include "rowset/RowsetWriter.h"
#include "update/Manifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

using namespace tunelix;

namespace {

constexpr qint64 kCap = update::kMaxManifestBytes;

void save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::exit(1);
    std::printf("%-28s %10lld bytes\n", qPrintable(QFileInfo(path).fileName()), static_cast<long long>(bytes.size()));
}

// A TableGram of `columns` text columns whose rows repeat `row` (the bytes of one row
// operation) until the file reaches the cap.
QByteArray tableGram(int columns, bool nullable, const QByteArray &row)
{
    rowset::Rowset rs;
    for (int c = 0; c < columns; ++c)
        rs.columns.push_back(rowset::makeColumn(QStringLiteral("C%1").arg(c), rowset::ColumnType::String, nullable));
    QByteArray bytes = rowset::rowsetToAdtg(rs); // no rows yet: ends with the end token
    bytes.chop(1);
    const qint64 rows = (kCap - bytes.size() - 1) / row.size();
    bytes.reserve(kCap);
    for (qint64 r = 0; r < rows; ++r)
        bytes.append(row);
    bytes.append('\x0F');
    return bytes;
}

int make(const QString &dir)
{
    QDir().mkpath(dir);
    // Rows of one token and one presence byte: eight null values per two bytes.
    save(dir + QStringLiteral("/null-rows.adtg"), tableGram(8, true, QByteArray::fromHex("0700")));
    // Rows of one empty text (a one-byte length 0): an empty string per two bytes.
    save(dir + QStringLiteral("/empty-text-rows.adtg"), tableGram(1, false, QByteArray::fromHex("0700")));
    // As wide as a manifest may be (256 columns), every value null: 33 bytes a row.
    save(dir + QStringLiteral("/wide-null-rows.adtg"),
        tableGram(update::kMaxRecordsetColumns, true, QByteArray(1, '\x07') + QByteArray(32, '\0')));
    // The most columns a TableGram can declare, each value null, rows until the cap.
    save(dir + QStringLiteral("/65535-columns.adtg"),
        tableGram(65535, true, QByteArray(1, '\x07') + QByteArray(8192, '\0')));
    // The same in XML: 65,535 column declarations, then empty rows up to the cap.
    {
        QByteArray xml("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                       "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                       "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
                       "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>");
        for (int c = 0; c < 65535; ++c)
            xml.append("<s:AttributeType name='C").append(QByteArray::number(c)).append("'/>");
        xml.append("</s:ElementType></s:Schema><rs:data>");
        const QByteArray row("<z:row/>");
        while (xml.size() + row.size() + 20 < kCap)
            xml.append(row);
        xml.append("</rs:data></xml>");
        save(dir + QStringLiteral("/65535-columns.xml"), xml);
    }
    // The largest manifest within the bounds: its four columns of short text.
    {
        rowset::Rowset rs;
        for (const char *name : { "F_Link", "F_FileName", "F_SaveDir", "F_MD5" })
            rs.columns.push_back(rowset::makeColumn(QString::fromLatin1(name)));
        const int rows = int(update::kMaxManifestValues / 4) - 1;
        for (int r = 0; r < rows; ++r)
            rs.rows.push_back({ QStringLiteral("http://m/%1").arg(r), QStringLiteral("%1.mp3").arg(r),
                QStringLiteral("Ring"), QStringLiteral("%1").arg(r, 32, 16, QLatin1Char('0')) });
        save(dir + QStringLiteral("/largest-manifest.adtg"), rowset::rowsetToAdtg(rs));
    }
    return 0;
}

struct Counting final : rowset::RowsetSink
{
    qint64 rows = 0;
    void columns(const std::vector<rowset::Column> &) override { }
    void row(const rowset::Row &) override { ++rows; }
};

int read(const char *how, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    try {
        if (std::strcmp(how, "manifest") == 0) {
            outcome = QStringLiteral("read %1 rows").arg(update::readManifest(path).size());
        } else if (std::strcmp(how, "daily") == 0) {
            Counting sink;
            rowset::readRowsetFileAhead(path, sink, update::dailyReading());
            outcome = QStringLiteral("read %1 rows").arg(sink.rows);
        } else {
            outcome = QStringLiteral("read %1 rows").arg(rowset::readRowsetFile(path).rowCount());
        }
    } catch (const std::exception &e) {
        outcome = QStringLiteral("refused: ") + QString::fromUtf8(e.what());
    }
    std::printf("%s %s: %s\n  %.3f s, peak RSS %.1f MiB\n", how, qPrintable(QFileInfo(path).fileName()),
        qPrintable(outcome), double(timer.nsecsElapsed()) / 1e9, double(bench::peakRssKb()) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return make(QString::fromLocal8Bit(argv[2]));
    if (argc == 3
        && (std::strcmp(argv[1], "manifest") == 0 || std::strcmp(argv[1], "daily") == 0
            || std::strcmp(argv[1], "unbounded") == 0))
        return read(argv[1], QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: rowset_bounds_bench make DIR | manifest FILE | daily FILE | unbounded FILE\n");
    return 2;
}
