#pragma once

#include "EditTarget.h"
#include "ResultSet.h"
#include "TriggeredRows.h"

#include "db/engine/DatabaseError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

// A required column of the row to post is empty. Names the result column, so the grid can put
// the focus there.
class RequiredFieldError : public DatabaseError {
public:
    RequiredFieldError(std::size_t column, const std::string &field);
    std::size_t column() const noexcept { return m_column; }

private:
    std::size_t m_column;
};

// A row as a write left it in the update table: its values in the result set's columns (those
// that do not come from the table keep the values given), and its row number when the table
// has row numbers. Triggers, defaults and the engine's own numbering are in it. Besides, the
// other rows of the table that the write's triggers changed.
struct WrittenRow {
    Row values;
    std::optional<std::int64_t> rowNumber;
    TriggeredRows others;
};

// The writes of one row's change to the update table of a result set. Each runs one statement
// inside a savepoint of its own and keeps it only when the statement itself changed exactly one
// row of that table, as the engine reports it row by row. Any other count, and any error of the
// engine (a constraint, a lock), leaves the database as it was and is thrown: with no
// transaction running, the savepoint's transaction is rolled back whole, so not even the file's
// change counter moves. Every name enters the statement as a quoted identifier and every value
// as a bound parameter with its own storage class. Inserts and updates abort on a conflict
// whatever the table's ON CONFLICT clause says: REPLACE would delete another row, which the
// count of changed rows does not show. A target with a read-only reason is refused with that
// reason before anything runs.
//
// An update or a delete finds its row by its row number where the rows were read by it
// (`rowNumber`), else by the key columns; and in any case only while every column of the result
// that comes from the table still holds the value the grid shows (compared with IS, so that NULL
// matches NULL). A row changed by another program since it was read, or a result that shows
// values of another row of the table under a disguise that the statement scan missed, is then
// found nowhere, and the write is refused with the count of 0.

// Writes the written columns whose new value differs from the old one, and reads the row back.
// Nullopt, and nothing written, when none differs. Throws RequiredFieldError before anything
// runs.
std::optional<WrittenRow> postUpdate(TFDConnection &connection, const EditTarget &target, const Row &oldValues,
                                     const Row &newValues, std::optional<std::int64_t> rowNumber);

// Inserts the written columns that were given a value, or a row of defaults when none was, and
// reads the new row back (the values the engine filled in must be in the grid, or a later
// change would find the row by values it does not hold); where it cannot be read back (a table
// without row number whose key the engine filled in), the values given. Refuses a result set
// that writes no column, and throws RequiredFieldError, before anything runs.
WrittenRow postInsert(TFDConnection &connection, const EditTarget &target, const Row &newValues,
                      const std::vector<bool> &given);

// The number of rows of the update table whose columns that tell rows apart
// (EditTarget::findingColumns) hold `values`.
std::int64_t countRowsLike(TFDConnection &connection, const EditTarget &target, const Row &values);

// Deletes the row. Returns the other rows of the table that the delete's triggers changed.
TriggeredRows deleteRow(TFDConnection &connection, const EditTarget &target, const Row &oldValues,
                        std::optional<std::int64_t> rowNumber);

} // namespace rowsifter::db
