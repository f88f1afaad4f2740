#pragma once

#include "CommandResult.h"

#include "db/dataset/TFDQuery.h"

#include <string>
#include <string_view>

namespace rowsifter::dedup {

// Whether a free text is executed rather than opened: it contains "delete", "create", "update"
// or "insert" anywhere (inside a longer word, a string or a comment too) once A to Z are
// folded to lower case. So a query reading created_at is executed, and refused as a query; a
// DROP TABLE is opened, runs, and then fails for returning no rows.
bool UsesExecSQL(std::string_view text);

// Throws DatabaseError, saying that the tool manages transactions itself, when a statement of
// `text` begins with BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT or RELEASE (any letter case, after
// comments), the statements split as the engine runs them. A word elsewhere (a column named
// end, a string 'begin', a trigger's BEGIN ... END) is no such statement, nor is EXPLAIN BEGIN.
void refuseTransactionControl(std::string_view text);

// Refuses a text by refuseTransactionControl before anything runs, the query untouched. Else
// puts `text` into `query` as it stands and executes or opens it by UsesExecSQL, in the
// connection's automatic-commit mode; returns the query's record count and the time taken.
// Begins no transaction and catches nothing: every error is thrown as it comes, leaving the
// query closed.
CommandResult RunFreeSQL(db::TFDQuery &query, const std::string &text);

} // namespace rowsifter::dedup
