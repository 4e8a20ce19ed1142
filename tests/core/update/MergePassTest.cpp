/*
 * Tests the pass that merges the daily rowset files an update manifest lists into the catalogue
 * database. A daily row with an unknown FileID is appended under the file's book, one whose
 * LastDateTime differs at one-second precision overwrites the stored row, and a matching one is
 * kept; the IsNew flags are then set again from the highest book. One table of cases runs in XML
 * and binary daily form and against a catalogue with older indexes, checked through MergeStats and
 * the rows read back. Further tests cover what stays after a file fails partway, waiting out
 * another writer, errors that end the step, and the time rules on their own.
 */
#include "update/MergePass.h"

#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "rowset/RowsetWriter.h"
#include "support/CatalogueBuilder.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/Publish.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace tunelix;
using catalogue::CatalogueRow;
using update::ManifestEntry;

namespace {

// T0 is earlier than T1, so a daily row at T0 against a stored T1 differs and overwrites.
const QString T1 = QStringLiteral("2024-05-01T10:00:00");
const QString T0 = QStringLiteral("2024-04-30T09:59:59");

// A catalogue row with its book, IsNew flag and time set, and a first web link of link-<id> so an
// overwrite shows in the links.
CatalogueRow row(qint32 id, const QString &name, int book, int isNew, const QString &when)
{
    CatalogueRow r = test::sampleRow(id, name);
    r.bookId = book;
    r.isNew = isNew;
    r.lastDateTime = when;
    r.webLinks[0] = QStringLiteral("link-%1").arg(id);
    return r;
}

// Sets BookID to the null value, for a row that belongs to no book.
CatalogueRow withoutBook(CatalogueRow r)
{
    r.bookId = catalogue::NullableInt();
    return r;
}

// A daily row whose links, checksum, length, size, star level and type all differ from row()'s, so
// each column an append or overwrite writes can be seen; BookID and IsNew stay as sampleRow gives
// them.
CatalogueRow daily(qint32 id, const QString &name, const QString &when)
{
    CatalogueRow r = test::sampleRow(id, name);
    r.lastDateTime = when;
    r.webLinks[0] = QStringLiteral("new-link-%1").arg(id);
    r.webLinks[5] = QStringLiteral("mirror-%1").arg(id);
    r.md5Code = QStringLiteral("ffffffffffffffffffffffffffffffff");
    r.songLength = 61;
    r.fileSize = 4321;
    r.starLv = 3;
    r.fileType = 9;
    return r;
}

// A daily file the manifest lists; written at saveDir + "/" + fileName.
struct DailyFile
{
    QString fileName;
    std::vector<CatalogueRow> rows;
    QString link = QStringLiteral("http://127.0.0.1:9/unused"); // never fetched here
    // saveDir is relative to the program folder; a value starting with .. is the case that must
    // not be read.
    QString saveDir = QStringLiteral("daily");
};

// What one catalogue row must look like afterwards; nullopt fields are not checked.
struct Expect
{
    qint32 fileId;
    // false means the FileID must be absent afterwards, and the other fields go unchecked.
    bool present = true;
    std::optional<QString> fileName = std::nullopt;
    std::optional<int> bookId = std::nullopt;
    std::optional<int> isNew = std::nullopt;
    std::optional<QString> lastDateTime = std::nullopt;
};

struct MergeCase
{
    const char *name;
    std::vector<CatalogueRow> catalogue;
    std::vector<DailyFile> dailies;
    std::vector<Expect> expect;
    // The MergeStats counts the pass must report.
    qint64 appended, overwritten, kept;
    // The highest book after the pass; 0 when neither the catalogue nor a merged daily file holds
    // one.
    int highestAfter;
};

// The time rule shows in the counts: an equal LastDateTime keeps the row whatever else differs, an
// earlier or empty daily time overwrites, an empty stored time is overwritten by any daily time,
// and the same file listed twice appends its row once and counts it kept the second time.
std::vector<MergeCase> mergeCases()
{
    // Names with both kinds of quote and with non-ASCII characters, one written by overwrite and
    // one by append.
    const QString Q = QStringLiteral("Don't Stop \"Live\".mp3");
    const QString CN = QStringLiteral("[Tunelix]月亮代表我的心.mp3");
    // Each case gives its name, catalogue rows, daily files and expectations, then the appended,
    // overwritten and kept counts and the highest book. Books come from the file names: 4.daily
    // against a highest book of 5 is skipped whole, while 5.daily merges. Flags expected: rows of
    // the highest book end at 1, rows flagged 1 in a lower book or in no book end at -1, -1 stays,
    // and book 6 appended under book 7 ends at 0.
    return {
        { "new_file_id_is_appended_with_its_book_and_flagged", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("5.daily"), { daily(2, QStringLiteral("b.mp3"), T1) } } },
            { { 2, true, QStringLiteral("b.mp3"), 5, 1, T1 }, { 1, true, QStringLiteral("a.mp3"), 5, 1, T1 } }, 1, 0, 0,
            5 },
        { "equal_time_leaves_the_row_alone_whatever_else_differs", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("5.daily"), { daily(1, QStringLiteral("changed.mp3"), T1) } } },
            { { 1, true, QStringLiteral("a.mp3"), 5, 1, T1 } }, 0, 0, 1, 5 },
        { "earlier_time_overwrites", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("5.daily"), { daily(1, QStringLiteral("changed.mp3"), T0) } } },
            { { 1, true, QStringLiteral("changed.mp3"), 5, 1, T0 } }, 0, 1, 0, 5 },
        { "empty_daily_time_always_overwrites", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("5.daily"), { daily(1, QStringLiteral("changed.mp3"), QString()) } } },
            { { 1, true, QStringLiteral("changed.mp3"), 5, 1, QString() } }, 0, 1, 0, 5 },
        { "empty_catalogue_time_differs_from_any_daily_time", { row(1, QStringLiteral("a.mp3"), 5, 0, QString()) },
            { { QStringLiteral("5.daily"), { daily(1, QStringLiteral("changed.mp3"), T1) } } },
            { { 1, true, QStringLiteral("changed.mp3"), 5, 1, T1 } }, 0, 1, 0, 5 },
        { "book_below_the_bound_is_ignored", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("4.daily"),
                { daily(2, QStringLiteral("b.mp3"), T1), daily(1, QStringLiteral("x"), T0) } } },
            { { 2, false }, { 1, true, QStringLiteral("a.mp3"), 5, 1, T1 } }, 0, 0, 0, 5 },
        { "two_new_books_both_merged_only_the_higher_flagged", { row(1, QStringLiteral("a.mp3"), 5, 1, T1) },
            { { QStringLiteral("7.daily"), { daily(3, QStringLiteral("c.mp3"), T1) } },
                { QStringLiteral("6.daily"), { daily(2, QStringLiteral("b.mp3"), T1) } } },
            { { 1, true, std::nullopt, 5, -1 }, { 2, true, QStringLiteral("b.mp3"), 6, 0 },
                { 3, true, QStringLiteral("c.mp3"), 7, 1 } },
            2, 0, 0, 7 },
        { "manifest_without_daily_files_still_recomputes_the_flags",
            { row(1, QStringLiteral("a.mp3"), 5, 1, T1), row(2, QStringLiteral("b.mp3"), 6, 0, T1),
                row(3, QStringLiteral("c.mp3"), 4, 1, T1), row(4, QStringLiteral("d.mp3"), 4, -1, T1) },
            {},
            { { 1, true, std::nullopt, 5, -1 }, { 2, true, std::nullopt, 6, 1 }, { 3, true, std::nullopt, 4, -1 },
                { 4, true, std::nullopt, 4, -1 } },
            0, 0, 0, 6 },
        { "empty_catalogue_and_no_daily_file_changes_nothing", {}, {}, {}, 0, 0, 0, 0 },
        { "empty_catalogue_takes_every_book", {},
            { { QStringLiteral("1.daily"), { daily(10, QStringLiteral("x.mp3"), T1) } } },
            { { 10, true, QStringLiteral("x.mp3"), 1, 1, T1 } }, 1, 0, 0, 1 },
        { "daily_file_without_rows_merges_nothing", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("5.daily"), {} } }, { { 1, true, QStringLiteral("a.mp3"), 5, 1, T1 } }, 0, 0, 0, 5 },
        { "daily_file_without_address_is_merged_from_disk", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("6.daily"), { daily(2, QStringLiteral("b.mp3"), T1) }, QString() } },
            { { 2, true, QStringLiteral("b.mp3"), 6, 1, T1 } }, 1, 0, 0, 6 },
        { "quotes_and_non_ascii_names_append_and_overwrite", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("5.daily"), { daily(1, Q, QString()), daily(2, CN, T1) } } },
            { { 1, true, Q, 5, 1 }, { 2, true, CN, 5, 1 } }, 1, 1, 0, 5 },
        { "daily_name_leaving_the_program_folder_is_skipped", { row(1, QStringLiteral("a.mp3"), 5, 0, T1) },
            { { QStringLiteral("9.daily"), { daily(2, QStringLiteral("b.mp3"), T1) }, QString(),
                QStringLiteral("../outside") } },
            { { 2, false } }, 0, 0, 0, 5 },
        { "a_flagged_row_without_a_book_loses_its_flag",
            { row(1, QStringLiteral("a.mp3"), 5, 1, T1), withoutBook(row(2, QStringLiteral("b.mp3"), 0, 1, T1)) },
            { { QStringLiteral("5.daily"), { daily(3, QStringLiteral("c.mp3"), T1) } } },
            { { 1, true, std::nullopt, 5, 1 }, { 2, true, std::nullopt, std::nullopt, -1 },
                { 3, true, std::nullopt, 5, 1 } },
            1, 0, 0, 5 },
        { "the_same_daily_file_twice_appends_once", {},
            { { QStringLiteral("3.daily"), { daily(2, QStringLiteral("b.mp3"), T1) } },
                { QStringLiteral("3.daily"), { daily(2, QStringLiteral("b.mp3"), T1) } } },
            { { 2, true, QStringLiteral("b.mp3"), 3, 1 } }, 1, 0, 1, 3 },
    };
}

