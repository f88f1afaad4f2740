#pragma once

#include "SqliteHandles.h"
#include "Value.h"

#include <cstddef>
#include <string_view>

namespace rowsifter::db {

// Thin helpers over the statement calls of the engine. Each failure throws DatabaseError with
// the engine's code and message.

[[noreturn]] void throwEngineError(sqlite3 *db, int resultCode);

struct PreparedStatement {
    StatementHandle statement; // null when the text at the offset held only blanks or comments
    std::size_t next = 0;      // offset of the text that follows the prepared statement
};

// Prepares the statement that starts at `offset` of `sql`.
PreparedStatement prepareAt(sqlite3 *db, std::string_view sql, std::size_t offset);

// Prepares `sql`, which must hold exactly one statement.
StatementHandle prepareSingle(sqlite3 *db, std::string_view sql);

// One step: true when a row is ready, false when the statement has run to completion.
bool stepRow(sqlite3 *db, sqlite3_stmt *statement);

// Steps to completion, discarding rows.
void runToCompletion(sqlite3 *db, sqlite3_stmt *statement);

// Runs every statement of `sql` to completion, discarding rows.
void executeAll(sqlite3 *db, std::string_view sql);

Value columnValue(sqlite3_stmt *statement, int column);

// Binds text (never NULL, even for an empty view) or any value to parameter `index` (1-based).
void bindText(sqlite3 *db, sqlite3_stmt *statement, int index, std::string_view text);
void bindValue(sqlite3 *db, sqlite3_stmt *statement, int index, const Value &value);

// The first word of a statement text after blanks and comments, in upper case ("" if none).
std::string leadingKeyword(std::string_view sql);

} // namespace rowsifter::db
