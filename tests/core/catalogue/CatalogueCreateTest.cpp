// A new, empty catalogue: whole at its name, or no file there at all.
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tunelix::catalogue;

namespace {

QStringList filesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(CatalogueCreate, TheNewCatalogueIsWholeAndAloneInItsFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("local.mdb"));
    CatalogueDatabase::create(path);
    EXPECT_EQ(filesIn(dir), QStringList { QStringLiteral("local.mdb") });
    EXPECT_NO_THROW(CatalogueDatabase(path, CatalogueDatabase::allColumns()));

    // A second create leaves the first file as it is.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_THROW(CatalogueDatabase::create(path), CatalogueError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// A file-size limit stands in for a full disk: the first page is written, the next
// write fails with errno as it would on a full disk.
TEST(CatalogueCreate, AFailureMidwayLeavesNoFileAtTheName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("local.mdb"));
    bool threw = false;
    {
        const tunelix::test::FileSizeLimit fullDisk(4096);
        try {
            CatalogueDatabase::create(path);
        } catch (const CatalogueError &) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_FALSE(QFile::exists(path)) << "a half-made catalogue is left at its name";
    EXPECT_EQ(filesIn(dir), QStringList());

    // Nothing is in the way of the next attempt.
    CatalogueDatabase::create(path);
    EXPECT_NO_THROW(CatalogueDatabase(path, CatalogueDatabase::allColumns()));
}