// An older catalogue (before the checksum prefix index) is upgraded when the merge opens
// it and ends with the same rows as a current one, case by case.
TEST(MergePass, AnOlderCatalogueIsUpgradedAndMergesAsACurrentOneDoes)
{
    // Each case runs twice, on a current catalogue and on one given the older indexes, and the two
    // dumps must match.
    for (const MergeCase &c : mergeCases()) {
        SCOPED_TRACE(c.name);
        QStringList results[2];
        for (const bool older : { false, true }) {
            test::TempProgramFolder folder;
            const QString db = folder.folder().catalogueDatabase();
            test::writeCatalogue(db, c.catalogue);
            if (older)
                test::makeOlderIndexes(db);
            std::vector<ManifestEntry> manifest;
            for (const DailyFile &d : c.dailies) {
                // The escape case is neither written nor listed here, so no file is placed outside
                // the temporary folder.
                if (d.saveDir.startsWith(QLatin1String("..")))
                    continue;
                test::writeDaily(folder, d.saveDir + QLatin1Char('/') + d.fileName, d.rows, test::RowsetForm::Xml);
                manifest.push_back({ d.link, d.fileName, d.saveDir, QStringLiteral("0") });
            }
            update::runMergePass(folder.folder(), manifest);
            // Both runs must end with the same three indexes, in this order, whichever layout they
            // started with.
            EXPECT_EQ(test::catalogueIndexes(db),
                QStringList({ QStringLiteral("RngFileInfo_BookID"), QStringLiteral("RngFileInfo_IsNew"),
                    QStringLiteral("RngFileInfo_MD5Prefix") }));
            results[older ? 1 : 0] = test::catalogueDump(db);
        }
        // Whole dumps are compared, so this also holds for fields the table leaves unchecked.
        EXPECT_EQ(results[1], results[0]);
    }
}

