#pragma once

#include "CommandResult.h"
#include "DuplicateRule.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include <string>

namespace rowsifter::dedup {

// Deletes the duplicate rows of `table`: in each group of rows with an equal `field` value,
// every row whose `id` is smaller than the group's largest non-NULL `id` (GroupMaximumSql.h).
// The delete is one statement on `query`, run with ExecSQL inside the one transaction that
// also finds the rows, so the table changes wholly or not at all; `query` keeps the statement
// and is left closed. Returns the time taken.
//
// Any failure (no such table or field, no column `id`, a view, a foreign key that forbids the
// delete, a locked, read-only or damaged database, a failed commit) is rolled back, deletes
// nothing and is thrown with the engine's message; a failure to begin is thrown as it comes,
// with the query untouched.
//
// Runs on whichever thread the caller chooses, as the only user of connection and query.
CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const std::string &field);

// The same by any rule: several fields, the row that stays chosen by another column or by its
// smallest value.
CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const DuplicateRule &rule);

// The de-duplication for a caller whose own query must stay untouched (the window's, while the
// command runs on a worker): runs on a query of its own and hands back, with the result, the
// statement it ran, for the caller's query to keep.
struct Deduplicated {
    CommandResult result;
    std::string statement;
};
Deduplicated DeleteDuplicates(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule);

} // namespace rowsifter::dedup
