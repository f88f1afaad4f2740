#pragma once

#include "DuplicateRule.h"
#include "RowKey.h"

#include <string>
#include <vector>

namespace rowsifter::dedup {

// The duplicate rows that de-duplication deletes by `rule` (DuplicateRule.h): in each group of
// rows equal in the rule's fields, every row whose keep-by value is below the group's largest
// non-NULL one (above the smallest, to keep the smallest). Built on a window function, so the
// cost is one sort of the table (none with an index on the fields), never a pass per row.
// Names are qualified by the table, so that an empty or unknown name fails instead of being
// read as a string or putting every row into one group.

// The columns as columns of the table, "t"."a", "t"."b": qualified, so that a name that is no
// column fails instead of being read as a string.
std::string qualifiedColumns(const std::string &table, const std::vector<std::string> &columns);

// What the rows are grouped by: the rule's fields qualified by the table, each as the rule's
// match mode compares it (the column itself, or the key function of the column).
std::string groupingTerms(const std::string &table, const DuplicateRule &rule);

// Deletes those rows, picking them by `key`.
std::string deleteDuplicatesStatement(const std::string &table, const DuplicateRule &rule, const RowKey &key);

// Lists those rows, one a row: group number (1, 2, ... in value order, counting every group),
// the keep-by value, the keep-by value that the group keeps, then the field values (their keys
// under a match mode other than Exact, which the whole group shares); ordered by group, then
// keep-by value.
std::string duplicateRowsListing(const std::string &table, const DuplicateRule &rule);

} // namespace rowsifter::dedup
