#include "WrittenRows.h"

#include "RowChange.h"

#include <algorithm>
#include <utility>

namespace rowsifter::db {

void WrittenRows::forget()
{
    m_heldKeys.clear();
    m_identityColumns.clear();
    m_heldIdentities.clear();
}

bool WrittenRows::held(const Row &row, std::optional<std::int64_t> key) const
{
    if (key)
        return m_heldKeys.count(*key) > 0;
    if (row.empty())
        return false;
    return std::any_of(m_heldIdentities.begin(), m_heldIdentities.end(), [&](const Row &identity) {
        for (std::size_t i = 0; i < m_identityColumns.size(); ++i) {
            if (!(row[m_identityColumns[i]] == identity[i]))
                return false;
        }
        return true;
    });
}

void WrittenRows::place(TFDConnection &connection, const EditTarget &target, ResultSet &result,
                        std::size_t position, Row values, std::optional<std::int64_t> key)
{
    QueryCursor &cursor = result.cursor();
    if (result.readsByKey()) {
        if (key)
            m_heldKeys.insert(*key);
        cursor.makeLocal(position, std::move(values), key);
        return;
    }
    bool told = false; // whether the row can be told apart from every other row of the table
    try {
        if (m_identityColumns.empty())
            m_identityColumns = target.findingColumns();
        told = !m_identityColumns.empty() && (target.hasKey() || countRowsLike(connection, target, values) == 1);
    } catch (const DatabaseError &) {
        // The change is written; failing to tell its row apart must not undo that. The row then
        // stays among the statement's rows, and a refresh shows it where the statement has it.
    }
    if (!told) {
        cursor.replace(position, std::move(values));
        return;
    }
    Row identity;
    identity.reserve(m_identityColumns.size());
    for (const std::size_t column : m_identityColumns)
        identity.push_back(values[column]);
    m_heldIdentities.push_back(std::move(identity));
    cursor.makeLocal(position, std::move(values), std::nullopt);
}

WrittenRows::Followed WrittenRows::follow(ResultSet &result, std::size_t current, const TriggeredRows &others)
{
    Followed followed{current, 0, 0, false};
    if (others.empty())
        return followed;
    // A result read by statement cannot place a row of the table among its rows: the user is
    // told, and a refresh reads them.
    if (!result.readsByKey()) {
        followed.unfollowed = others.rows;
        return followed;
    }
    QueryCursor &cursor = result.cursor();
    enum class Fate { Gone, Come, Changed };
    std::vector<std::pair<std::int64_t, Fate>> rows;
    for (const std::int64_t key : others.gone)
        rows.emplace_back(key, Fate::Gone);
    for (const std::int64_t key : others.come)
        rows.emplace_back(key, Fate::Come);
    for (const std::int64_t key : others.changed)
        rows.emplace_back(key, Fate::Changed);
    // In key order: where a row stands is counted from the rows before it, which must be those
    // that the table holds now.
    std::sort(rows.begin(), rows.end());

    followed.rowsMoved = true;
    std::optional<std::int64_t> currentKey;
    std::size_t done = 0;
    try {
        // The current row is found again by its key, wherever the rows before it went.
        if (result.fetchedCount() > 0)
            currentKey = cursor.keyAt(current);
        for (const auto &[key, fate] : rows) {
            if (fate == Fate::Gone) {
                m_heldKeys.erase(key);
                cursor.rowGone(key);
                --followed.countChange;
            } else if (fate == Fate::Come) {
                cursor.rowCome(key);
                ++followed.countChange;
            } else {
                cursor.rowChanged(key);
            }
            ++done;
        }
    } catch (const DatabaseError &) {
        // The write is done; the rows not read again are the user's to refresh.
    }
    const std::size_t count = result.fetchedCount();
    if (const auto found = currentKey ? cursor.positionOfKey(*currentKey) : std::nullopt)
        followed.current = *found;
    else if (current >= count)
        followed.current = count == 0 ? 0 : count - 1;
    followed.unfollowed = rows.size() - done;
    return followed;
}

} // namespace rowsifter::db
