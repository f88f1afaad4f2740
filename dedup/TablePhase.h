#pragma once

#include "db/dataset/TFDConnection.h"
#include "db/sql/QuotedName.h"

namespace rowsifter::dedup {

// Tells the connection's progress observer, if there is one, that a phase going through every
// row of `table` begins; the rows are counted only then (a count is cheap beside the phase).
// Returns the count, for a later phase over the same rows; 0 when nobody follows the progress.
std::int64_t beginTablePhase(db::TFDConnection &connection, const char *phase, const db::QuotedName &table);

} // namespace rowsifter::dedup
