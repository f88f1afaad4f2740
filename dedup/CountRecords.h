#pragma once

#include "CommandResult.h"

#include "db/dataset/TFDConnection.h"

#include <optional>
#include <string>

namespace rowsifter::dedup {

// The number of all rows of `table` (the file's table, never a temporary one) in one scalar
// query, its one result column named after `field`, and the time the query took.
// Nothing happens for an empty field name (nullopt).
// Uses no transaction of its own and touches no query; errors are thrown as they come. Reports
// the phase "counting" to the connection's progress observer; the rows to count are not known
// before.
std::optional<CommandResult> CountRecords(db::TFDConnection &connection, const std::string &table,
                                          const std::string &field);

} // namespace rowsifter::dedup
