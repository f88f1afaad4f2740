#pragma once

#include "RowCache.h"
#include "RowSource.h"
#include "SourceLoan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace rowsifter::db {

// The rows of an open result as the grid sees them, by position: the source's rows, read in
// packets into a bounded cache and read again when a dropped packet is needed, with the rows
// that edits placed among them (local rows: a new row, or a row written through the grid, shown
// where the user put it and left out of the source).
//
// Reached rows are those up to the furthest packet read, or all rows once their number is known.
// Not thread-safe; a source slow to read can be lent to another thread meanwhile (lendAhead).
class QueryCursor {
public:
    // `maxRows`: the cache's bound; 0 keeps every row.
    QueryCursor(std::unique_ptr<RowSource> source, std::size_t packetSize, std::size_t maxRows);

    // Rows that may be shown now, and whether reading can reach further ones.
    std::size_t reached() const;
    bool canReachMore() const;
    // Reads the next packet past the reached rows; returns how many rows came. On an engine
    // error the rows read first stay reached, and the error is thrown.
    std::size_t reachMore(std::size_t count);
    // Reaches every row: by the known count (setTotal) where the source reads its end directly,
    // else by reading through.
    void reachAll();
    // The total number of rows, local rows included, when a count gave it.
    void setTotal(std::size_t total);
    std::optional<std::size_t> total() const;

    // The row at a reached position, read from the source when the cache has dropped it.
    const Row &row(std::size_t position);
    // The row at a reached position when it is held (a local row, or one in the cache), else
    // null; reads nothing.
    const Row *heldRow(std::size_t position);

    // Where the next rows may be long in coming (RowSource::slowToRead), the source can be lent
    // to another thread to read them there: the rows after those reached, at least `count` or
    // all (SourceLoan::kToEnd), of which only the last ones are kept when the source can read
    // the others again; or the packet of a reached row that is not held. Until takeBack the
    // cursor reads nothing (heldRow, not row) and must not be changed.
    bool readsSlowly() const { return m_slow; }
    bool lent() const { return !m_source; }
    SourceLoan lendAhead(std::size_t count);
    SourceLoan lendAround(std::size_t position);
    // Whether the loan is of this cursor's source, lent now.
    bool lentAs(const SourceLoan &loan) const { return lent() && loan.m_id == m_loanId; }
    // The source comes back, and the rows read with it are reached and held.
    void takeBack(SourceLoan loan);
    // Keeps the packet of this row from being dropped (the current row).
    void pin(std::size_t position) { m_pinned = position; }
    // The row's key (row number), when the source reads by key: a source row's, or the one a
    // local row was given.
    std::optional<std::int64_t> keyAt(std::size_t position);

    // Edits. A local row is shown at its position; the rows after it move down by one.
    void insertLocal(std::size_t position, Row values);
    // The row goes from the result; the rows after it move up. A source row leaves the source.
    void remove(std::size_t position);
    // The row becomes a local row with these values (and its row number, when the source reads
    // by key), leaving the source.
    void makeLocal(std::size_t position, Row values, std::optional<std::int64_t> key);
    // New values for the row where it stands.
    void replace(std::size_t position, Row values);

    // Where the source reads by key, the rows that a write changed besides the row it wrote (a
    // trigger's work), by key: a row gone leaves the rows, and one come takes its place among
    // them, to be read when it is shown; the rows after either move up or down, reached or
    // not, so every position keeps its row. A row changed where it stands is read again where
    // it is held. Throws DatabaseError when the table cannot be read; the rows dealt with
    // before stay dealt with.
    void rowGone(std::int64_t key);
    void rowCome(std::int64_t key);
    void rowChanged(std::int64_t key);
    // Where the source reads by key: the position of the row with that key, when it is held
    // (a local row, or a source row in the cache).
    std::optional<std::size_t> positionOfKey(std::int64_t key) const;

    // Whether the engine's statement stays open between reads; letting go of it, keeping the
    // rows reachable (a changing statement's rest is read and kept first).
    bool holdsStatement() const { return m_source && m_source->holdsStatement(); }
    void releaseStatement();
    // Reads what is left and keeps it all, then lets go of the engine.
    void readAllAndDetach();
    void setHeld(HeldRow held) { ownSource().setHeld(std::move(held)); }
    std::size_t heldRows() const { return m_cache.heldRows() + m_local.size(); }
    std::size_t localRows() const { return m_local.size(); }

private:
    struct Local {
        std::size_t position;
        Row values;
        std::optional<std::int64_t> key; // the row number of a row written to a table read by key
    };
    // The source position of a position that is no local row, and the other way round.
    std::size_t sourcePosition(std::size_t position) const;
    std::size_t positionOfSource(std::size_t sourcePosition) const;
    // The source position that the row of `key`, not held, has (or would have) among the
    // source's rows, counted from the nearest row held before it; counting stops at the rows
    // reached, so a row beyond them gives a position there or further.
    std::size_t sourcePositionOfKey(std::int64_t key);
    // Whether a source position lies among the rows reached.
    bool isReached(std::size_t sourcePosition) const;
    const Local *localAt(std::size_t position) const;
    Local *localAt(std::size_t position);
    std::size_t sourceReached() const;
    void load(std::size_t sourceStart);
    // The current row's packet stays while others are stored.
    void pinCurrent();
    RowSource &ownSource();
    std::optional<std::size_t> sourceTotal() const;
    SourceLoan lend(std::size_t sourceStart, std::size_t count, std::size_t kept);

    std::unique_ptr<RowSource> m_source; // null while lent
    bool m_slow;
    // While the source is lent: the number of its rows, and whether it was detached, as they were.
    std::optional<std::size_t> m_lentTotal;
    bool m_lentDetached = false;
    std::uint64_t m_loanId = 0;
    std::size_t m_packetSize;
    RowCache m_cache;
    std::vector<Local> m_local; // by position
    std::size_t m_sourceFrontier = 0; // source rows reached by reading forward
    bool m_reachedAll = false;        // every row may be shown: the end was read, or Last
    std::optional<std::size_t> m_pinned;
};

} // namespace rowsifter::db
