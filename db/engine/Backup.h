#pragma once


#include <string>

namespace rowsifter::db {

class Database;

// Writes a consistent copy of the whole main database to a new file at `path`,
// in one pass under one read lock. The path is taken exactly as given, as the database's own
// ("file:x.db" and ":memory:" are files of those names), and the copy gets the permissions of
// the database's file (narrowed by the umask, never widened). Refuses a path that already
// exists, and never leaves a partial copy behind. The database must be open; this never
// opens it. Throws DatabaseError with the engine's or the system's message.
void BackupDatabase(Database &database, const std::string &path);

} // namespace rowsifter::db
