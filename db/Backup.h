#pragma once

#include "TFDConnection.h"

#include <string>

namespace rowsifter::db {

// Writes a consistent copy of the connection's whole main database to a new file at `path`,
// in one pass under one read lock. The path is taken exactly as given, as the database's own
// ("file:x.db" and ":memory:" are files of those names), and the copy gets the permissions of
// the database's file (narrowed by the umask, never widened). Refuses a path that already
// exists, and never leaves a partial copy behind. The connection must be open; this never
// opens it. Throws DatabaseError with the engine's or the system's message.
void BackupDatabase(TFDConnection &connection, const std::string &path);

} // namespace rowsifter::db
