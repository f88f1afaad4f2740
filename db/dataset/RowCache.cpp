/*
 * Holds rows in runs that never overlap and are never empty, mapped by the position of their first
 * row. Storing clears the range it covers, adds the new run and then evicts whole old ones.
 * Handing out a row stamps its run from a shared clock, and those stamps decide which run is
 * evicted first. Taking out or opening up a position renumbers the later runs and the pin
 * together, so both stay in step with the result.
 */
#include "RowCache.h"

#include <algorithm>
#include <iterator>

namespace rowsifter::db {

namespace {

// The run of `runs` that holds `position`, or runs.end(); for const and mutable runs alike.
template <typename RunMap>
auto holding(RunMap &runs, std::size_t position) -> decltype(runs.end())
{
    // As runs never overlap, only the last one starting at or before the position can hold it; the
    // length check then rules out a gap behind that run.
    auto run = runs.upper_bound(position);
    if (run == runs.begin())
        return runs.end();
    --run;
    return position < run->first + run->second.rows.size() ? run : runs.end();
}

} // namespace

RowCache::Runs::iterator RowCache::runHolding(std::size_t position)
{
    return holding(m_runs, position);
}

RowCache::Runs::const_iterator RowCache::runHolding(std::size_t position) const
{
    return holding(m_runs, position);
}

const Row *RowCache::find(std::size_t position)
{
    return findMutable(position);
}

Row *RowCache::findMutable(std::size_t position)
{
    const auto run = runHolding(position);
    if (run == m_runs.end())
        return nullptr;
    // The pointer returned leads into the run's own vector, so a later store that evicts or cuts
    // this run leaves it dangling.
    run->second.lastUse = ++m_clock;
    return &run->second.rows[position - run->first];
}

std::optional<std::int64_t> RowCache::keyAt(std::size_t position) const
{
    // Unlike find, this leaves the run's last use alone, so asking for keys does not keep a run
    // from eviction.
    const auto run = runHolding(position);
    if (run == m_runs.end() || run->second.keys.empty())
        return std::nullopt;
    return run->second.keys[position - run->first];
}

void RowCache::dropFrom(std::size_t start, std::size_t end)
{
    // Runs overlapping [start, end) give up the rows in it; what is left of them stays.
    for (auto run = m_runs.begin(); run != m_runs.end();) {
        const std::size_t first = run->first;
        const std::size_t last = first + run->second.rows.size();
        if (last <= start || first >= end) {
            ++run;
            continue;
        }
        Run taken = std::move(run->second);
        // Erased before its parts go back in: the front part has the same start, and emplace would
        // not replace an entry still there. The parts land before the iterator returned, so the
        // loop does not meet them again.
        run = m_runs.erase(run);
        m_heldRows -= taken.rows.size();
        const auto keep = [&](std::size_t from, std::size_t to) {
            if (from >= to)
                return;
            Run part;
            part.lastUse = taken.lastUse;
            part.rows.assign(std::make_move_iterator(taken.rows.begin() + static_cast<std::ptrdiff_t>(from - first)),
                             std::make_move_iterator(taken.rows.begin() + static_cast<std::ptrdiff_t>(to - first)));
            if (!taken.keys.empty())
                part.keys.assign(taken.keys.begin() + static_cast<std::ptrdiff_t>(from - first),
                                 taken.keys.begin() + static_cast<std::ptrdiff_t>(to - first));
            m_heldRows += part.rows.size();
            m_runs.emplace(from, std::move(part));
        };
        // Either part may be empty and is then skipped. Dropping 3 to 6 from a run of 0 to 9 keeps
        // 0 to 2 and 7 to 9, as `end` is exclusive (7 here).
        keep(first, std::min(start, last));
        keep(std::max(end, first), last);
    }
}

void RowCache::store(std::size_t start, std::vector<Row> rows, std::vector<std::int64_t> keys)
{
    if (rows.empty())
        return;
    // Taken now, since the vector is moved from below.
    const std::size_t count = rows.size();
    dropFrom(start, start + count);
    Run run;
    run.rows = std::move(rows);
    run.keys = std::move(keys);
    run.lastUse = ++m_clock;
    m_heldRows += count;
    m_runs.emplace(start, std::move(run));
    // The new run is exempt from eviction, so its rows are held on return even when it alone
    // exceeds the bound.
    keepBound(start);
}

void RowCache::keepBound(std::size_t keep)
{
    if (m_maxRows == 0)
        return;
    // Whole runs go, so the count can fall well below the bound: with a bound of 100 and runs of
    // 40, the third store makes 120 and evicts one run, leaving 80.
    while (m_heldRows > m_maxRows && m_runs.size() > 1) {
        auto oldest = m_runs.end();
        for (auto run = m_runs.begin(); run != m_runs.end(); ++run) {
            const std::size_t end = run->first + run->second.rows.size();
            const bool pinned = m_pinned && *m_pinned >= run->first && *m_pinned < end;
            if (run->first == keep || pinned)
                continue;
            if (oldest == m_runs.end() || run->second.lastUse < oldest->second.lastUse)
                oldest = run;
        }
        // Only the new run and the pinned one are left, and the bound stays exceeded.
        if (oldest == m_runs.end())
            return;
        m_heldRows -= oldest->second.rows.size();
        m_runs.erase(oldest);
    }
}

void RowCache::remove(std::size_t position)
{
    Runs moved;
    for (auto &[first, run] : m_runs) {
        const std::size_t end = first + run.rows.size();
        if (position >= first && position < end) {
            run.rows.erase(run.rows.begin() + static_cast<std::ptrdiff_t>(position - first));
            if (!run.keys.empty())
                run.keys.erase(run.keys.begin() + static_cast<std::ptrdiff_t>(position - first));
            --m_heldRows;
        }
        if (run.rows.empty())
            continue;
        // A run that starts at the removed position keeps its start, because its second row moves
        // up into that place. Map keys cannot be changed in place, hence the new map.
        moved.emplace(first > position ? first - 1 : first, std::move(run));
    }
    m_runs = std::move(moved);
    if (m_pinned && *m_pinned > position)
        --*m_pinned;
}

void RowCache::insertGap(std::size_t position)
{
    // A run that holds the position is cut there; its second part moves down with the others.
    if (const auto run = runHolding(position); run != m_runs.end() && run->first < position) {
        // With a run of 10 to 19 and a gap at 14, rows 10 to 13 stay and the other six are put at
        // 14, then shifted to 15 to 20 below. A run starting exactly at the gap needs no cut, only
        // the shift.
        Run taken = std::move(run->second);
        const std::size_t first = run->first;
        m_runs.erase(run);
        const auto split = static_cast<std::ptrdiff_t>(position - first);
        Run later;
        later.lastUse = taken.lastUse;
        later.rows.assign(std::make_move_iterator(taken.rows.begin() + split), std::make_move_iterator(taken.rows.end()));
        taken.rows.erase(taken.rows.begin() + split, taken.rows.end());
        if (!taken.keys.empty()) {
            later.keys.assign(taken.keys.begin() + split, taken.keys.end());
            taken.keys.erase(taken.keys.begin() + split, taken.keys.end());
        }
        m_runs.emplace(first, std::move(taken));
        m_runs.emplace(position, std::move(later));
    }
    Runs moved;
    for (auto &[first, run] : m_runs)
        moved.emplace(first >= position ? first + 1 : first, std::move(run));
    m_runs = std::move(moved);
    if (m_pinned && *m_pinned >= position)
        ++*m_pinned;
}

std::optional<std::size_t> RowCache::positionOfKey(std::int64_t key) const
{
    for (const auto &[first, run] : m_runs) {
        // A run without keys gives end() at once and is passed over.
        const auto at = std::lower_bound(run.keys.begin(), run.keys.end(), key);
        if (at != run.keys.end() && *at == key)
            return first + static_cast<std::size_t>(at - run.keys.begin());
    }
    return std::nullopt;
}

std::optional<std::size_t> RowCache::lastPositionWithKeyBelow(std::int64_t key) const
{
    std::optional<std::size_t> last;
    for (const auto &[first, run] : m_runs) {
        const auto below = std::lower_bound(run.keys.begin(), run.keys.end(), key) - run.keys.begin();
        // Runs come in ascending position, so the last match wins. For keys 10, 20, 30 from
        // position 5 and a key of 25, two are smaller, which gives position 6.
        if (below > 0)
            last = first + static_cast<std::size_t>(below) - 1;
    }
    return last;
}

std::optional<std::size_t> RowCache::lastHeldBefore(std::size_t position) const
{
    // Position 0 finds no earlier run and returns here, so the subtraction below cannot wrap.
    auto run = m_runs.lower_bound(position);
    if (run == m_runs.begin())
        return std::nullopt;
    --run;
    return std::min(position - 1, run->first + run->second.rows.size() - 1);
}

std::optional<std::size_t> RowCache::firstHeldAfter(std::size_t position) const
{
    if (runHolding(position + 1) != m_runs.end())
        return position + 1;
    // With the next position not held, no run reaches past this one, so the nearest row is the
    // start of a later run.
    const auto run = m_runs.upper_bound(position);
    if (run == m_runs.end())
        return std::nullopt;
    return run->first;
}

void RowCache::clear()
{
    // The rows are freed when `none` goes out of scope. The pin is forgotten too and must be set
    // again.
    Runs none;
    m_runs.swap(none);
    m_heldRows = 0;
    m_pinned.reset();
}

} // namespace rowsifter::db
