#pragma once

#include "db/engine/ChangeWatch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rowsifter::db {

// The rows of a table, other than the one that a write meant to change, that the triggers it
// fired changed: how many, each counted once however often the triggers reached it; and, in a
// table with row numbers, what became of each, by row number in ascending order: gone (deleted,
// or renumbered away), come (inserted, or renumbered to) or changed where it stands. A row that
// the triggers added and deleted again is none of them.
struct TriggeredRows {
    std::size_t rows = 0;
    std::vector<std::int64_t> gone;
    std::vector<std::int64_t> come;
    std::vector<std::int64_t> changed;

    bool empty() const { return rows == 0; }
};

// Sorts what the engine reported of one write into TriggeredRows: `own` is the change of the
// statement itself, `byTriggers` those at depth 1 and more, in the order they came. A change
// of the written row itself (a trigger that stamps it) is left out: the row is read back
// anyway. `byRowNumber`: the table has row numbers, else its rows are told apart by the key
// values that the changes carry.
TriggeredRows triggeredRows(const WatchedChange &own, const std::vector<WatchedChange> &byTriggers, bool byRowNumber);

} // namespace rowsifter::db
