/*
 * Follows each changed row by moving its entry from the identity before a change to the one after,
 * while the original identity travels along as the value. The queries at the end compare the two.
 */
#include "RowFates.h"

namespace rowsifter::db {

void RowFates::removedOriginal(const Identity &before)
{
    ++m_deletedCount;
    if (m_keepRemoved)
        m_deleted.push_back(before);
}

void RowFates::inserted(const Identity &now)
{
    m_present[now] = std::nullopt;
}

void RowFates::updated(const Identity &before, const Identity &after)
{
    // A row met for the first time is its own original. Renumbered from 1 to 2 and then from 2 to
    // 3, it ends as the single entry 3 with original 1.
    std::optional<Identity> original = before;
    if (const auto changed = m_present.find(before); changed != m_present.end()) {
        original = std::move(changed->second);
        m_present.erase(changed);
    }
    m_present[after] = std::move(original);
}

void RowFates::deleted(const Identity &before)
{
    const auto changed = m_present.find(before);
    if (changed == m_present.end()) {
        removedOriginal(before);
        return;
    }
    // A row the statement inserted and deleted again was never there.
    if (changed->second)
        removedOriginal(*changed->second);
    m_present.erase(changed);
}

std::vector<RowFates::Identity> RowFates::removed() const
{
    std::vector<Identity> gone = m_deleted;
    // An original equal to the present key means a row updated in place, which is not gone.
    for (const auto &[now, original] : m_present) {
        if (original && *original != now)
            gone.push_back(*original);
    }
    return gone;
}

std::int64_t RowFates::addedCount() const
{
    std::int64_t count = 0;
    for (const auto &[now, original] : m_present)
        count += !original || *original != now ? 1 : 0;
    return count;
}

} // namespace rowsifter::db
