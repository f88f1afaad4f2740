/*
 * Presents the rows of a RowSource together with local rows, those inserted or written in place,
 * as one sequence of positions. m_local holds the local rows in ascending position; the others are
 * read from the source in packets into m_cache, under source positions that do not count local
 * rows, and sourcePosition and positionOfSource convert between the two. m_sourceFrontier is how
 * far the source has been read, and m_reachedAll says that its end is known. The source can be
 * lent out and taken back; until then, calls that need it through ownSource are not allowed.
 * Changes made to the table elsewhere come in by key through rowGone, rowCome and rowChanged.
 */
#include "QueryCursor.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/Invariant.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace rowsifter::db {

// m_slow and m_cache are worked out from m_source, so it must be initialised before them, which
// the order of declaration decides. A limit of 0 means no limit; any other is raised to at least
// two packets: with packets of 100 rows, a maxRows of 50 becomes 200.
QueryCursor::QueryCursor(std::unique_ptr<RowSource> source, std::size_t packetSize, std::size_t maxRows)
    : m_source(std::move(source)), m_slow(m_source->slowToRead()), m_packetSize(packetSize),
      // Rows that cannot be read again are all kept.
      m_cache(!m_source->rereadable() || maxRows == 0 ? 0 : std::max(maxRows, 2 * packetSize))
{
}

// Once the end is known, the source's count may lie beyond the frontier, since reachAll can set
// the flag without reading the rows between. A source that has no count falls back on the
// frontier.
std::size_t QueryCursor::sourceReached() const
{
    if (m_reachedAll)
        return sourceTotal().value_or(m_sourceFrontier);
    return m_sourceFrontier;
}

std::size_t QueryCursor::reached() const
{
    return sourceReached() + m_local.size();
}

bool QueryCursor::canReachMore() const
{
    // While the source is lent, the flag saved by lend answers in its place.
    return !m_reachedAll && !(m_source ? m_source->detached() : m_lentDetached);
}

std::optional<std::size_t> QueryCursor::total() const
{
    if (const auto total = sourceTotal())
        return *total + m_local.size();
    return std::nullopt;
}

// The total given counts local rows too, and the source is told its own share: 105 with 5 local
// rows becomes 100. A source that knows its count, or cannot read its end directly, ignores the
// call.
void QueryCursor::setTotal(std::size_t total)
{
    if (!ownSource().readsEnd() || ownSource().total())
        return;
    ownSource().setTotal(total >= m_local.size() ? total - m_local.size() : 0);
}

RowSource &QueryCursor::ownSource()
{
    ROWSIFTER_INVARIANT(m_source != nullptr, "a lent source is read by its borrower only");
    return *m_source;
}

std::optional<std::size_t> QueryCursor::sourceTotal() const
{
    return m_source ? m_source->total() : m_lentTotal;
}

void QueryCursor::pinCurrent()
{
    // A local row is not in the cache and needs no pin. The position is converted anew each time,
    // because local rows coming or going before it change its source position.
    if (m_pinned && !localAt(*m_pinned) && *m_pinned < reached())
        m_cache.pin(sourcePosition(*m_pinned));
}

void QueryCursor::load(std::size_t sourceStart)
{
    pinCurrent();
    Packet packet;
    // The rows read stay, also those read before an engine error.
    const auto keep = [&] {
        // The size is taken before the rows are moved away. The maximum keeps the frontier where
        // it is when an earlier packet is read again.
        m_sourceFrontier = std::max(m_sourceFrontier, sourceStart + packet.rows.size());
        m_cache.store(sourceStart, std::move(packet.rows), std::move(packet.keys));
    };
    try {
        ownSource().read(sourceStart, m_packetSize, m_cache, packet);
    } catch (...) {
        keep();
        throw;
    }
    keep();
    if (const auto total = ownSource().total(); total && m_sourceFrontier >= *total)
        m_reachedAll = true;
}

// Reads whole packets, so more rows than asked for may come: 150 wanted with packets of 100 takes
// two loads and can return 200.
std::size_t QueryCursor::reachMore(std::size_t count)
{
    const std::size_t before = reached();
    std::size_t wanted = count;
    while (wanted > 0 && canReachMore()) {
        const std::size_t start = m_sourceFrontier;
        load(start);
        const std::size_t got = m_sourceFrontier - start;
        // A source without a count may give an empty packet while more still seems reachable;
        // stopping here keeps the loop from running forever.
        if (got == 0)
            break;
        wanted = got >= wanted ? 0 : wanted - got;
    }
    return reached() - before;
}

