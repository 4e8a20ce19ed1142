/*
 * Inserts CatalogueRow values into RngFileInfo inside one TransactionGuard. The insert names every
 * column from the column table, and each row binds its values in that same order. A failed prepare
 * or insert throws CatalogueError before commit() is reached.
 */
#include "catalogue/CatalogueWriter.h"

#include "catalogue/CatalogueColumns.h"
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"

#include <QSqlError>
#include <QSqlQuery>

namespace tunelix::catalogue {

void insertRows(QSqlDatabase db, const std::vector<CatalogueRow> &rows)
{
    TransactionGuard transaction(db);
    QSqlQuery query(db);
    // Every column, in the table's order, as the values below.
    const QStringList columns = columnNames([](const CatalogueColumn &) { return true; });
    // With three columns a, b, c this reads "insert into RngFileInfo (a, b, c) values (?,?,?)".
    const QString sql = QStringLiteral("insert into RngFileInfo (%1) values (%2)")
                            .arg(columns.join(QStringLiteral(", ")),
                                QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    if (!query.prepare(sql))
        throw CatalogueError(query.lastError().text());
    for (const CatalogueRow &row : rows) {
        for (const CatalogueColumn &column : catalogueColumns())
            query.addBindValue(column.field.get(row));
        if (!query.exec())
            throw CatalogueError(query.lastError().text());
    }
    transaction.commit();
}

} // namespace tunelix::catalogue
