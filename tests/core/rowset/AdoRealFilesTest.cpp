// Recordsets that ADO itself saved (MDAC 2.8 on Windows), binary and XML, read through
// readRowsetFile as the publisher and the updater read them: each binary TableGram must
// give exactly the columns and values of ADO's own XML of it (NAME.roundtrip.xml, saved by
// ADO after reopening the binary file; NAME.xml where ADO made no round trip), and the
// XML it was saved from must read to the same live rows. Hierarchical recordsets are
// refused, naming the reason. The files are not part of this repository (their licences
// differ): the test looks for them beside the checkout, ../shared/adtg_real, or where
// TUNELIX_ADTG_REAL_DIR points, and skips, saying so, when they are not there.
#include "rowset/RowsetReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace tunelix::rowset;

namespace {

QString realFilesFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TUNELIX_ADTG_REAL_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(TUNELIX_ADTG_REAL_DIR);
}

// What differs between two readings of one recordset; empty when they agree value for value.
QString difference(const Rowset &got, const Rowset &want)
{
    if (got.columns.size() != want.columns.size())
        return QStringLiteral("%1 columns, the twin has %2").arg(got.columns.size()).arg(want.columns.size());
    for (size_t c = 0; c < got.columns.size(); ++c) {
        const Column &g = got.columns[c];
        const Column &w = want.columns[c];
        if (g.name != w.name || g.type != w.type)
            return QStringLiteral("column %1 is '%2' of kind %3, the twin's '%4' of kind %5")
                .arg(c + 1)
                .arg(g.name)
                .arg(int(g.type))
                .arg(w.name)
                .arg(int(w.type));
    }
    if (got.rowCount() != want.rowCount())
        return QStringLiteral("%1 rows, the twin has %2").arg(got.rowCount()).arg(want.rowCount());
    for (int r = 0; r < got.rowCount(); ++r) {
        for (int c = 0; c < int(got.columns.size()); ++c) {
            const bool gn = got.isNull(r, c);
            const bool wn = want.isNull(r, c);
            if (gn != wn || got.text(r, c) != want.text(r, c))
                return QStringLiteral("row %1, column '%2': %3, the twin has %4")
                    .arg(r + 1)
                    .arg(got.columns[size_t(c)].name)
                    .arg(gn ? QStringLiteral("null") : QLatin1Char('\'') + got.text(r, c) + QLatin1Char('\''))
                    .arg(wn ? QStringLiteral("null") : QLatin1Char('\'') + want.text(r, c) + QLatin1Char('\''));
        }
    }
    return {};
}

struct Reading
{
    std::optional<Rowset> rowset;
    QString error;
};

Reading readAt(const QString &path, const ReadOptions &options)
{
    Reading out;
    try {
        out.rowset = readRowsetFile(path, options);
    } catch (const RowsetError &e) {
        out.error = e.message();
    }
    return out;
}

bool isHierarchical(const QString &relative) { return relative.contains(QLatin1String("/shape/")); }

// The files that read differently from their twin because ADO itself wrote them
// differently; docs/rowset-formats.md lists them with the same reasons.
const std::map<QString, const char *> kKnownDifferences = {
    { QStringLiteral("tablegram/corpus/fuzz/text_escapes.adtg"),
        "ADO's XML carries TAB, CR and LF raw inside an attribute value, which every XML reader reads as spaces" },
    { QStringLiteral("tablegram/corpus/fuzz/whitespace_field_names.adtg"), "the same for a TAB in a column name" },
    { QStringLiteral("tablegram/corpus/fuzz/doc_base64_type_fallback.xml"),
        "hand-written; ADO saved its fixed-length text value padded with whatever its buffer held" },
    { QStringLiteral("tablegram/corpus/fuzz/doc_datetime_tz_fallback.xml"), "the same" },
};

} // namespace

