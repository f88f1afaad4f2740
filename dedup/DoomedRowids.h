#pragma once

#include "QuotedRule.h"

#include "db/dataset/TFDConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::dedup {

// The rows that de-duplication deletes: their row numbers, ascending, and the number of groups
// they come from; and, when asked for, for each of those groups the row number of a row that
// stays (its best), ascending.
struct DoomedRowids {
    std::vector<std::int64_t> rowids;
    std::int64_t groups = 0;
    std::vector<std::int64_t> keptRowids;
};

// The rows that de-duplication by `rule` deletes (see GroupMaximumSql.h), found in one grouping
// pass of the engine over the rule's table: the engine forms the groups of the rule's fields,
// and each group's integer keep-by values are compared here.
//
// Nullopt as soon as a keep-by value is neither NULL nor an integer: comparing reals, texts and
// blobs is left to the engine's own statement. `rowNumber` names the row number (rowid or an
// alias that no column hides). `withKept` lists the rows kept too. Throws DatabaseError with the
// engine's message on any failure.
std::optional<DoomedRowids> collectDoomedRowids(db::TFDConnection &connection, const QuotedRule &rule,
                                                const db::QuotedName &rowNumber, bool withKept = false);

} // namespace rowsifter::dedup
