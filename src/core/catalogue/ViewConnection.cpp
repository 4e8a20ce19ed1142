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

bool exists(sqlite3 *db, const char *type, const char *name)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type=? and name=?", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(stmt, 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

const char *const kSearchTriggers[] = {
    "create trigger if not exists RngFileSearch_Insert after insert on RngFileInfo begin"
    " insert into RngFileSearch (rowid, FileName) values (new.FileID, new.FileName); end",
    "create trigger if not exists RngFileSearch_Delete after delete on RngFileInfo begin"
    " insert into RngFileSearch (RngFileSearch, rowid, FileName) values ('delete', old.FileID, old.FileName); end",
    "create trigger if not exists RngFileSearch_Update after update of FileID, FileName on RngFileInfo"
    " when old.FileID is not new.FileID or old.FileName is not new.FileName begin"
    " insert into RngFileSearch (RngFileSearch, rowid, FileName) values ('delete', old.FileID, old.FileName);"
    " insert into RngFileSearch (rowid, FileName) values (new.FileID, new.FileName); end",
};

} // namespace

bool addSearchIndex(sqlite3 *db)
{
    const bool hasTable = exists(db, "table", "RngFileSearch");
    bool complete = hasTable;
    for (const char *name : { "RngFileSearch_Insert", "RngFileSearch_Delete", "RngFileSearch_Update" })
        complete = complete && exists(db, "trigger", name);
    if (complete)
        return true;
    if (sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db,
                  "create virtual table if not exists RngFileSearch using fts5(FileName, content='RngFileInfo',"
                  " content_rowid='FileID', tokenize='trigram')",
                  nullptr, nullptr, nullptr)
        == SQLITE_OK;
    for (const char *trigger : kSearchTriggers)
        ok = ok && sqlite3_exec(db, trigger, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Without its triggers the index may have missed writes: it is read again from the rows.
    ok = ok
        && sqlite3_exec(db, "insert into RngFileSearch (RngFileSearch) values ('rebuild')", nullptr, nullptr, nullptr)
            == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    return ok;
}

bool prepareViewConnection(sqlite3 *db)
{
    const int rc = sqlite3_create_function_v2(db, "tunelix_contains", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
        containsFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw CatalogueError(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_exec(db, "create index if not exists RngFileInfo_IsNew on RngFileInfo (IsNew)", nullptr, nullptr, nullptr);
    return addSearchIndex(db);
}

bool searchIndexNarrows(const QString &text)
{
    int characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isLowSurrogate())
            ++characters;
    }
    return characters >= 3;
}

QString searchPhrase(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace tunelix::catalogue
