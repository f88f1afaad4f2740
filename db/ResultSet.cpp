/*
 * Reads a statement's rows in portions and keeps them, along with what the engine says about the
 * columns. The presence of m_statement is the state everything turns on: it is dropped at the last
 * row or on an error, and from then on fetching yields nothing.
 */
#include "ResultSet.h"

namespace rowsifter::db {

ResultSet::ResultSet(Statement statement)
    : m_statement(std::move(statement)), m_sql(m_statement->sql()), m_readOnly(m_statement->readOnly())
{
    const int count = m_statement->columnCount();
    m_columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ColumnOrigin origin = m_statement->columnOrigin(i);
        m_columns.push_back({m_statement->columnName(i), std::move(origin.declaredType), std::move(origin.table),
                             std::move(origin.column), std::move(origin.database), FieldKind{}});
    }
    // A first guess from the declared types alone; the first row kept settles the columns that
    // have none.
    assignFieldKinds(nullptr);
}

void ResultSet::assignFieldKinds(const Row *firstRow)
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        ColumnInfo &column = m_columns[i];
        column.kind = fieldKindOf(column.name, column.declaredType, firstRow ? &(*firstRow)[i] : nullptr);
    }
}

std::size_t ResultSet::fetchMore(std::size_t count)
{
    std::size_t fetched = 0;
    while (fetched < count && m_statement) {
        bool hasRow = false;
        try {
            hasRow = m_statement->step();
        } catch (...) {
            m_statement.reset();
            throw;
        }
        if (!hasRow) {
            // Finalising at the end releases the statement's hold on the file at once.
            m_statement.reset();
            break;
        }
        Row row;
        row.reserve(m_columns.size());
        for (int i = 0; i < static_cast<int>(m_columns.size()); ++i)
            row.push_back(m_statement->column(i));
        // Skipped before the check below, so that a skipped row never decides the field kinds.
        if (m_skip && m_skip(row))
            continue;
        // Counts discarded rows too, so letting rows go does not make a later row decide the kinds
        // again.
        if (fetchedCount() == 0)
            assignFieldKinds(&row);
        m_rows.push_back(std::move(row));
        ++fetched;
    }
    return fetched;
}

void ResultSet::discardHeldRows()
{
    m_discarded += m_rows.size();
    m_rows.clear();
    m_rows.shrink_to_fit();
}

std::size_t ResultSet::fetchAll()
{
    std::size_t fetched = 0;
    // Ends because fetchMore drops the statement at the end: with exactly 1024 rows the second
    // call returns 0 and clears it.
    while (m_statement)
        fetched += fetchMore(1024);
    return fetched;
}

} // namespace rowsifter::db
