#pragma once

#include <cstdint>

namespace rowsifter::dedup {

// What a de-duplication deleted: the rows, the groups they came from, and the rows of other
// tables that foreign-key actions and triggers changed with them (each counted once).
struct DeletionCounts {
    std::int64_t rows = 0;
    std::int64_t groups = 0;
    std::int64_t otherRows = 0;

    bool operator==(const DeletionCounts &) const = default;
};

} // namespace rowsifter::dedup
