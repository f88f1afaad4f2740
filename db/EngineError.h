#pragma once

// Inside the data layer only: turns an engine result code into the layer's one error type.

struct sqlite3;

namespace rowsifter::db {

// Throws DatabaseError with `resultCode` and the connection's last message (the code's generic
// text when there is no connection).
[[noreturn]] void throwEngineError(sqlite3 *db, int resultCode);

} // namespace rowsifter::db
