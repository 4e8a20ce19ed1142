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

} // namespace

void prepareViewConnection(sqlite3 *db)
{
    const int rc = sqlite3_create_function_v2(db, "tunelix_contains", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
        containsFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw CatalogueError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Best effort: without the index the view is right, only slower.
    sqlite3_exec(db, "create index if not exists RngFileInfo_IsNew on RngFileInfo (IsNew)", nullptr, nullptr, nullptr);
}

} // namespace tunelix::catalogue
