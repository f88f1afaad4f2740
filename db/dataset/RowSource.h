#pragma once

#include "RowCache.h"
#include "db/engine/Statement.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

// Rows read from a source: the values, and, from a source that reads by key, each row's key.
struct Packet {
    std::vector<Row> rows;
    std::vector<std::int64_t> keys;
};

// Whether a row read is one that the result already shows elsewhere (a row that an edit wrote):
// such rows are passed over and take no position.
using HeldRow = std::function<bool(const Row &row, std::optional<std::int64_t> key)>;

// Where the rows of a result come from, by position. Positions count the rows that the source
// yields, held rows left out.
class RowSource {
public:
    virtual ~RowSource() = default;

    // Appends to `out` up to `count` rows from position `start` on; fewer only at the end. The
    // rows held in `cache` may serve as starting points. On an engine error the rows read so far
    // are in `out` and the error is thrown; the source then yields no further rows.
    virtual void read(std::size_t start, std::size_t count, const RowCache &cache, Packet &out) = 0;
    // The number of rows, once known.
    virtual std::optional<std::size_t> total() const = 0;
    // Whether rows already read can be read again; when not, every row read must be kept.
    virtual bool rereadable() const = 0;
    // Whether the last rows can be read directly, given their number (setTotal).
    virtual bool readsEnd() const { return false; }
    // Whether the next rows may be long in coming: each is what a statement's step finds, and
    // a filter or a join may step over many rows for it. Read elsewhere than the window then.
    virtual bool slowToRead() const { return false; }
    virtual void setTotal(std::size_t) {}
    // The row at `position` is no longer among the source's rows (deleted, or held).
    virtual void removed(std::size_t position) = 0;
    // Where the source reads by key (readsEnd): a row was added to the table, so the count grows.
    virtual void added() {}
    // Where the source reads by key: the row of that key as the table holds it now, nullopt when
    // there is none; and the rows that the source yields (held ones left out) with keys strictly
    // between `after` (from the first row when none) and `before`, counted up to `cap`. A source
    // that does not read by key has no keys to ask by.
    virtual std::optional<Row> rowWithKey(std::int64_t key);
    virtual std::size_t rowsBetween(std::optional<std::int64_t> after, std::int64_t before, std::size_t cap);
    // Lets go of the engine's statements; reading yields nothing more.
    virtual void detach() noexcept = 0;
    // Whether a statement of the engine stays open between reads, and letting go of it (the
    // next read runs it again from the start).
    virtual bool holdsStatement() const { return false; }
    virtual void releaseStatement() noexcept {}
    bool detached() const { return m_detached; }

    void setHeld(HeldRow held) { m_held = std::move(held); }

protected:
    bool held(const Row &row, std::optional<std::int64_t> key) const { return m_held && m_held(row, key); }
    bool m_detached = false;

private:
    HeldRow m_held;
};

// The rows of a statement as it steps. A row before the statement's position is read by running
// the statement again from the start (a read-only one only), so only the time of a jump grows
// with the distance, never the memory.
class StatementRowSource : public RowSource {
public:
    StatementRowSource(TFDConnection &connection, Statement statement);

    void read(std::size_t start, std::size_t count, const RowCache &cache, Packet &out) override;
    std::optional<std::size_t> total() const override { return m_total; }
    bool rereadable() const override { return m_readOnly; }
    bool slowToRead() const override { return true; }
    void removed(std::size_t position) override;
    void detach() noexcept override;
    bool holdsStatement() const override { return m_statement.has_value(); }
    void releaseStatement() noexcept override { m_statement.reset(); }

private:
    // The next row that is not held, or nullopt at the end.
    std::optional<Row> next();
    // After a failure: no rows come after those read.
    void end() noexcept;

    TFDConnection &m_connection;
    std::optional<Statement> m_statement;
    std::string m_sql;
    bool m_readOnly;
    std::size_t m_columns;
    std::size_t m_position = 0; // of the row the statement yields next
    std::optional<std::size_t> m_total;
};

// The rows of a table in the order of its row numbers, read by key ranges: a packet starts after
// (or ends before) the key of a row held nearby, or at either end of the table, and the rows in
// between are stepped over by key alone. No statement stays open between reads.
class KeysetRowSource : public RowSource {
public:
    // `table`: quoted and schema-qualified; `rowNumber`: the name that reads the row number.
    KeysetRowSource(TFDConnection &connection, std::string table, std::string rowNumber, std::size_t columns);

    void read(std::size_t start, std::size_t count, const RowCache &cache, Packet &out) override;
    std::optional<std::size_t> total() const override { return m_total; }
    bool rereadable() const override { return true; }
    bool readsEnd() const override { return true; }
    void setTotal(std::size_t total) override { m_total = total; }
    void removed(std::size_t) override;
    void added() override;
    std::optional<Row> rowWithKey(std::int64_t key) override;
    std::size_t rowsBetween(std::optional<std::int64_t> after, std::int64_t before, std::size_t cap) override;
    void detach() noexcept override { m_detached = true; }

private:
    // `columns` of the table's rows after the key `from` (from the first row when none) in
    // ascending key order, or before it (from the last row) in descending order.
    Statement inKeyOrder(const std::string &columns, std::optional<std::int64_t> from, bool forward);
    // Appends, in key order, up to `count` rows next to `from` that way, after stepping over
    // `skip` rows; the last key stepped over is where reading starts.
    void readFrom(std::optional<std::int64_t> from, bool forward, std::size_t skip, std::size_t count, Packet &out);
    std::optional<std::int64_t> stepOver(std::optional<std::int64_t> from, bool forward, std::size_t skip);

    TFDConnection &m_connection;
    std::string m_table;
    std::string m_rowNumber;
    std::size_t m_columns;
    std::optional<std::size_t> m_total;
};

// A source that reads `SELECT * FROM "T"` (or `main."T"`, a schema's table) by key ranges, when
// that yields exactly the rows of the statement in its order: a table with row numbers that the
// engine's plan scans in their order (not through a covering index, a view or a virtual table).
// Null otherwise.
std::unique_ptr<RowSource> keysetSourceFor(TFDConnection &connection, const std::string &statement, std::size_t columns);

} // namespace rowsifter::db
