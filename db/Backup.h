#pragma once

#include "TFDConnection.h"

#include <string>

namespace rowsifter::db {

// Writes a consistent copy of the connection's whole main database to a new file at `path`,
// in one pass under one read lock. Refuses a path that already exists, and never leaves a
// partial copy behind. The connection must be open; this never opens it. Throws DatabaseError
// with the engine's or the system's message.
void BackupDatabase(TFDConnection &connection, const std::string &path);

} // namespace rowsifter::db
