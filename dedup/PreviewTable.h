#pragma once

#include "CommandResult.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rowsifter::dedup {

// SELECT * FROM "table": no condition, no order, no line break of its own, no semicolon. The
// window puts this text into its statement box.
std::string previewStatement(const std::string &table);

// Opens every row of `table` in `query` inside one transaction: the preview up to its first
// packet of rows. Returns the milliseconds it took; nothing happens for an empty name (nullopt).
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

} // namespace rowsifter::dedup
