#pragma once

#include "DuplicateRule.h"
#include "QuotedRule.h"
#include "RowKey.h"

#include <string>

namespace rowsifter::dedup {

// The duplicate rows that de-duplication deletes by `rule` (DuplicateRule.h): in each group of
// rows equal in the rule's fields, every row whose keep-by value is below the group's largest
// non-NULL one (above the smallest, to keep the smallest). Under Nulls::Distinct, the rows with
// a NULL in a field are left out of the grouping, so they are in no group. Built on a window
// function, so the cost is one sort of the table (none with an index on the fields), never a
// pass per row.
// Names are qualified by the table, so that an empty or unknown name fails instead of being
// read as a string or putting every row into one group.

// One field as the rule's match mode compares it: the column itself, qualified by the table, or
// the key function of the column.
std::string comparedField(const QuotedRule &rule, const db::QuotedName &field);

// What the rows are grouped by: the rule's fields, each as comparedField gives it.
std::string groupingTerms(const QuotedRule &rule);

// The WHERE clause, with a blank before it, that keeps the rows that take part in grouping: ""
// under Nulls::Equal, where every row does.
std::string groupedRowsCondition(const QuotedRule &rule);

// Selects the `key` of each of those rows, as rowsifter_key1, rowsifter_key2, ...
std::string doomedKeysListing(const QuotedRule &rule, const RowKey &key);

// Selects the `key` of each of those rows and of the rows that their groups keep (those whose
// keep-by value is the group's best), as rowsifter_key1, ..., then rowsifter_doomed: 1 for a row
// that goes, 0 for one that stays. One pass, as doomedKeysListing.
std::string doomedAndKeptKeysListing(const QuotedRule &rule, const RowKey &key);

// Deletes those rows, picking them by `key`, in one statement.
std::string deleteDuplicatesStatement(const QuotedRule &rule, const RowKey &key);
// The same for a table and rule not yet quoted.
std::string deleteDuplicatesStatement(const std::string &table, const DuplicateRule &rule, const RowKey &key);

// Lists those rows, one a row: group number (1, 2, ... in value order, counting every group),
// the keep-by value, the keep-by value that the group keeps, then the field values (their keys
// under a match mode other than Exact, which the whole group shares); ordered by group, then
// keep-by value.
std::string duplicateRowsListing(const QuotedRule &rule);

} // namespace rowsifter::dedup
