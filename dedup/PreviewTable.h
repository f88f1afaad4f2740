#pragma once

#include "db/TFDConnection.h"
#include "db/TFDQuery.h"

#include <functional>
#include <optional>
#include <string>

namespace rowsifter::dedup {

// SELECT * FROM "table": no condition, no order, no line break of its own, no semicolon.
std::string previewStatement(const std::string &table);

// Opens every row of `table` in `query` inside one transaction and returns
// "总数据:<query's record count> 耗时<ms>毫秒". Nothing happens for an empty name (nullopt).
// `showStatement` receives the preview statement whether the opening succeeded or not; the
// duration includes it.
//
// An opening that fails (a dropped table, a locked or damaged database) is rolled back, leaves
// the query closed and is thrown with the engine's message after `showStatement` ran. A commit
// that fails is mended by the roll-back, which keeps all rows. A failure to begin the
// transaction is thrown before anything else happens.
std::optional<std::string> PreviewTable(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                                        const std::function<void(const std::string &)> &showStatement);

} // namespace rowsifter::dedup
