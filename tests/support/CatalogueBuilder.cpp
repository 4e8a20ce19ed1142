/*
 * Builds and inspects catalogue files for tests through CatalogueDatabase. Rows made by sampleRow
 * go in with writeCatalogue, makeOlderIndexes puts back the earlier index set, and catalogueDump
 * and catalogueIndexes read the result back for comparison. Each function opens its own
 * CatalogueDatabase for the length of the call, and a failing raw SQL statement throws
 * std::runtime_error carrying the driver's message.
 */
#include "support/CatalogueBuilder.h"

#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueWriter.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace tunelix::test {

catalogue::CatalogueRow sampleRow(qint32 fileId, const QString &fileName)
{
    catalogue::CatalogueRow row;
    row.fileId = fileId;
    row.fileName = fileName;
    row.songLength = 30;
    row.starLv = 2;
    row.fileSize = 1000;
    row.fileType = 1;
    // One fixed 32-character checksum for every sample row; linkedRow replaces it with the
    // content's real one.
    row.md5Code = QStringLiteral("0123456789abcdef0123456789abcdef");
    row.fileState = 0;
    row.bookId = 1;
    row.isNew = 0;
    return row;
}

void writeCatalogue(const QString &path, const std::vector<catalogue::CatalogueRow> &rows)
{
    // Created only when missing, so a second call adds rows to the same file.
    if (!QFileInfo::exists(path))
        catalogue::CatalogueDatabase::create(path);
    catalogue::CatalogueDatabase db(path, {});
    catalogue::insertRows(db.db(), rows);
}

void makeOlderIndexes(const QString &path)
{
    catalogue::CatalogueDatabase db(path, {});
    QSqlQuery query(db.db());
    // The if-exists and if-not-exists forms make a second run change nothing; the first failing
    // statement throws, leaving earlier ones applied.
    for (const char *sql : { "drop index if exists RngFileInfo_MD5Prefix", "drop index if exists RngFileInfo_BookID",
             "create index if not exists RngFileInfo_MD5Code on RngFileInfo (MD5Code)",
             "create index if not exists RngFileInfo_IsNew on RngFileInfo (IsNew)" }) {
        if (!query.exec(QString::fromLatin1(sql)))
            throw std::runtime_error(query.lastError().text().toStdString());
    }
}

QStringList catalogueDump(const QString &path)
{
    catalogue::CatalogueDatabase db(path, {});
    QSqlQuery query(db.db());
    if (!query.exec(QStringLiteral("select * from RngFileInfo order by FileID")))
        throw std::runtime_error(query.lastError().text().toStdString());
    QStringList out;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

QStringList catalogueIndexes(const QString &path)
{
    catalogue::CatalogueDatabase db(path, {});
    QSqlQuery query(db.db());
    // sqlite_master also lists SQLite's automatic indexes for unique constraints, so any of those
    // appear too.
    if (!query.exec(QStringLiteral(
            "select name from sqlite_master where type='index' and tbl_name='RngFileInfo' order by name")))
        throw std::runtime_error(query.lastError().text().toStdString());
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

} // namespace tunelix::test
