#pragma once

#include "db/TFDConnection.h"

#include <optional>
#include <string>

namespace rowsifter::dedup {

// The number of all rows of `table` in one scalar query, its one result column named after
// `field`: "总数据:<count> 耗时<ms>毫秒". Nothing happens for an empty field name (nullopt).
// Uses no transaction of its own and touches no query; errors are thrown as they come.
std::optional<std::string> CountRecords(db::TFDConnection &connection, const std::string &table,
                                        const std::string &field);

} // namespace rowsifter::dedup