// Every case with its daily files in both forms: a binary daily file merges exactly as
// its XML twin does.
class MergeTable : public ::testing::TestWithParam<std::tuple<MergeCase, test::RowsetForm>>
{
};

TEST_P(MergeTable, LeavesTheCatalogueAsExpected)
{
    const MergeCase &c = std::get<0>(GetParam());
    const test::RowsetForm form = std::get<1>(GetParam());
    test::TempProgramFolder folder;
    test::writeCatalogue(folder.folder().catalogueDatabase(), c.catalogue);
    std::vector<ManifestEntry> manifest;
    // The first entry is not a daily file; the pass must go over it without error or change.
    manifest.push_back(
        { QStringLiteral("http://127.0.0.1:9/tunelix"), QStringLiteral("tunelix"), QString(), QStringLiteral("0") });
    // For the escape case a real daily file is written under daily/ while its entry keeps the
    // ../outside folder, so the row staying absent shows the entry was not read at all.
    for (const DailyFile &d : c.dailies) {
        if (!d.saveDir.startsWith(QLatin1String("..")))
            test::writeDaily(folder, d.saveDir + QLatin1Char('/') + d.fileName, d.rows, form);
        else // a real file outside, which must still not be read
            test::writeDaily(folder, QStringLiteral("daily/") + d.fileName, d.rows, form);
        manifest.push_back({ d.link, d.fileName, d.saveDir, QStringLiteral("0") });
    }

    // The counts are checked first, then each expected row is looked up by FileID.
    const update::MergeStats stats = update::runMergePass(folder.folder(), manifest);
    EXPECT_EQ(stats.appended, c.appended);
    EXPECT_EQ(stats.overwritten, c.overwritten);
    EXPECT_EQ(stats.kept, c.kept);
    EXPECT_EQ(stats.highestBookAfter, c.highestAfter);

    const auto rows = test::readAllRows(folder.folder().catalogueDatabase());
    for (const Expect &e : c.expect) {
        const auto it = rows.find(e.fileId);
        // ASSERT ends this case on a missing or unexpected row, since the field checks below need
        // the row.
        ASSERT_EQ(it != rows.end(), e.present) << "FileID " << e.fileId;
        if (!e.present)
            continue;
        const CatalogueRow &r = it->second;
        if (e.fileName) {
            EXPECT_EQ(r.fileName.toStdString(), e.fileName->toStdString()) << e.fileId;
        }
        if (e.bookId) {
            EXPECT_EQ(r.bookId, e.bookId) << e.fileId;
        }
        if (e.isNew) {
            EXPECT_EQ(r.isNew, e.isNew) << e.fileId;
        }
        if (e.lastDateTime) {
            EXPECT_EQ(r.lastDateTime.toStdString(), e.lastDateTime->toStdString()) << e.fileId;
        }
    }
}

