#pragma once

#include "CommandResult.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rowsifter::dedup {

// SELECT * FROM "table": no condition, no order, no line break of its own, no semicolon. The
// window puts this text into its statement box. When a temporary table or view of the same name
// would take that text to itself, the file's table is named in its schema: SELECT * FROM
// main."table". Throws DatabaseError when the catalogue cannot be read.
std::string previewStatement(db::TFDConnection &connection, const std::string &table);

// Opens every row of `table` (the file's table, never a temporary one) in `query` inside one
// transaction: the preview up to its first packet of rows. Returns the milliseconds it took;
// nothing happens for an empty name (nullopt).
//
// An opening that fails (a dropped table, a locked or damaged database) is rolled back, leaves
// the query closed and is thrown with the engine's message. A commit that fails is mended by
// the roll-back, which keeps all rows. A failure to begin the transaction is thrown before
// anything else happens.
std::optional<std::int32_t> OpenPreview(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table);

// OpenPreview, then the query's record count: the rows of the whole table, and the time taken
// by the opening. Fails as OpenPreview does.
std::optional<CommandResult> PreviewTable(db::TFDConnection &connection, db::TFDQuery &query,
                                          const std::string &table);

// PreviewTable for a caller whose own query must stay untouched (the window's, while the command
// runs on a worker): opens the rows on a query of its own and hands them back by value, counted,
// for the caller's query to install (TFDQuery::InstallResult). Reports the phases "reading" (the
// opening) and "counting" (the record count) to the connection's progress observer. Fails as
// OpenPreview does; nullopt and no rows for an empty name.
struct PreviewRows {
    std::optional<CommandResult> result;
    db::OpenResult rows;
};
PreviewRows PreviewTableRows(db::TFDConnection &connection, const std::string &table);

} // namespace rowsifter::dedup
