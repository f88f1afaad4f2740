#pragma once

#include "db/TFDConnection.h"
#include "db/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::dedup {

// One group of rows with an equal field value that has rows to delete.
struct PlannedGroup {
    db::Value value;                   // the field value of the group's first row to delete
    db::Value keptId;                  // the group's largest id
    std::vector<db::Value> deletedIds; // ascending
};

struct DeletionPlan {
    std::int64_t groups = 0; // groups with rows to delete
    std::int64_t rows = 0;   // rows to delete
    std::vector<PlannedGroup> listed; // the first groups in value order, up to the limit
};

// What DeleteDuplicates would delete from `table`, read in one transaction that changes
// nothing. Lists at most `limit` groups (all when nullopt) but counts every one. Throws
// DatabaseError with the engine's message on any failure.
DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const std::string &field,
                                  std::optional<std::size_t> limit);

} // namespace rowsifter::dedup
