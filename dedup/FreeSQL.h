#pragma once

#include "CommandResult.h"

#include "db/dataset/TFDQuery.h"

#include <cstddef>
#include <exception>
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
// comments and byte-order marks), or explains one (EXPLAIN BEGIN), the statements split as the
// engine runs them. A word elsewhere (a column named end, a string 'begin', a trigger's
// BEGIN ... END) is no such statement.
void refuseTransactionControl(std::string_view text);

// Refuses a text by refuseTransactionControl before anything runs, the query untouched; else
// runFreeText.
CommandResult RunFreeSQL(db::TFDQuery &query, const std::string &text, const db::ExecutedRows &returned = {});

// What RunFreeSQL does once the text has passed refuseTransactionControl. Puts `text` into
// `query` as it stands and executes it, handing the rows of a statement that yields them to
// `returned` (DELETE ... RETURNING), or opens it, by UsesExecSQL, in the connection's
// automatic-commit mode; returns the query's record count and the time taken. While the text's
// statements are prepared, the engine itself refuses one that would begin, end or name a
// transaction or savepoint, with the same message as refuseTransactionControl: the statements
// before it have run, and it and those after it have not.
//
// The run stops after the first statement that yields result columns (the one opened). When
// statements follow it, they are not run, the query is closed and DatabaseError says where the
// run stopped and how many statements were left; the changes made up to there stay.
//
// Begins no transaction and catches nothing else: every error is thrown as it comes, leaving the
// query closed.
CommandResult runFreeText(db::TFDQuery &query, const std::string &text, const db::ExecutedRows &returned = {});

// RunFreeSQL for a caller whose own query must stay untouched (the window's, while the command
// runs on a worker): runs `text` on a query of its own and hands back by value what stands
// afterwards, a failure included, for the caller's query to install. Each statement as it
// begins is reported to the connection's progress observer (Database::beginStatement).
struct FreeSqlRun {
    CommandResult result{Command::RunFreeSQL, 0, 0}; // when it ran through
    db::OpenResult rows;         // the rows opened; empty after an execution or a failure
    std::size_t statements = 0;  // in the text, as the engine splits it
    std::size_t completed = 0;   // of those, the statements that ran to their end
    bool changed = false;        // whether one of the completed ones could change the database
    std::exception_ptr failure;  // how it ended when it did not run through
};
FreeSqlRun RunFreeSQLRows(db::TFDConnection &connection, const std::string &text);

} // namespace rowsifter::dedup
