#pragma once

// Inside the data layer only: the engine's result and type codes in the layer's own terms.

#include "Statement.h"

struct sqlite3;

namespace rowsifter::db {

// Throws DatabaseError with `resultCode` and the connection's last message (the code's generic
// text when there is no connection).
[[noreturn]] void throwEngineError(sqlite3 *db, int resultCode);

// The storage class of an engine type code (SQLITE_INTEGER, ...).
StorageClass storageClassOf(int typeCode);

// Closes a connection handle that a unique_ptr owns.
struct ConnectionCloser {
    void operator()(sqlite3 *handle) const noexcept;
};

} // namespace rowsifter::db