// Every case in both daily forms; the test name joins the case name and the form, so each pair
// reports on its own.
INSTANTIATE_TEST_SUITE_P(Cases, MergeTable,
    ::testing::Combine(
        ::testing::ValuesIn(mergeCases()), ::testing::Values(test::RowsetForm::Xml, test::RowsetForm::Binary)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + test::formName(std::get<1>(info.param));
    });

TEST(MergePass, AppendWritesEveryDailyColumnAndKeepsTheClientsColumns)
{
    test::TempProgramFolder folder;
    // The existing row at T1 meets a daily row at T0 and is overwritten; FileID 2 is new and is
    // appended.
    CatalogueRow existing = row(1, QStringLiteral("a.mp3"), 5, 0, T1);
    existing.fileState = 1;
    existing.fileType = 2;
    existing.authorName = QStringLiteral("someone");
    test::writeCatalogue(folder.folder().catalogueDatabase(), { existing });
    test::writeDaily(folder, QStringLiteral("daily/5.daily"),
        { daily(1, QStringLiteral("b.mp3"), T0), daily(2, QStringLiteral("c.mp3"), T1) });
    // The entry has no link; the file already on disk is merged.
    update::runMergePass(
        folder.folder(), { { QString(), QStringLiteral("5.daily"), QStringLiteral("daily"), QString() } });

    const auto rows = test::readAllRows(folder.folder().catalogueDatabase());
    // The daily row as written, for comparing the overwritten columns.
    const CatalogueRow want = daily(1, QStringLiteral("b.mp3"), T0);
    const CatalogueRow &overwritten = rows.at(1);
    EXPECT_EQ(overwritten.webLinks, want.webLinks);
    EXPECT_EQ(overwritten.md5Code, want.md5Code);
    EXPECT_EQ(overwritten.songLength, 61);
    EXPECT_EQ(overwritten.fileSize, 4321);
    EXPECT_EQ(overwritten.starLv, 3);
    // The overwrite leaves BookID, FileType, FileState and the author alone.
    EXPECT_EQ(overwritten.bookId, 5);
    EXPECT_EQ(overwritten.fileType, 2);
    EXPECT_EQ(overwritten.fileState, 1);
    EXPECT_EQ(overwritten.authorName, QStringLiteral("someone"));

    const CatalogueRow &appended = rows.at(2);
    // An append takes FileType from the daily row, unlike the overwrite above.
    EXPECT_EQ(appended.fileType, 9);
    EXPECT_EQ(appended.webLinks[5], QStringLiteral("mirror-2"));
    EXPECT_EQ(appended.fileState, 0); // the table's defaults
    EXPECT_EQ(appended.authorName, QString());
}