void QueryCursor::reachAll()
{
    // Where the count is known and the end can be read directly, nothing between is read.
    if (ownSource().readsEnd() && ownSource().total()) {
        m_reachedAll = true;
        return;
    }
    while (canReachMore()) {
        const std::size_t before = m_sourceFrontier;
        load(m_sourceFrontier);
        // An empty packet is how the end shows itself when the source has no count.
        if (m_sourceFrontier == before && !m_reachedAll)
            m_reachedAll = true;
    }
}

const QueryCursor::Local *QueryCursor::localAt(std::size_t position) const
{
    for (const Local &local : m_local) {
        if (local.position == position)
            return &local;
        // Positions ascend, so no later entry can match.
        if (local.position > position)
            break;
    }
    return nullptr;
}

QueryCursor::Local *QueryCursor::localAt(std::size_t position)
{
    // Shares the search with the const overload; the object is not const here, so the cast only
    // takes back what as_const added.
    return const_cast<Local *>(std::as_const(*this).localAt(position));
}

// With local rows at 2 and 5, position 6 has two of them before it and is source row 4. For a
// position that is itself local, the result is the source row that follows it.
std::size_t QueryCursor::sourcePosition(std::size_t position) const
{
    std::size_t before = 0;
    for (const Local &local : m_local) {
        if (local.position >= position)
            break;
        ++before;
    }
    return position - before;
}

// May read from the source, so it cannot be used for an uncached row while the source is lent;
// heldRow can. The reference points into m_local or the cache and should not be kept across calls
// that change them.
const Row &QueryCursor::row(std::size_t position)
{
    ROWSIFTER_INVARIANT(position < reached(), "a row is read only once reached");
    if (const Local *local = localAt(position))
        return local->values;
    const std::size_t source = sourcePosition(position);
    if (const Row *cached = m_cache.find(source))
        return *cached;
    // A packet around the row: aligned, so that scrolling back and forth reads the same packets.
    load(source - source % m_packetSize);
    if (const Row *cached = m_cache.find(source))
        return *cached;
    // The packet came back without the row: the source now yields fewer rows than were counted.
    throw DatabaseError(0, "the row is no longer in the result set");
}

const Row *QueryCursor::heldRow(std::size_t position)
{
    if (position >= reached())
        return nullptr;
    if (const Local *local = localAt(position))
        return &local->values;
    return m_cache.find(sourcePosition(position));
}

SourceLoan QueryCursor::lend(std::size_t sourceStart, std::size_t count, std::size_t kept)
{
    ROWSIFTER_INVARIANT(m_slow && m_source != nullptr, "only a source slow to read is lent, and once at a time");
    // Each loan is told apart from those before it, of this cursor or another.
    static std::atomic<std::uint64_t> loans{0};
    m_loanId = ++loans;
    // Saved before the source is moved out, so that total() and canReachMore() still answer during
    // the loan. From then on a null m_source marks it as lent.
    m_lentTotal = m_source->total();
    m_lentDetached = m_source->detached();
    return SourceLoan(std::move(m_source), m_loanId, sourceStart, count, kept, m_packetSize);
}

SourceLoan QueryCursor::lendAhead(std::size_t count)
{
    // Read to its end, the source keeps as many of the last rows as the cache holds well; the
    // others are read again when shown. Rows that cannot be read again are all kept.
    std::size_t kept = SourceLoan::kToEnd;
    // With a cache of 1000 rows and packets of 100, a loan to the end keeps the last 500 rows. A
    // loan for a limited count keeps all it reads.
    if (m_source && m_source->rereadable() && m_cache.maxRows() > 0)
        kept = std::max(m_cache.maxRows() / 2, m_packetSize);
    return lend(m_sourceFrontier, count, count == SourceLoan::kToEnd ? kept : SourceLoan::kToEnd);
}

SourceLoan QueryCursor::lendAround(std::size_t position)
{
    ROWSIFTER_INVARIANT(position < reached() && !localAt(position), "a row read again is a reached row of the source");
    const std::size_t sourceAt = sourcePosition(position);
    // Aligned, as row() reads it.
    return lend(sourceAt - sourceAt % m_packetSize, m_packetSize, SourceLoan::kToEnd);
}

