#pragma once

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "db/engine/Value.h"

#include <string>

namespace rowsifter::cli {

// The database that a command works on, opened as the window loads one, with the same
// connection settings, and the shared query over it. The path is taken exactly as given.
// Refuses a path that names no existing file: the tool never creates a database. Every command
// opens its database here, after it has checked its arguments.
class CliDatabase {
public:
    explicit CliDatabase(const std::string &path);

    db::TFDConnection connection;
    db::TFDQuery query{connection};
};

// A value as one field of the tool's output: NULL empty, a blob as X'hex', else its text.
std::string outputText(const db::Value &value);

} // namespace rowsifter::cli
