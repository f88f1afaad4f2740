#pragma once

#include "db/dataset/TFDConnection.h"
#include "db/sql/QuotedName.h"

#include <string>
#include <vector>

namespace rowsifter::dedup {

// The columns that name one row of a table for a delete: the built-in row number under a name
// that no column of the table hides, or the primary key of a table WITHOUT ROWID.
struct RowKey {
    std::vector<db::QuotedName> columns;
    bool rowNumber = true;            // the one column is the built-in row number
    bool tableFound = true;           // false: no table of that name could be looked up
    std::string schema;               // where the table was found
    std::vector<int> keyPositions;    // of a table WITHOUT ROWID: its key columns' stored positions (ChangeWatch)
};

// Looks the table up in the catalogue of the main database. A name that is no table there (a
// view, a missing table) gives the row number, so that the statement built on it fails with the
// engine's own message.
// Throws DatabaseError for a catalogue that cannot be read, with the engine's message, and for
// a table whose columns hide every name of the row number.
RowKey rowKeyOf(db::TFDConnection &connection, const std::string &table);

} // namespace rowsifter::dedup
