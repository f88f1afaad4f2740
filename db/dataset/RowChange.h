#pragma once

#include "db/engine/DatabaseError.h"
#include "EditTarget.h"
#include "ResultSet.h"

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

// The writes of one row's change to the update table of a result set. Each runs one statement
// inside a savepoint of its own and keeps it only when the statement changed exactly one row of
// that table. Any other count, and any error of the engine (a constraint, a lock, a view), leaves
// the database as it was and is thrown: with no transaction running, the savepoint's
// transaction is rolled back whole, so not even the file's change counter moves. Every name
// enters the statement as a quoted identifier and every value as a bound parameter with its own
// storage class. Inserts and updates abort on a conflict whatever the table's ON CONFLICT clause
// says: REPLACE would delete another row, which the count of changed rows does not show. A
// target with a read-only reason is refused with that reason before anything runs.
//
// The row is found by the old values of the key columns, or of all written columns when the
// result set has no key column: "IS NULL" for a NULL, "=" otherwise.

// Writes the written columns whose new value differs from the old one. False, and nothing
// written, when none differs. Throws RequiredFieldError before anything runs.
bool postUpdate(TFDConnection &connection, const EditTarget &target, const Row &oldValues, const Row &newValues);

// Inserts the written columns that were given a value, or a row of defaults when none was.
// Returns the new row as the table now holds it, in the result set's columns (those not written
// keep `newValues`): the values the engine filled in (defaults, the row number of an INTEGER
// PRIMARY KEY, what triggers set) must be in the grid, or a later change would find the row by
// values it does not hold. Nullopt when the row cannot be read back (a table without row
// number whose key was not given). Refuses a result set that writes no column, and throws
// RequiredFieldError, before anything runs.
std::optional<Row> postInsert(TFDConnection &connection, const EditTarget &target, const Row &newValues,
                              const std::vector<bool> &given);

// The number of rows of the update table that a change of a row with `values` would find.
std::int64_t countRowsLike(TFDConnection &connection, const EditTarget &target, const Row &values);

// Deletes the row.
void deleteRow(TFDConnection &connection, const EditTarget &target, const Row &oldValues);

} // namespace rowsifter::db
