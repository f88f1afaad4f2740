#include "CopiedRowSource.h"

#include "TFDConnection.h"

#include "db/engine/DatabaseError.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace rowsifter::db {

namespace {

// Each copy has a table of its own: a result being replaced and the one replacing it both live
// for a moment, on whichever thread opened them.
std::string nextTableName()
{
    static std::atomic<std::uint64_t> counter{0};
    return "temp.rowsifter_copied_rows_" + std::to_string(++counter);
}

} // namespace

bool readsAllBeforeFirstRow(TFDConnection &connection, const std::string &statement)
{
    Statement plan(connection, "EXPLAIN QUERY PLAN " + statement);
    while (plan.step()) {
        if (toText(plan.column(3)).find("TEMP B-TREE") != std::string::npos)
            return true;
    }
    return false;
}

std::unique_ptr<RowSource> copyRows(TFDConnection &connection, const Statement &statement)
{
    // The tables of results closed since the last copy go first, here on the copying thread.
    for (const std::string &left : connection.TakeCopiesLeftBehind())
        connection.ExecSQL("DROP TABLE IF EXISTS " + left);
    // Columns without a type: every value keeps its storage class, as the statement yields it.
    const auto columns = static_cast<std::size_t>(statement.columnCount());
    std::string names;
    for (std::size_t i = 1; i <= columns; ++i)
        names += (i > 1 ? ", c" : "c") + std::to_string(i);
    const std::string table = nextTableName();
    connection.ExecSQL("CREATE TABLE " + table + "(" + names + ")");
    // From here on the table is the source's, left behind for the next copy when it goes.
    auto source = std::make_unique<CopiedRowSource>(connection, table, columns);
    std::optional<Statement> insert;
    try {
        // One statement: the engine sorts once, and inserts the rows in the statement's order,
        // numbered from 1 in a table this new.
        insert.emplace(connection, "INSERT INTO " + table + " " + statement.sql());
    } catch (const DatabaseError &) {
        return nullptr;
    }
    insert->run();
    const Value last = connection.ExecSQLScalar("SELECT max(rowid) FROM " + table);
    if (const auto *rows = std::get_if<std::int64_t>(&last))
        source->m_total = static_cast<std::size_t>(*rows);
    return source;
}

CopiedRowSource::CopiedRowSource(TFDConnection &connection, std::string table, std::size_t columns)
    : m_connection(connection), m_table(std::move(table)), m_columns(columns)
{
}

CopiedRowSource::~CopiedRowSource()
{
    try {
        m_connection.LeaveCopyBehind(m_table);
    } catch (...) {
        // Out of memory: the table goes when the connection closes.
    }
}

std::int64_t CopiedRowSource::rowNumberOf(std::size_t position) const
{
    // The smallest row number with `position` row numbers before it that are not removed.
    const auto wanted = static_cast<std::int64_t>(position) + 1;
    std::int64_t number = wanted;
    for (;;) {
        const auto removed = std::upper_bound(m_removed.begin(), m_removed.end(), number) - m_removed.begin();
        if (number - removed >= wanted)
            return number;
        number = wanted + removed;
    }
}

void CopiedRowSource::read(std::size_t start, std::size_t count, const RowCache &, Packet &out)
{
    if (m_detached || start >= m_total)
        return;
    Statement rows(m_connection, "SELECT rowid, * FROM " + m_table + " WHERE rowid >= ?1 ORDER BY rowid");
    rows.bindInteger(1, rowNumberOf(start));
    while (out.rows.size() < count && rows.step()) {
        if (std::binary_search(m_removed.begin(), m_removed.end(), rows.columnInteger(0)))
            continue;
        Row row;
        row.reserve(m_columns);
        for (std::size_t i = 0; i < m_columns; ++i)
            row.push_back(rows.column(static_cast<int>(i) + 1));
        out.rows.push_back(std::move(row));
    }
}

void CopiedRowSource::removed(std::size_t position)
{
    if (position >= m_total)
        return;
    const std::int64_t number = rowNumberOf(position);
    m_removed.insert(std::upper_bound(m_removed.begin(), m_removed.end(), number), number);
    --m_total;
}

} // namespace rowsifter::db
