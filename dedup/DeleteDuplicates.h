#pragma once

#include "CommandResult.h"
#include "DeletionCounts.h"
#include "DeletionDigest.h"
#include "DuplicateRule.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include <optional>
#include <string>

namespace rowsifter::dedup {

// Deletes the duplicate rows of `table`: in each group of rows with an equal `field` value,
// every row whose `id` is smaller than the group's largest non-NULL `id` (GroupMaximumSql.h).
// The delete is one statement on `query`, run with ExecSQL inside the one transaction that
// also finds the rows, so the table changes wholly or not at all; `query` keeps the statement
// and is left closed. Returns the time taken.
//
// With `expected`, the digest of a plan (DeletionPlan.h), the rows found must be the plan's:
// when their digest differs, the table changed since the plan was made, and the delete is
// refused before anything is deleted.
//
// Any failure (no such table or field, no column `id`, a view, a foreign key that forbids the
// delete, a locked, read-only or damaged database, a failed commit, a table that changed since
// the plan) is rolled back, deletes nothing and is thrown with the engine's message or one of
// its own; a failure to begin is thrown as it comes, with the query untouched.
//
// Runs on whichever thread the caller chooses, as the only user of connection and query.
CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const std::string &field, std::optional<DeletionDigest> expected = std::nullopt);

// The same by any rule: several fields, the row that stays chosen by another column or by its
// smallest value, NULLs distinct.
CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const DuplicateRule &rule, std::optional<DeletionDigest> expected = std::nullopt);

// The de-duplication for a caller whose own query must stay untouched (the window's, while the
// command runs on a worker): runs on a query of its own and hands back, with the result and
// what was deleted, the statement it ran, for the caller's query to keep.
struct Deduplicated {
    CommandResult result;
    DeletionCounts counts;
    std::string statement;
};
Deduplicated DeleteDuplicates(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule,
                              std::optional<DeletionDigest> expected = std::nullopt);

} // namespace rowsifter::dedup
