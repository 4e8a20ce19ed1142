#include "catalogue/ViewConnection.h"

#include "catalogue/CatalogueError.h"

#include <QStringView>

#include <sqlite3.h>

namespace tunelix::catalogue {

namespace {

QStringView textOf(sqlite3_value *value)
{
    const void *text = sqlite3_value_text16(value);
    if (!text)
        return {};
    return QStringView(static_cast<const char16_t *>(text), sqlite3_value_bytes16(value) / 2);
}

void containsFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The part is the same for every row of a statement: kept as a QString once.
    auto *part = static_cast<QString *>(sqlite3_get_auxdata(context, 1));
    QString local;
    if (!part) {
        sqlite3_set_auxdata(
            context, 1, new QString(textOf(argv[1]).toString()), [](void *p) { delete static_cast<QString *>(p); });
        part = static_cast<QString *>(sqlite3_get_auxdata(context, 1));
        if (!part) {
            local = textOf(argv[1]).toString();
            part = &local;
        }
    }
    sqlite3_result_int(context, textOf(argv[0]).contains(*part, Qt::CaseInsensitive) ? 1 : 0);
}

bool hasIndex(sqlite3 *db, const char *name)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type='index' and name=?", -1, &statement, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}

// The connection's busy time-out in milliseconds (SQLite keeps it; the pragma reads it).
int busyTimeout(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    int ms = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        ms = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return ms;
}

} // namespace

void prepareViewConnection(sqlite3 *db)
{
    const int rc = sqlite3_create_function_v2(db, "tunelix_contains", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
        containsFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw CatalogueError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Best effort: without the index the view is right, only slower. It runs on the GUI
    // thread, so it never waits for the updater, which holds the file for seconds while
    // it merges (and makes the index itself): a file another program is writing is left
    // alone until the next open.
    if (hasIndex(db, "RngFileInfo_IsNew"))
        return;
    const int busyMs = busyTimeout(db);
    sqlite3_busy_timeout(db, 0);
    sqlite3_exec(db, "create index if not exists RngFileInfo_IsNew on RngFileInfo (IsNew)", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyMs);
}

} // namespace tunelix::catalogue
