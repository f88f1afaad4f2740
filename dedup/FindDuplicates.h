#pragma once

#include "CommandResult.h"
#include "DuplicateRule.h"

#include "db/match/MatchKey.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include <string>
#include <vector>

namespace rowsifter::dedup {

// Lists, in `query` (left open on them), every row of `table` whose `field` value occurs in two
// rows or more, the field alone as the one column, in the engine's order; NULLs are never
// listed. Works inside one deferred transaction and returns the rows listed (the query's record
// count) and the time taken. The values found are kept in a temporary table of the connection
// until the next run.
//
// On failure (no such table or field, a blank name, a locked or damaged database) the
// transaction is rolled back, the query is left closed and the error is thrown with the
// engine's message; a failure to begin the transaction is thrown as it comes, with the query
// untouched. A commit that fails but is mended by the roll-back is not a failure: the rows were
// read and stay.
//
// Runs on whichever thread the caller chooses, as the only user of connection and query.
CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::string &field);

// The same over several fields: the rows equal in all of them to another row, every field a
// column of the result; a row with a NULL in any of them is never listed. Under a `match` other
// than Exact, texts are equal when their keys are (db/MatchKey.h); the result still holds the
// fields' own values, never their keys.
CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::vector<std::string> &fields, db::MatchMode match = db::MatchMode::Exact);

// The order of the finder's rows.
enum class FinderOrder {
    Engine,  // as the engine produces them: the table's order, or an index's
    ByGroup, // by the group's values as the rule compares them (their keys under a match mode,
             // else under the columns' collations), then by the keep-by value, ascending: the
             // rows of one group stand together
};

// The finder by a whole rule: its fields and match mode choose the rows as above, and under
// FinderOrder::ByGroup its keep-by column orders them within a group; a keep-by that names no
// column then fails with the engine's message, before the table is read. Its choice of NULLs
// changes nothing: no row with a NULL in a field is listed either way. The result shows the
// fields alone and stays a result of the table, which the grid may change; its record count is
// the rows listed.
CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const DuplicateRule &rule, FinderOrder order = FinderOrder::Engine);

// The finder for a caller whose own query must stay untouched (the window's, while the command
// runs on a worker): opens the rows on a query of its own and hands them back by value, with
// their statement and count, for the caller's query to install (TFDQuery::InstallResult).
struct FoundRows {
    CommandResult result;
    db::OpenResult rows;
};
FoundRows FindDuplicateRows(db::TFDConnection &connection, const std::string &table,
                            const std::vector<std::string> &fields, db::MatchMode match = db::MatchMode::Exact);
FoundRows FindDuplicateRows(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule,
                            FinderOrder order = FinderOrder::Engine);

} // namespace rowsifter::dedup
