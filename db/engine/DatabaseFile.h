#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rowsifter::db {

// A file as the system knows it, however a path reaches it: its device and node.
struct FileIdentity {
    std::int64_t device = 0;
    std::int64_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The identity of the file at `path`, symbolic links followed; nullopt when there is none.
std::optional<FileIdentity> identityOfFile(const std::string &path);

// Whether `path` names an existing file that can be loaded as a database: a regular file, or a
// symbolic link whose target is one and can be opened for reading. A folder, a missing file,
// a dangling link and a device do not count. A file locked by another program counts: locks
// do not keep a file from being named. The path is taken exactly as given.
bool isExistingFile(const std::string &path);

// The name to hand the engine for the file at a non-empty `path`, so that it opens that very
// file: the engine reads a name that begins with "file:" as a URI (this library is built with
// URI names on) and ":memory:" as no file at all, so a relative path goes as "./path". Every
// name that reaches the engine's open passes through here.
std::string engineFileName(const std::string &path);

// Throws DatabaseError, its message beginning with `refusal` ("cannot back up to x"), when
// `path` names the database whose file the engine opened as `file`, or one of the files that the
// engine keeps next to it under its name (the rollback journal, the WAL and the WAL's index): the
// engine would take a file there for its journal and delete it, or play it back into the
// database. The engine names them after the name the database is opened under, symbolic links
// followed, and the file may have other such names (hard links, other spellings of its folder),
// under each of which another program may open it: a path whose name is that of a file with a
// companion's ending is refused when that file is the database. A symbolic link to the database
// is no such name: the engine follows it, and keeps the journal beside the file.
void refuseDatabaseFileName(const std::string &file, const std::string &path, const std::string &refusal);

} // namespace rowsifter::db
