#pragma once

#include "db/match/MatchKey.h"

#include <string>
#include <vector>

namespace rowsifter::dedup {

// Which rows are duplicates and which of them stays. Rows are duplicates when they are equal in
// every one of `fields`, as the engine's GROUP BY over those columns decides (their collations
// and storage classes; NULLs group together). Under a `match` other than Exact, each text is
// replaced by its key first (db/MatchKey.h) and keys are compared byte by byte; other values
// and NULL compare as they are. In each group, the rows whose `keepBy` value equals the group's
// largest (or smallest) non-NULL value stay and the others go; a row whose `keepBy` is NULL
// never goes, a group whose `keepBy` values are all NULL stays whole, and rows that tie stay
// together. The window's rule is the default: one field, exact, the largest id.
struct DuplicateRule {
    enum class Keep { Largest, Smallest };

    std::vector<std::string> fields;
    std::string keepBy = "id";
    Keep keep = Keep::Largest;
    db::MatchMode match = db::MatchMode::Exact;

    static DuplicateRule byField(const std::string &field) { return {{field}}; }
};

} // namespace rowsifter::dedup
