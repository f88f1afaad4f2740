#pragma once

// Inside the data layer only: the engine's result and type codes in the layer's own terms.

#include "Statement.h"

struct sqlite3;
struct sqlite3_value;

namespace rowsifter::db {

// Throws DatabaseError with `resultCode` and the connection's last message (the code's generic
// text when there is no connection).
[[noreturn]] void throwEngineError(sqlite3 *db, int resultCode);

// The storage class of an engine type code (SQLITE_INTEGER, ...).
StorageClass storageClassOf(int typeCode);

// A value that the engine hands over (a function's argument, a changed row's column), copied.
Value valueFrom(sqlite3_value *value);

// Closes a connection handle that a unique_ptr owns.
struct ConnectionCloser {
    void operator()(sqlite3 *handle) const noexcept;
};

} // namespace rowsifter::db
