/*
 * Translates the engine's result codes, type codes and values into the data layer's own types, and
 * closes connections. A failed call becomes a DatabaseError through throwEngineError, and a value
 * passes from its type code through storageClassOf to a copy held in a Value.
 */
#include "EngineCodes.h"

#include "DatabaseError.h"

#include <sqlite3.h>

namespace rowsifter::db {

void throwEngineError(sqlite3 *db, int resultCode)
{
    // sqlite3_errmsg describes the connection's latest failed call, so this must run before the
    // connection is used again.
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    throw DatabaseError(resultCode, message ? message : sqlite3_errstr(resultCode));
}

void ConnectionCloser::operator()(sqlite3 *handle) const noexcept
{
    // With statements still open, sqlite3_close_v2 puts off the release until the last one is
    // finalized.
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

Value valueFrom(sqlite3_value *value)
{
    switch (storageClassOf(sqlite3_value_type(value))) {
    case StorageClass::Integer:
        return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case StorageClass::Real:
        return sqlite3_value_double(value);
    case StorageClass::Text: {
        // The text before its length: asking for the length first could convert the value twice.
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
    case StorageClass::Blob: {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(value));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        // A zero-length blob comes as a null pointer and becomes an empty Blob, not Null.
        return Blob{bytes ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>{}};
    }
    case StorageClass::Null:
        break;
    }
    return std::monostate{};
}

} // namespace rowsifter::db
