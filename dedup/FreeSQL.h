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

// Puts `text` into `query` as it stands and executes or opens it by UsesExecSQL, in the
// connection's automatic-commit mode; returns the query's record count and the time taken.
// Begins no transaction and catches nothing: every error is thrown as it comes, leaving the
// query closed.
CommandResult RunFreeSQL(db::TFDQuery &query, const std::string &text);

} // namespace rowsifter::dedup
