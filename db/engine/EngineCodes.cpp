#include "EngineCodes.h"

#include "DatabaseError.h"

#include <sqlite3.h>

namespace rowsifter::db {

void throwEngineError(sqlite3 *db, int resultCode)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    throw DatabaseError(resultCode, message ? message : sqlite3_errstr(resultCode));
}

void ConnectionCloser::operator()(sqlite3 *handle) const noexcept
{
    sqlite3_close_v2(handle);
}

StorageClass storageClassOf(int typeCode)
{
    switch (typeCode) {
    case SQLITE_INTEGER:
        return StorageClass::Integer;
    case SQLITE_FLOAT:
        return StorageClass::Real;
    case SQLITE_TEXT:
        return StorageClass::Text;
    case SQLITE_BLOB:
        return StorageClass::Blob;
    default:
        return StorageClass::Null;
    }
}

} // namespace rowsifter::db
