#include "CopiedRowSource.h"

#include "TFDConnection.h"

#include "db/engine/Transaction.h"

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

CopiedRowSource::CopiedRowSource(TFDConnection &connection, Statement statement)
    : m_connection(connection), m_table(nextTableName()),
      m_columns(static_cast<std::size_t>(statement.columnCount()))
{
    copy(statement);
}

CopiedRowSource::~CopiedRowSource()
{
    drop();
}

void CopiedRowSource::copy(Statement &statement)
{
    // Columns without a type: every value keeps its storage class, as the statement yields it.
    std::string columns;
    std::string slots;
    for (std::size_t i = 1; i <= m_columns; ++i) {
        columns += (i > 1 ? ", c" : "c") + std::to_string(i);
        slots += (i > 1 ? ", ?" : "?") + std::to_string(i);
    }
    // One transaction for all the rows, not one a row; the file's own pages are only read.
    std::optional<Transaction> own;
    if (!m_connection.InTransaction())
        own.emplace(m_connection);
    try {
        m_connection.ExecSQL("CREATE TABLE " + m_table + "(" + columns + ")");
        Statement insert(m_connection, "INSERT INTO " + m_table + " VALUES (" + slots + ")");
        while (statement.step()) {
            for (std::size_t i = 0; i < m_columns; ++i)
                statement.bindColumnTo(insert, static_cast<int>(i) + 1, static_cast<int>(i));
            insert.run();
            insert.reset();
            ++m_total;
        }
        if (own)
            own->commit();
    } catch (...) {
        // Without an own transaction the table stays until it is dropped here or the connection
        // closes; an interrupted connection refuses the drop and closes soon.
        own.reset();
        drop();
        throw;
    }
}

void CopiedRowSource::drop() noexcept
{
    try {
        if (m_connection.Connected() && !m_connection.Interrupted())
            m_connection.ExecSQL("DROP TABLE IF EXISTS " + m_table);
    } catch (...) {
        // Another statement still reads on the connection: the table goes when it closes.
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
