#pragma once

#include "EditTarget.h"
#include "ResultSet.h"
#include "TriggeredRows.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

// The rows that the edits of one result set wrote, and the rows of its update table that the
// writes' triggers changed besides: a row written stays where the user put it, and later packets
// pass over it (held); the rows a trigger changed are read again, or leave, where the rows are
// read by key, and are counted for the user to refresh elsewhere. TFDQuery keeps one for its
// result set; the query keeps the current row and tells its observers.
class WrittenRows {
public:
    // A new result set, or the rows read again: nothing is held.
    void forget();
    // How many rows are held: the table has them, and they are shown where the user put them.
    std::size_t heldCount() const { return m_heldKeys.size() + m_heldIdentities.size(); }
    // Whether a row that a source yields is one held (RowSource::setHeld).
    bool held(const Row &row, std::optional<std::int64_t> key) const;

    // The row at `position` was just written, as `values` (and its row number `key`, where the
    // rows are read by key): it stays there. Where the rows are read by statement, it is held by
    // the values that tell it apart from every other row of the table, when they do; else it is
    // only given its new values, and a refresh shows it where the statement has it.
    void place(TFDConnection &connection, const EditTarget &target, ResultSet &result, std::size_t position,
               Row values, std::optional<std::int64_t> key);

    // What following a write's triggers did: where the current row stands now, how the count of
    // rows changed, and how many rows the user must refresh to see as they are.
    struct Followed {
        std::size_t current = 0;
        std::int64_t countChange = 0;
        std::size_t unfollowed = 0;
        bool rowsMoved = false; // the result's rows were read again or left: the grid resets
    };
    // Follows the rows of the update table that the triggers of a write changed, the current row
    // being at `current`. Where the rows are read by statement, they are all for the user to
    // refresh. A failure to read a row again stops the following: the rest are the user's.
    Followed follow(ResultSet &result, std::size_t current, const TriggeredRows &others);

private:
    std::set<std::int64_t> m_heldKeys;         // where the rows are read by key
    std::vector<std::size_t> m_identityColumns; // elsewhere: what tells rows apart
    std::vector<Row> m_heldIdentities;
};

} // namespace rowsifter::db
