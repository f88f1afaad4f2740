#pragma once

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "db/engine/Value.h"

#include <string>

namespace rowsifter::cli {

// How a command uses its database, which decides how it is opened.
enum class Access {
    // Reads only: opened read-only, in normal locking, in the journal mode that the file has,
    // and closed without a checkpoint. The file and its WAL stay byte for byte as they were, no
    // exclusive lock is taken, and another program may have the database open meanwhile.
    Read,
    // Writes inside a transaction that it always rolls back (a dry run): as Read, but opened for
    // writing, with every changed page kept in memory until the roll-back.
    RolledBack,
    // Changes data, or may: the window's settings (exclusive locking, a rollback journal).
    Write,
};

// The database that a command works on, opened as `access` says, and the shared query over it.
// The path is taken exactly as given. Refuses a path that names no existing file: the tool
// never creates a database. Every command opens its database here, after it has checked its
// arguments.
class CliDatabase {
public:
    // Registers the connection for a signal to interrupt (Interruption.h) while it lives.
    CliDatabase(const std::string &path, Access access);
    ~CliDatabase();
    CliDatabase(const CliDatabase &) = delete;
    CliDatabase &operator=(const CliDatabase &) = delete;

    db::TFDConnection connection;
    db::TFDQuery query{connection};
};

// A value as one field of the tool's output: NULL empty, a blob as X'hex', else its text.
std::string outputText(const db::Value &value);

} // namespace rowsifter::cli
