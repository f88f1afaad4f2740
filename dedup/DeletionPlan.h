#pragma once

#include "DeletionDigest.h"
#include "DuplicateRule.h"

#include "db/dataset/TFDConnection.h"
#include "db/engine/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::dedup {

// One group of rows with equal field values that has rows to delete.
struct PlannedGroup {
    // The field values of the group's first row to delete; under a match mode other than Exact,
    // the keys that the whole group shares, which tell why its rows were grouped.
    std::vector<db::Value> values;
    db::Value keptId;                  // the keep-by value that the group keeps
    std::vector<db::Value> deletedIds; // the keep-by values of the rows that go, ascending
};

struct DeletionPlan {
    std::int64_t groups = 0;      // groups with rows to delete
    std::int64_t rows = 0;        // rows to delete
    std::int64_t nullKeyRows = 0; // of those, the rows with NULL in a field (so in its key too)
    std::int64_t otherRows = 0;   // rows of other tables that foreign keys and triggers would change,
                                  // each counted once
    std::vector<PlannedGroup> listed; // the first groups in value order, up to the limit
    // The rows to delete, all of them, in brief: DeleteDuplicates, given it, deletes these rows
    // or nothing.
    DeletionDigest digest;
};

// What DeleteDuplicates would delete from `table`: exactly the groups and ids that it removes.
// Lists at most `limit` whole groups (all when nullopt) but counts every one. Works in one
// transaction that it rolls back, after running the delete itself there, so it refuses what
// the delete refuses (a view, a missing id, a foreign key, a read-only file), with the same
// message, before the listing could fail otherwise; the file stays as it was. Throws
// DatabaseError with the engine's message.
//
// Runs on whichever thread the caller chooses, as the only user of the connection.
DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule,
                                  std::optional<std::size_t> limit);
// The window's rule: one field, the largest id stays.
DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const std::string &field,
                                  std::optional<std::size_t> limit);

} // namespace rowsifter::dedup
