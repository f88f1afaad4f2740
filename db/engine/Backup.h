#pragma once


#include <string>

namespace rowsifter::db {

class Database;

// Writes a consistent copy of the whole main database to a new file at `path`, in steps of a
// few megabytes under one read lock, as the phase "backing up" of the database's progress (the
// pages copied). An interrupted database stops it between two steps with the engine's
// "interrupted", the partial copy removed. The path is taken exactly as given, as the database's own
// ("file:x.db" and ":memory:" are files of those names), and the copy gets the permissions of
// the database's file (narrowed by the umask, never widened). Refuses a path that already
// exists, and one that names the database or one of the engine's files beside it (-journal,
// -wal, -shm) under any name of the database's file (the same device and node); never leaves a
// partial copy behind: a copy that fails (a full disk, a file-size limit) is removed. The
// database must be open; this never opens it. Throws DatabaseError with the engine's or the
// system's message.
void BackupDatabase(Database &database, const std::string &path);

} // namespace rowsifter::db
