#pragma once

#include "db/dataset/TFDConnection.h"
#include "db/sql/QuotedName.h"

namespace rowsifter::dedup {

// Tells the connection's progress observer, if there is one, that a phase going through every
// row of `table` begins; the rows are counted only then (a count is cheap beside the phase).
void beginTablePhase(db::TFDConnection &connection, const char *phase, const db::QuotedName &table);

} // namespace rowsifter::dedup
