#pragma once

#include "RowSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

// The rows of a statement that reads every row before it yields its first (it sorts, groups or
// forms a compound), copied once, in the statement's order, into a temporary table of the
// connection, and read from there by row number: any packet, the last one included, is one
// lookup, where stepping the statement again would sort every row again. The copy is the
// result's rows as they were read; rows written through the grid are placed by the cursor.
//
// The copy is made by copyRows, on the thread that opens the result (a worker, for the window);
// the source holds no engine statement between reads. The temporary table outlives the source
// until the next copy on the connection drops it, or the connection closes: dropping a large
// table takes a while, which the thread that closes a result (the window's) must not wait for.
class CopiedRowSource : public RowSource {
public:
    // Takes over `table`, whose rows are numbered by their position plus one (copyRows).
    CopiedRowSource(TFDConnection &connection, std::string table, std::size_t columns);
    ~CopiedRowSource() override;
    CopiedRowSource(const CopiedRowSource &) = delete;
    CopiedRowSource &operator=(const CopiedRowSource &) = delete;

    void read(std::size_t start, std::size_t count, const RowCache &cache, Packet &out) override;
    std::optional<std::size_t> total() const override { return m_total; }
    bool rereadable() const override { return true; }
    bool readsEnd() const override { return true; }
    void removed(std::size_t position) override;
    void detach() noexcept override { m_detached = true; }

private:
    friend std::unique_ptr<RowSource> copyRows(TFDConnection &connection, const Statement &statement);
    // The row number in the copy of a source position, the removed rows passed over.
    std::int64_t rowNumberOf(std::size_t position) const;

    TFDConnection &m_connection;
    std::string m_table;
    std::size_t m_columns;
    std::size_t m_total = 0;
    std::vector<std::int64_t> m_removed; // row numbers of the copy no longer in the result, ascending
};

// Copies the rows of `statement` (prepared, not stepped; it is not stepped either: its text runs
// once more, as the copy's INSERT) in its order into a new temporary table, inside the
// connection's transaction when one is active, and returns their source. Null, with nothing
// copied, when the text cannot stand after INSERT INTO (it is then read as it steps). Throws
// DatabaseError when the copy fails (an interrupt included): its rows are rolled back.
std::unique_ptr<RowSource> copyRows(TFDConnection &connection, const Statement &statement);

// Whether the engine's plan for `statement` reads every row before it yields the first: a
// temporary b-tree for its ORDER BY, GROUP BY, DISTINCT or a compound operator. Throws
// DatabaseError when the plan cannot be read.
bool readsAllBeforeFirstRow(TFDConnection &connection, const std::string &statement);

} // namespace rowsifter::db
