#pragma once

#include "db/engine/Value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rowsifter::db {

using Row = std::vector<Value>;

// A sparse cache of the rows of a result, by position: runs of consecutive rows as they were
// read (a packet each), of which it keeps at most `maxRows` rows, dropping the runs used least
// recently. A run that holds the pinned position is never dropped. Each row may carry a key (the
// row number of a table read by key ranges). Unbounded when `maxRows` is 0: for rows that cannot
// be read again. Owns its memory: clear() gives it back.
class RowCache {
public:
    explicit RowCache(std::size_t maxRows) : m_maxRows(maxRows) {}

    // The row at `position`, or null when it is not held. Counts as a use.
    const Row *find(std::size_t position);
    Row *findMutable(std::size_t position);
    std::optional<std::int64_t> keyAt(std::size_t position) const;

    // Takes a run of rows from `start` on (keys empty, or one per row), replacing any rows held
    // there, then drops runs until the bound holds again.
    void store(std::size_t start, std::vector<Row> rows, std::vector<std::int64_t> keys);
    // The row at `position` is gone: the rows after it move up by one.
    void remove(std::size_t position);
    // A row not held has come at `position`: the rows from there on move down by one.
    void insertGap(std::size_t position);

    // For rows that carry keys in ascending order with their positions (a table read by key
    // ranges): the position held with that key, and the last position held with a smaller key.
    std::optional<std::size_t> positionOfKey(std::int64_t key) const;
    std::optional<std::size_t> lastPositionWithKeyBelow(std::int64_t key) const;

    // The nearest held position before (or after) `position`, if any.
    std::optional<std::size_t> lastHeldBefore(std::size_t position) const;
    std::optional<std::size_t> firstHeldAfter(std::size_t position) const;

    void pin(std::optional<std::size_t> position) { m_pinned = position; }
    std::size_t maxRows() const { return m_maxRows; }
    std::size_t heldRows() const { return m_heldRows; }
    void clear();

private:
    struct Run {
        std::vector<Row> rows;
        std::vector<std::int64_t> keys;
        std::uint64_t lastUse = 0;
    };
    using Runs = std::map<std::size_t, Run>; // by the position of the first row

    Runs::iterator runHolding(std::size_t position);
    Runs::const_iterator runHolding(std::size_t position) const;
    void dropFrom(std::size_t start, std::size_t end);
    void keepBound(std::size_t keep);

    std::size_t m_maxRows;
    Runs m_runs;
    std::size_t m_heldRows = 0;
    std::uint64_t m_clock = 0;
    std::optional<std::size_t> m_pinned;
};

} // namespace rowsifter::db