// Errors end the pass. A bad row keeps the rows before it; a file that cannot be read
// to its end keeps nothing of itself, even when its first rows were already written.
struct FailureCase
{
    const char *name;
    int badRow; // index of the row with a bad FileID; -1 for none
    bool cutShort; // the file ends in the middle of the rows
    std::vector<qint32> staying; // daily FileIDs found afterwards
    const char *badName = nullptr; // set: the bad row has this FileName instead of a bad FileID
};

class MergeFailure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(MergeFailure, KeepsWhatRowByRowStatementsWouldHaveKept)
{
    const FailureCase &c = GetParam();
    test::TempProgramFolder folder;
    test::writeCatalogue(folder.folder().catalogueDatabase(), { row(1, QStringLiteral("a.mp3"), 5, 1, T1) });
    std::vector<CatalogueRow> rows;
    // 399 daily rows with FileIDs 2 to 400, so row index i holds FileID i + 2.
    for (qint32 id = 2; id <= 400; ++id)
        rows.push_back(daily(id, QStringLiteral("r%1.mp3").arg(id), T1));
    rowset::Rowset rs = update::dailyRowset(rows);
    // FileID is a string column in this file, so that a row can carry a bad key.
    rs.columns[0] = rowset::makeColumn(QStringLiteral("FileID"));
    if (c.badRow >= 0 && c.badName)
        rs.rows[size_t(c.badRow)][1] = QString::fromUtf8(c.badName);
    else if (c.badRow >= 0)
        rs.rows[size_t(c.badRow)][0] = QStringLiteral("4 or 1=1");
    test::writeRowsetAt(folder, QStringLiteral("daily/6.daily"), rs);
    // Cuts the XML 40 bytes before the end of its data section, so the file fails partway after
    // rows were already read.
    if (c.cutShort) {
        const QString path = folder.folder().file(QStringLiteral("daily/6.daily"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        bytes.truncate(bytes.indexOf("</rs:data>") - 40);
        folder.writeFile(QStringLiteral("daily/6.daily"), bytes);
    }

    // The merger is used directly, so the call that must throw is mergeManifest.
    update::CatalogueMerger merger(folder.folder().catalogueDatabase());
    EXPECT_ANY_THROW(merger.mergeManifest(
        folder.folder(), { { QString(), QStringLiteral("6.daily"), QStringLiteral("daily"), QString() } }));
    const auto after = test::readAllRows(folder.folder().catalogueDatabase());
    std::vector<qint32> staying;
    for (const auto &[id, r] : after) {
        if (id != 1)
            staying.push_back(id);
    }
    std::vector<qint32> want = c.staying;
    EXPECT_EQ(staying, want);
    EXPECT_EQ(after.at(1).isNew, 1); // the flags did not run
}

// An inclusive range; ids(2, 251) is the 250 rows before index 250.
std::vector<qint32> ids(qint32 first, qint32 last)
{
    std::vector<qint32> v;
    for (qint32 id = first; id <= last; ++id)
        v.push_back(id);
    return v;
}

// A bad row at index 250 keeps FileIDs 2 to 251; once the file is also cut short nothing of it
// stays, and a bad first row leaves nothing.
INSTANTIATE_TEST_SUITE_P(Cases, MergeFailure,
    ::testing::Values(FailureCase { "bad_first_row", 0, false, {} },
        FailureCase { "bad_row_keeps_the_rows_before", 250, false, ids(2, 251) },
        FailureCase { "file_cut_short_keeps_nothing", -1, true, {} },
        FailureCase { "bad_row_then_cut_short_keeps_nothing", 5, true, {} },
        // A name that would forge lines on a terminal is refused like any bad value.
        FailureCase { "line_feed_in_a_name_keeps_the_rows_before", 250, false, ids(2, 251), "x.mp3\n1 y.mp3: ok" },
        FailureCase { "carriage_return_in_a_name", 0, false, {}, "\rok.mp3" }),
    [](const auto &info) { return std::string(info.param.name); });

// The client may be writing (a download marked done) when the merge begins. The merge
// waits for it, as the busy time-out promises, instead of failing because the rows it
// looked up changed under it.
TEST(MergePass, WaitsForAWriterThatHoldsTheCatalogue)
{
    test::TempProgramFolder folder;
    const QString path = folder.folder().catalogueDatabase();
    test::writeCatalogue(path, { row(1, QStringLiteral("a.mp3"), 5, 1, T1) });
    test::writeRowsetAt(folder, QStringLiteral("daily/6.daily"),
        update::dailyRowset({ daily(2, QStringLiteral("b.mp3"), T1), daily(3, QStringLiteral("c.mp3"), T1) }));

    std::promise<void> holding;
    // A second connection takes the write lock with BEGIN IMMEDIATE and changes row 1 before the
    // merge starts.
    std::thread writer([&] {
        catalogue::CatalogueDatabase other(path, {});
        QSqlQuery q(other.db());
        const bool began = q.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && q.exec(QStringLiteral("update RngFileInfo set StarLv=2 where FileID=1"));
        // Signalled whether or not the lock was taken, so the main thread never waits forever; a
        // failed begin shows later as StarLv not being 2.
        holding.set_value();
        if (!began)
            return;
        // The lock is held for 300 ms, which the merge must wait out instead of failing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        q.exec(QStringLiteral("COMMIT"));
    });
    // The merge starts only once the other transaction holds the lock.
    holding.get_future().wait();
    EXPECT_NO_THROW(update::runMergePass(
        folder.folder(), { { QString(), QStringLiteral("6.daily"), QStringLiteral("daily"), QString() } }));
    writer.join();

    const auto rows = test::readAllRows(path);
    // Both daily rows were appended after the wait.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(1).starLv, 2); // the other writer's change stays
    // Book 6 is now the highest, so the appended row is flagged.
    EXPECT_EQ(rows.at(2).isNew, 1);
}

TEST(MergePass, FailuresThatEndTheStep)
{
    struct Case
    {
        const char *name;
        ManifestEntry entry;
        QByteArray file; // written at daily/<name> when not empty
    };
    // Each case fails before any flag is set: a name whose book is not an integer, a missing file,
    // an HTML page, and a binary file that stops after a few bytes.
    const Case cases[] = {
        { "book_not_an_integer", { QString(), QStringLiteral("x7.daily"), QStringLiteral("daily"), QString() }, {} },
        { "daily_file_missing", { QString(), QStringLiteral("8.daily"), QStringLiteral("daily"), QString() }, {} },
        { "daily_file_not_a_recordset", { QString(), QStringLiteral("8.daily"), QStringLiteral("daily"), QString() },
            QByteArray("<html>401</html>") },
        { "daily_file_binary_and_cut_short",
            { QString(), QStringLiteral("8.daily"), QStringLiteral("daily"), QString() },
            QByteArray("\x01\x07TG!....", 9) },
    };
    for (const Case &c : cases) {
        test::TempProgramFolder folder;
        test::writeCatalogue(folder.folder().catalogueDatabase(), { row(1, QStringLiteral("a.mp3"), 5, 1, T1) });
        if (!c.file.isEmpty())
            folder.writeFile(QStringLiteral("daily/") + c.entry.fileName, c.file);
        EXPECT_ANY_THROW(update::runMergePass(folder.folder(), { c.entry })) << c.name;
        // Row 1 keeps IsNew 1, so the flags were not recomputed after the failure.
        EXPECT_EQ(test::readAllRows(folder.folder().catalogueDatabase()).at(1).isNew, 1) << c.name;
    }

    for (const test::RowsetForm form : { test::RowsetForm::Xml, test::RowsetForm::Binary }) {
        // A daily file that lacks a column: the same error in both forms.
        test::TempProgramFolder folder;
        test::writeCatalogue(folder.folder().catalogueDatabase(), {});
        rowset::Rowset rs = update::dailyRowset({ daily(2, QStringLiteral("b.mp3"), T1) });
        // Drops the last column and each row's last value; both forms must name LastDateTime as
        // the missing column.
        rs.columns.pop_back();
        for (auto &r : rs.rows)
            r.pop_back();
        test::writeRowsetAt(folder, QStringLiteral("daily/3.daily"), rs, form);
        try {
            update::runMergePass(
                folder.folder(), { { QString(), QStringLiteral("3.daily"), QStringLiteral("daily"), QString() } });
            ADD_FAILURE() << test::formName(form);
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("no column 'LastDateTime'"))) << e.what();
        }

        // A number beyond the catalogue's 32-bit columns.
        test::TempProgramFolder big;
        test::writeCatalogue(big.folder().catalogueDatabase(), {});
        rowset::Rowset wide = update::dailyRowset({ daily(2, QStringLiteral("b.mp3"), T1) });
        // 1 << 33 is 8589934592, above the 32-bit limit of 2147483647, so the row cannot be
        // stored.
        wide.rows[0][11] = qlonglong(1) << 33; // FileSize
        test::writeRowsetAt(big, QStringLiteral("daily/3.daily"), wide, form);
        EXPECT_THROW(update::runMergePass(big.folder(),
                         { { QString(), QStringLiteral("3.daily"), QStringLiteral("daily"), QString() } }),
            catalogue::CatalogueError)
            << test::formName(form);
        // Nothing of the refused row is written.
        EXPECT_TRUE(test::readAllRows(big.folder().catalogueDatabase()).empty());
    }

