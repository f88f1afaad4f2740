#pragma once

#include "db/match/MatchKey.h"

#include <string>
#include <vector>

namespace rowsifter::dedup {

// Which rows are duplicates and which of them stays. Rows are duplicates when they are equal in
// every one of `fields`, as the engine's GROUP BY over those columns decides (their collations
// and storage classes). Under a `match` other than Exact, each text is replaced by its key first
// (db/MatchKey.h) and keys are compared byte by byte; other values and NULL compare as they are
// (the key of NULL is NULL). In each group, the rows whose `keepBy` value equals the group's
// largest (or smallest) non-NULL value stay and the others go; a row whose `keepBy` is NULL
// never goes, a group whose `keepBy` values are all NULL stays whole, and rows that tie stay
// together. The window's rule is the default: one field, exact, the largest id, NULLs equal.
//
// `nulls` decides what a NULL in a field means. Equal: NULLs group together like any value, so
// of rows that are NULL in the same fields and equal in the others, all but one may go.
// Distinct: a row with NULL in any of the fields belongs to no group; it never goes and makes no
// other row go. The finder lists no row with a NULL in any field under either choice.
struct DuplicateRule {
    enum class Keep { Largest, Smallest };
    enum class Nulls { Equal, Distinct };

    std::vector<std::string> fields;
    std::string keepBy = "id";
    Keep keep = Keep::Largest;
    db::MatchMode match = db::MatchMode::Exact;
    Nulls nulls = Nulls::Equal;

    static DuplicateRule byField(const std::string &field) { return {{field}}; }
};

} // namespace rowsifter::dedup