TEST(AdoRealFiles, EveryFlatRecordsetReadsAsAdosOwnXmlOfIt)
{
    const QDir root(realFilesFolder());
    if (!root.exists())
        GTEST_SKIP() << "ADO's real recordset files are not at " << root.absolutePath().toStdString()
                     << " (set TUNELIX_ADTG_REAL_DIR to their folder): skipped";

    // The files come from a machine with a Korean locale: 8-bit text is in code page 949.
    ReadOptions options;
    options.codePage = 949;

    std::map<QString, QString> failures; // file -> what went wrong
    int binaries = 0;
    int compared = 0;
    int xmlFiles = 0;
    QDirIterator it(root.absolutePath(), { QStringLiteral("*.adtg"), QStringLiteral("*.xml") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        const Reading read = readAt(path, options);
        if (isHierarchical(relative)) {
            if (read.rowset || !read.error.contains(QLatin1String("hierarchical")))
                failures[relative] = QStringLiteral("not refused as hierarchical: ") + read.error;
            continue;
        }
        if (!read.rowset) {
            failures[relative] = read.error;
            continue;
        }
        const bool binary = path.endsWith(QLatin1String(".adtg"));
        binaries += binary ? 1 : 0;
        xmlFiles += binary ? 0 : 1;
        if (path.endsWith(QLatin1String(".roundtrip.xml")))
            continue;
        // The twin: ADO's reading of the binary file, else the XML the binary was saved from.
        QString stem = path;
        stem.chop(binary ? 5 : 4);
        QString twin = stem + QStringLiteral(".roundtrip.xml");
        if (!QFileInfo::exists(twin) && binary)
            twin = stem + QStringLiteral(".xml");
        if (!QFileInfo::exists(twin))
            continue;
        const Reading want = readAt(twin, options);
        if (!want.rowset)
            continue; // reported as that file's own failure
        ++compared;
        const QString diff = difference(*read.rowset, *want.rowset);
        const bool known = kKnownDifferences.count(relative) != 0;
        if (!diff.isEmpty() && !known)
            failures[relative] = QStringLiteral("differs from %1: %2").arg(QFileInfo(twin).fileName(), diff);
        else if (diff.isEmpty() && known)
            failures[relative] = QStringLiteral("listed as differing from its twin, but reads the same");
    }

    // The real-world file without a twin: the work-breakdown dictionary its README describes.
    const Reading dictionary = readAt(root.filePath(QStringLiteral("clearplan-cpt/cpt-mil-std-881.adtg")), options);
    if (dictionary.rowset) {
        const Rowset &rs = *dictionary.rowset;
        EXPECT_EQ(rs.rowCount(), 4477);
        ASSERT_EQ(rs.columns.size(), 4u);
        EXPECT_EQ(rs.columns[3].name, QStringLiteral("DESCRIPTION"));
        EXPECT_EQ(rs.columns[3].maxLength, 255);
        EXPECT_EQ(rs.text(0, 0) + QLatin1Char('/') + rs.text(0, 1) + QLatin1Char('/') + rs.text(0, 2) + QLatin1Char('/')
                + rs.text(0, 3),
            QStringLiteral("D/A/1/Aircraft System"));
    }
    // The XML form under a binary name, told apart by its first bytes.
    const Reading named = readAt(root.filePath(QStringLiteral("oledbsql/test.adtg")), options);
    if (named.rowset) {
        ASSERT_EQ(named.rowset->rowCount(), 1);
        EXPECT_EQ(named.rowset->text(0, named.rowset->requireColumn(QStringLiteral("field"))), QStringLiteral("value"));
    }

    QString report;
    for (const auto &[file, why] : failures)
        report += file + QStringLiteral(": ") + why + QLatin1Char('\n');
    EXPECT_TRUE(failures.empty()) << failures.size() << " files fail:\n" << report.toStdString();
    // The folder is the one described in its README, not an empty stand-in.
    EXPECT_GE(binaries, 300);
    EXPECT_GE(xmlFiles, 600);
    EXPECT_GE(compared, 550);
    std::printf("read %d binary and %d XML files, compared %d with their twins\n", binaries, xmlFiles, compared);
}
