#pragma once

#include "Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rowsifter::db {

// What one statement did to the rows of a table, row by row rather than change by change: each
// row is followed from the identity it had before the statement (its row number, or its key) to
// the one it has after, through every insert, update and delete reported in between, so a row
// that triggers change twice, or renumber and then delete, still counts once.
//
// Told of the changes in the order the engine makes them. Keeps the rows that were changed and
// are still there; a row deleted untouched is only counted, unless `keepRemoved` asks for the
// identities of the rows gone.
class RowFates {
public:
    using Identity = std::vector<Value>;

    explicit RowFates(bool keepRemoved) : m_keepRemoved(keepRemoved) {}

    void inserted(const Identity &now);
    void updated(const Identity &before, const Identity &after);
    void deleted(const Identity &before);

    // The rows there before the statement that are not there after it under the same identity:
    // deleted, or renumbered; their identities before. Only when `keepRemoved`.
    std::vector<Identity> removed() const;
    // The rows there after the statement that were not there before under the same identity:
    // inserted, or renumbered.
    std::int64_t addedCount() const;
    // Every row that the statement changed in any way, once: deleted, inserted, updated or
    // renumbered.
    std::int64_t changedCount() const { return m_deletedCount + static_cast<std::int64_t>(m_present.size()); }

private:
    void removedOriginal(const Identity &before);

    bool m_keepRemoved;
    // The rows changed so far that are there now, by their identity now: with the identity they
    // had before the statement, or none for a row that the statement inserted.
    std::map<Identity, std::optional<Identity>> m_present;
    // Rows there before the statement that it deleted.
    std::int64_t m_deletedCount = 0;
    std::vector<Identity> m_deleted;
};

} // namespace rowsifter::db
