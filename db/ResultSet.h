#pragma once

#include "FieldKind.h"
#include "Statement.h"
#include "Value.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

// What the engine says about one result column.
struct ColumnInfo {
    std::string name;
    std::string declaredType; // "" for an expression
    std::string originTable;  // "" when the column does not come straight from a table column
    std::string originColumn;
    std::string originDatabase;
    // From the declared type; for a column without one, from its value in the first row, so
    // it is final once the first row has been fetched (or the set turned out empty).
    FieldKind kind;
};

using Row = std::vector<Value>;

// The rows of one statement: those fetched so far, and the statement that yields the rest.
// Rows are fetched only when asked for; once fetched they stay, so a grid can go back to them.
// Not thread-safe: the owner makes sure one thread at a time uses it.
class ResultSet {
public:
    // Takes a prepared statement that yields columns and has not been stepped yet.
    explicit ResultSet(Statement statement);

    const std::vector<ColumnInfo> &columns() const { return m_columns; }
    // The rows held: every row fetched, unless some were let go (discardHeldRows).
    const std::vector<Row> &rows() const { return m_rows; }
    // The number, counted from 0, of the first row held.
    std::size_t firstHeldRow() const { return m_discarded; }
    // Every row fetched so far, held or let go.
    std::size_t fetchedCount() const { return m_discarded + m_rows.size(); }
    // Lets go of the rows held, for reading a large result straight through in bounded memory.
    void discardHeldRows();

    // True while the statement may yield further rows.
    bool canFetchMore() const { return m_statement.has_value(); }

    // Rows for which `skip` is true are passed over as they are fetched, and not counted.
    void skipWhenFetched(std::function<bool(const Row &)> skip) { m_skip = std::move(skip); }

    // Fetches up to `count` further rows; returns how many came. Throws on an engine error,
    // after which the set keeps the rows it has and fetches no more.
    std::size_t fetchMore(std::size_t count);
    std::size_t fetchAll();

    // The statement's own text, for running it again or counting it.
    const std::string &sql() const { return m_sql; }
    // True when running the statement again cannot change the database.
    bool readOnly() const { return m_readOnly; }

    // Lets go of the engine's statement, keeping the rows fetched so far.
    void detach() noexcept { m_statement.reset(); }

    // Edits through the grid change the rows held here.
    std::vector<Row> &mutableRows() { return m_rows; }

private:
    void assignFieldKinds(const Row *firstRow);

    std::optional<Statement> m_statement;
    std::vector<ColumnInfo> m_columns;
    std::vector<Row> m_rows;
    std::size_t m_discarded = 0;
    std::function<bool(const Row &)> m_skip;
    std::string m_sql;
    bool m_readOnly;
};

} // namespace rowsifter::db
