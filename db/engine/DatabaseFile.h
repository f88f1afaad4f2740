#pragma once

#include <string>

namespace rowsifter::db {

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

} // namespace rowsifter::db
