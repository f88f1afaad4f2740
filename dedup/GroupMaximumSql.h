#pragma once

#include "RowKey.h"

#include <string>

namespace rowsifter::dedup {

// The duplicate rows that de-duplication deletes: in each group of rows with an equal `field`
// value (compared as the engine groups them; NULLs form one group), every row whose `id` is
// smaller than the group's largest non-NULL `id`. Rows with a NULL `id` never qualify, and a
// group whose ids are all NULL has no such row. Built on a window function, so the cost is one
// sort of the table (none with an index on the field), never a pass per row.

// Deletes those rows, picking them by `key`.
std::string deleteDuplicatesStatement(const std::string &table, const std::string &field, const RowKey &key);

// Lists those rows, one a row: group number (1, 2, ... in value order), field value, `id`, and
// the `id` that the group keeps; ordered by group, then `id`.
std::string duplicateRowsListing(const std::string &table, const std::string &field);

} // namespace rowsifter::dedup
