#pragma once

#include "db/TFDConnection.h"
#include "db/Value.h"

#include <string>

namespace rowsifter::cli {

// Opens `path` as the window loads a database, with the same connection settings. Refuses a
// path that names no existing file: the tool never creates a database.
void openDatabaseFile(db::TFDConnection &connection, const std::string &path);

// A value as one field of the tool's output: NULL empty, a blob as X'hex', else its text.
std::string outputText(const db::Value &value);

} // namespace rowsifter::cli
