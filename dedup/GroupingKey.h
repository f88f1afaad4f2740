#pragma once

#include "db/engine/Statement.h"
#include "db/engine/ValueComparison.h"
#include "db/match/MatchKey.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::dedup {

// How the values of one field compare when rows are grouped: a text under the column's built-in
// collation, or by its key under a match mode (db/match/MatchKey.h).
enum class FieldComparison { Binary, NoCase, RTrim, MatchKey };

// The comparison of a collation the grouping can reproduce (BINARY, NOCASE, RTRIM, in any
// letter case); nullopt for any other, which only the engine knows.
std::optional<FieldComparison> builtInComparison(const std::string &collation);

// The engine's collation that a field's values, or their keys, compare under.
db::Collation collationOf(FieldComparison comparison);

// Writes the key of one row as bytes that are equal exactly when the engine's GROUP BY over the
// fields counts the rows equal: each value as the engine's comparison sees it under the field's
// collation (db/engine/ValueComparison.h), a text under a match mode as its match key.
//
// The invariant that the hashed grouping rests on follows: two keys the rule counts equal give
// the same bytes, and therefore the same hash, whatever the hash function.
class GroupingKey {
public:
    GroupingKey(std::vector<FieldComparison> fields, db::MatchMode match);

    // The key of `values` (one per field) into `out`, replacing what it held.
    void write(const db::ColumnView *values, std::string &out);

    std::size_t fieldCount() const { return m_fields.size(); }
    FieldComparison comparison(std::size_t field) const { return m_fields[field]; }

    // The values as the grouping compares them, storage class and bytes, appended to `out`: a
    // text's match key under a match mode, else the value itself. Read back by readValues.
    void appendComparedValues(const db::ColumnView *values, std::string &out);
    // Reads `count` values that appendValues wrote at the start of `bytes`; the views point into it.
    static void readValues(std::string_view bytes, std::size_t count, std::vector<db::ColumnView> &values);

private:
    std::vector<FieldComparison> m_fields;
    db::MatchMode m_match;
    db::MatchKeyMaker m_keys;
};

// The hash of a written key. The grouping uses the one in force (keyHash()); a test may put
// another in force (ScopedKeyHash), such as one that gives every key the same hash.
using KeyHashFunction = std::uint64_t (*)(std::string_view key);
std::uint64_t defaultKeyHash(std::string_view key);
KeyHashFunction keyHash();

// Puts `hash` in force for the life of this object; for tests, one at a time.
class ScopedKeyHash {
public:
    explicit ScopedKeyHash(KeyHashFunction hash);
    ~ScopedKeyHash();
    ScopedKeyHash(const ScopedKeyHash &) = delete;
    ScopedKeyHash &operator=(const ScopedKeyHash &) = delete;

private:
    KeyHashFunction m_previous;
};

} // namespace rowsifter::dedup
