#pragma once

#include <cstdint>

namespace rowsifter::dedup {

// What a de-duplication deletes, in brief: the number of rows its list holds and a 64-bit hash
// over their row numbers (or the primary keys of a table WITHOUT ROWID) in ascending order, each
// value with its storage class. Made from the list the delete itself works from (Deletion.h), so
// a plan and a later delete that carry the same digest delete the same rows, a collision of the
// hash aside. It says nothing about the rows' other columns.
struct DeletionDigest {
    std::int64_t rows = 0;
    std::uint64_t hash = 0;

    bool operator==(const DeletionDigest &) const = default;
};

} // namespace rowsifter::dedup
