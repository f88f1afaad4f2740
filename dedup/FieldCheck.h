#pragma once

#include "db/dataset/TFDConnection.h"

#include <string>

namespace rowsifter::dedup {

// Throws the engine's DatabaseError, "no such column: TABLE.FIELD", when `field` names no column
// of `table` as a statement reads it (a view's result column, a generated or hidden column and
// the row number count as columns), and "no such table" without such a table or view. Only
// prepares a statement; reads no row. For a command that takes a field only for a name (the
// command-line tool's count), so that a misspelt one is not passed over in silence; finding and
// de-duplicating refuse such a field by their own statements.
void requireField(db::TFDConnection &connection, const std::string &table, const std::string &field);

} // namespace rowsifter::dedup