void QueryCursor::takeBack(SourceLoan loan)
{
    ROWSIFTER_INVARIANT(lentAs(loan), "a loan comes back to the cursor that lent it");
    // The source returns first, because pinCurrent asks it for its total once the saved one is
    // cleared.
    m_source = std::move(loan.m_source);
    m_lentTotal.reset();
    pinCurrent();
    // Rows the loan read but did not keep come before its packets: a start of 200 with 300 passed
    // puts the first packet at 500.
    std::size_t at = loan.m_start + loan.m_passed;
    for (Packet &packet : loan.m_packets) {
        const std::size_t count = packet.rows.size();
        m_cache.store(at, std::move(packet.rows), std::move(packet.keys));
        at += count;
    }
    m_sourceFrontier = std::max(m_sourceFrontier, at);
    if (const auto total = m_source->total(); loan.m_ended || (total && m_sourceFrontier >= *total))
        m_reachedAll = true;
}

std::optional<std::int64_t> QueryCursor::keyAt(std::size_t position)
{
    if (const Local *local = localAt(position))
        return local->key;
    // Called for its effect: it brings the row, and its key if there is one, into the cache. A
    // local row without a key gives nullopt above.
    row(position);
    return m_cache.keyAt(sourcePosition(position));
}

// The local rows at or after the position move down by one before the new one goes in, which keeps
// the list ascending: 2 and 5 with an insert at 3 become 2, 3 and 6. Source positions are
// unaffected.
void QueryCursor::insertLocal(std::size_t position, Row values)
{
    auto at = std::find_if(m_local.begin(), m_local.end(), [&](const Local &local) { return local.position >= position; });
    for (auto later = at; later != m_local.end(); ++later)
        ++later->position;
    m_local.insert(at, Local{position, std::move(values), std::nullopt});
}

void QueryCursor::remove(std::size_t position)
{
    auto at = std::find_if(m_local.begin(), m_local.end(), [&](const Local &local) { return local.position >= position; });
    if (at != m_local.end() && at->position == position) {
        at = m_local.erase(at);
    } else {
        // Converted while the local positions are still the old ones. The cache and the source
        // must both drop the row, or their numbering would part.
        const std::size_t source = sourcePosition(position);
        m_cache.remove(source);
        ownSource().removed(source);
        // A row beyond the frontier, as after a reachAll that read nothing, was not counted in it.
        if (source < m_sourceFrontier)
            --m_sourceFrontier;
    }
    for (auto later = at; later != m_local.end(); ++later)
        --later->position;
}

void QueryCursor::makeLocal(std::size_t position, Row values, std::optional<std::int64_t> key)
{
    // Taking the source row out and putting an empty local row in its place cancel each other's
    // shifts, so the rows after it keep their positions.
    if (!localAt(position)) {
        remove(position);
        insertLocal(position, {});
    }
    Local *local = localAt(position);
    local->values = std::move(values);
    local->key = key;
}

void QueryCursor::replace(std::size_t position, Row values)
{
    if (Local *local = localAt(position)) {
        local->values = std::move(values);
        return;
    }
    // A source row that is not cached is left alone; its values come from the source when it is
    // next read.
    if (Row *cached = m_cache.findMutable(sourcePosition(position)))
        *cached = std::move(values);
}

// The reverse of sourcePosition. With local rows at 2 and 5, source row 4 is pushed to 5 by the
// first and to 6 by the second, so the growing position is compared, not the source position.
std::size_t QueryCursor::positionOfSource(std::size_t sourcePosition) const
{
    std::size_t position = sourcePosition;
    for (const Local &local : m_local) {
        if (local.position > position)
            break;
        ++position;
    }
    return position;
}

// Looks among held rows, so nullopt does not mean that the row is missing from the result.
std::optional<std::size_t> QueryCursor::positionOfKey(std::int64_t key) const
{
    for (const Local &local : m_local) {
        if (local.key == key)
            return local.position;
    }
    if (const auto source = m_cache.positionOfKey(key))
        return positionOfSource(*source);
    return std::nullopt;
}

bool QueryCursor::isReached(std::size_t sourcePosition) const
{
    return m_reachedAll || sourcePosition < m_sourceFrontier;
}

