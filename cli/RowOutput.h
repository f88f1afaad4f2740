#pragma once

#include "db/ResultSet.h"
#include "db/TFDQuery.h"

#include <functional>
#include <ostream>

namespace rowsifter::cli {

// Calls `write` for every row of the open query, fetching packet by packet as a grid would.
void forEachRow(db::TFDQuery &query, const std::function<void(const db::Row &)> &write);

// The open query's column names, then each row, one line each, fields separated by tabs (NULL
// an empty field, a blob as X'hex'). Writes nothing when the query is closed.
void writeRows(db::TFDQuery &query, std::ostream &out);

} // namespace rowsifter::cli
