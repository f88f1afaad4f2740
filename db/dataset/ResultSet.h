#pragma once

#include "db/catalogue/FieldKind.h"
#include "QueryCursor.h"
#include "db/engine/Statement.h"
#include "db/engine/Value.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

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

// The columns of one statement and its rows, read only when asked for, through a cursor whose
// cache holds a bounded number of them (all of them for a statement that changes the database,
// which is never run twice). Not thread-safe: the owner makes sure one thread at a time uses it.
class ResultSet {
public:
    // Takes a prepared statement that yields columns and has not been stepped yet. Its rows are
    // read by key ranges when the statement is a plain SELECT * of a table that allows it
    // (keysetSourceFor); copied once into a temporary table when the statement reads every row
    // before its first (a sort: CopiedRowSource), which makes the constructor as long as that
    // read; else by stepping it. `maxRows` bounds the rows held (0: no bound).
    // `straightThrough`: the rows are read once, in order, and never again (the command-line
    // tool): nothing is copied.
    ResultSet(TFDConnection &connection, Statement statement, std::size_t packetSize, std::size_t maxRows,
              bool straightThrough = false);

    const std::vector<ColumnInfo> &columns() const { return m_columns; }

    // The rows reached so far (all of them once their number is known), and whether reading
    // can reach further ones.
    std::size_t fetchedCount() const { return m_cursor.reached(); }
    bool canFetchMore() const { return m_cursor.canReachMore(); }
    // Reaches up to `count` further rows; returns how many came. Throws on an engine error,
    // after which the set keeps the rows it has and reaches no more.
    std::size_t fetchMore(std::size_t count);
    // Reaches every row, by the known count where the rows are read by key.
    std::size_t fetchAll();
    // A reached row; reading it again from the database when the cache has let it go.
    const Row &row(std::size_t position) { return m_cursor.row(position); }

    QueryCursor &cursor() { return m_cursor; }
    // Rows held in memory now, of those read.
    std::size_t heldRows() const { return m_cursor.heldRows(); }
    bool readsByKey() const { return m_readsByKey; }

    // The statement's own text, for running it again or counting it.
    const std::string &sql() const { return m_sql; }
    // True when running the statement again cannot change the database.
    bool readOnly() const { return m_readOnly; }

    // Reads every remaining row and lets go of the engine's statement, keeping the rows.
    void detach() { m_cursor.readAllAndDetach(); }

private:
    void assignFieldKinds(const Row *firstRow);
    // Once the first row is there, the kinds of columns without a declared type come from it.
    void settleFieldKinds();

    std::vector<ColumnInfo> m_columns;
    std::string m_sql;
    bool m_readOnly;
    bool m_readsByKey = false;
    bool m_kindsFinal = false;
    QueryCursor m_cursor;
};

} // namespace rowsifter::db