    // No catalogue file at all.
    test::TempProgramFolder empty;
    // A missing catalogue file is an error even when the manifest is empty.
    EXPECT_THROW(update::runMergePass(empty.folder(), {}), catalogue::CatalogueError);
}

TEST(MergeDecision, ComparesAtOneSecondInTheStoredForm)
{
    struct Case
    {
        const char *daily;
        std::optional<const char *> stored;
        update::MergeAction want;
    };
    using A = update::MergeAction;
    // A nullopt stored time means no row exists, so the row is appended; otherwise both times are
    // compared cut to whole seconds with a T separator, so .400 and a space still keep. Any other
    // difference overwrites, and an empty value on either side overwrites, except that an empty
    // stored value matches the zero date.
    const Case cases[] = {
        { "2024-05-01T10:00:00", std::nullopt, A::Append }, { "", std::nullopt, A::Append },
        { "2024-05-01T10:00:00", "2024-05-01T10:00:00", A::Keep },
        { "2024-05-01T10:00:00.400", "2024-05-01T10:00:00", A::Keep },
        { "2024-05-01 10:00:00", "2024-05-01T10:00:00", A::Keep },
        { "2024-05-01T10:00:01", "2024-05-01T10:00:00", A::Overwrite },
        { "2024-05-01T09:00:00", "2024-05-01T10:00:00", A::Overwrite }, { "", "2024-05-01T10:00:00", A::Overwrite },
        { "", "", A::Overwrite }, { "2024-05-01T10:00:00", "", A::Overwrite },
        { "1899-12-30T00:00:00", "", A::Keep }, // the zero date, as an empty stored value formats
    };
    for (const Case &c : cases) {
        const std::optional<QString> stored
            = c.stored ? std::optional<QString>(QString::fromUtf8(*c.stored)) : std::nullopt;
        EXPECT_EQ(update::mergeAction(QString::fromUtf8(c.daily), stored), c.want)
            << c.daily << " vs " << (c.stored ? *c.stored : "(none)");
    }
    EXPECT_THROW(update::storedDateTime(QStringLiteral("yesterday")), catalogue::CatalogueError);
    // storedDateTime drops the fraction instead of rounding: .900 gives 10:00:00, not 10:00:01,
    // and text that is no time at all throws.
    EXPECT_EQ(update::storedDateTime(QStringLiteral("2024-05-01 10:00:00.900")), QStringLiteral("2024-05-01T10:00:00"));
}

} // namespace