// Counts from the nearest cached row with a smaller key, which relies on ascending keys: if key 40
// is cached at 10 and one row lies between it and key 42, the position is 11 + 1 = 12. The cap
// bounds the count at the frontier, as a position there already tells the callers that the row is
// not reached.
std::size_t QueryCursor::sourcePositionOfKey(std::int64_t key)
{
    const auto before = m_cache.lastPositionWithKeyBelow(key);
    const std::size_t from = before ? *before + 1 : 0;
    const std::size_t reached = m_reachedAll ? std::numeric_limits<std::size_t>::max() : m_sourceFrontier;
    const std::size_t cap = reached > from ? reached - from : 0;
    return from + ownSource().rowsBetween(before ? m_cache.keyAt(*before) : std::nullopt, key, cap);
}

void QueryCursor::rowGone(std::int64_t key)
{
    if (const auto held = positionOfKey(key)) {
        remove(*held);
        return;
    }
    const std::size_t source = sourcePositionOfKey(key);
    // Past the frontier no position shown changes, so telling the source is enough.
    if (!isReached(source)) {
        ownSource().removed(source);
        return;
    }
    // Not held, but among the rows reached: the rows after it move up.
    remove(positionOfSource(source));
}

void QueryCursor::rowCome(std::int64_t key)
{
    // A key already held, such as that of a local row, must not appear twice, so its values are
    // read again instead.
    if (positionOfKey(key)) {
        rowChanged(key);
        return;
    }
    const std::size_t source = sourcePositionOfKey(key);
    ownSource().added();
    // The row will come with a later packet.
    if (!isReached(source))
        return;
    // Among local rows where it would come, it takes its place by key: a row written stays
    // where the user put it, and the new row goes before those with larger keys.
    std::size_t at = positionOfSource(source);
    for (const Local *local = at > 0 ? localAt(at - 1) : nullptr; local && local->key && *local->key > key;
         local = at > 0 ? localAt(at - 1) : nullptr)
        --at;
    // Just the place is made, moving later cached rows by one; the values are read when the row is
    // shown.
    m_cache.insertGap(source);
    if (!m_reachedAll)
        ++m_sourceFrontier;
    for (Local &local : m_local) {
        if (local.position >= at)
            ++local.position;
    }
}

void QueryCursor::rowChanged(std::int64_t key)
{
    // A row not held is read as the table has it whenever it is shown.
    const auto held = positionOfKey(key);
    if (!held)
        return;
    // No values means that the source no longer has a row with this key, so it leaves the result.
    if (std::optional<Row> values = ownSource().rowWithKey(key))
        replace(*held, std::move(*values));
    else
        remove(*held);
}

void QueryCursor::releaseStatement()
{
    // A source that can be read again can let go of its statement and continue later; for the
    // other kind the statement is the way to the remaining rows, so they are read first.
    if (ownSource().rereadable())
        ownSource().releaseStatement();
    else
        readAllAndDetach();
}

void QueryCursor::readAllAndDetach()
{
    if (ownSource().detached())
        return;
    reachAll();
    // Rows that cannot be read again are all held already; the others are gathered into a cache
    // that keeps every row.
    if (ownSource().rereadable()) {
        const std::size_t count = sourceReached();
        // A second cache without a limit is filled, since m_cache could drop earlier rows as later
        // ones load. It replaces m_cache once complete, so a failure leaves the old one in use.
        RowCache all(0);
        try {
            for (std::size_t start = 0; start < count; start += m_packetSize) {
                std::vector<Row> rows;
                std::vector<std::int64_t> keys;
                for (std::size_t source = start; source < std::min(count, start + m_packetSize); ++source) {
                    const Row *cached = m_cache.find(source);
                    if (!cached) {
                        load(source - source % m_packetSize);
                        cached = m_cache.find(source);
                    }
                    // Copied at once, because the next load may move or drop what the pointer
                    // refers to.
                    rows.push_back(*cached);
                    if (const auto key = m_cache.keyAt(source))
                        keys.push_back(*key);
                }
                all.store(start, std::move(rows), std::move(keys));
            }
        } catch (...) {
            // The source is detached on failure too, and the error goes on to the caller.
            ownSource().detach();
            throw;
        }
        m_cache = std::move(all);
    }
    // Comes last, as a detached source may give no more rows; CopiedRowSource::read then returns
    // at once.
    ownSource().detach();
}

} // namespace rowsifter::db
