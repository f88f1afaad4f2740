/*
 * Asks SQLite's column metadata for a declared collation, without running a statement.
 */
#include "DeclaredCollation.h"

#include "Database.h"
#include "DatabaseError.h"

#include <sqlite3.h>

namespace rowsifter::db {

std::optional<std::string> DeclaredCollation::of(Database &database, const std::string &schema,
                                                 const std::string &table, const std::string &column)
{
    sqlite3 *db = database.handle({});
    const char *collation = nullptr;
    const int rc = sqlite3_table_column_metadata(db, schema.c_str(), table.c_str(), column.c_str(), nullptr, &collation,
                                                 nullptr, nullptr, nullptr);
    // Kept apart from the other codes, or running out of memory would pass for a missing column.
    if (rc == SQLITE_NOMEM)
        throw DatabaseError(rc, sqlite3_errmsg(db));
    if (rc != SQLITE_OK || !collation)
        return std::nullopt;
    // Copied because SQLite's pointer lasts only until the next API call.
    return std::string(collation);
}

} // namespace rowsifter::db
