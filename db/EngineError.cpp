/*
 * Turns an engine result code into a thrown DatabaseError, using the generic text if there is no
 * connection.
 */
#include "EngineError.h"

#include "DatabaseError.h"

#include <sqlite3.h>

namespace rowsifter::db {

void throwEngineError(sqlite3 *db, int resultCode)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    throw DatabaseError(resultCode, message ? message : sqlite3_errstr(resultCode));
}

} // namespace rowsifter::db
