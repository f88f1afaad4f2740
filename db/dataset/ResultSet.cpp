#include "ResultSet.h"

#include "CopiedRowSource.h"

#include "db/engine/DatabaseError.h"

namespace rowsifter::db {

namespace {

std::vector<ColumnInfo> columnsOf(Statement &statement)
{
    std::vector<ColumnInfo> columns;
    const int count = statement.columnCount();
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ColumnOrigin origin = statement.columnOrigin(i);
        columns.push_back({statement.columnName(i), std::move(origin.declaredType), std::move(origin.table),
                           std::move(origin.column), std::move(origin.database), FieldKind{}});
    }
    return columns;
}

std::unique_ptr<RowSource> sourceFor(TFDConnection &connection, Statement &statement, bool straightThrough,
                                     bool &readsByKey)
{
    std::unique_ptr<RowSource> keyset;
    try {
        keyset = keysetSourceFor(connection, statement.sql(), static_cast<std::size_t>(statement.columnCount()));
    } catch (const DatabaseError &) {
        // The catalogue or the plan could not be read: the statement is read as it steps.
    }
    readsByKey = keyset != nullptr;
    if (keyset)
        return keyset;
    // A statement that sorts would sort every row again for each packet read anew and on the
    // way to its last row: its rows are copied once, as it opens.
    bool sorts = false;
    if (statement.readOnly() && !straightThrough) {
        try {
            sorts = readsAllBeforeFirstRow(connection, statement.sql());
        } catch (const DatabaseError &) {
            // Not every statement has a plan (EXPLAIN itself): it is read as it steps.
        }
    }
    if (sorts) {
        if (std::unique_ptr<RowSource> copy = copyRows(connection, statement))
            return copy;
    }
    return std::make_unique<StatementRowSource>(connection, std::move(statement));
}

} // namespace

ResultSet::ResultSet(TFDConnection &connection, Statement statement, std::size_t packetSize, std::size_t maxRows,
                     bool straightThrough)
    : m_columns(columnsOf(statement)), m_sql(statement.sql()), m_readOnly(statement.readOnly()),
      m_cursor(sourceFor(connection, statement, straightThrough, m_readsByKey), packetSize, maxRows)
{
    assignFieldKinds(nullptr);
}

void ResultSet::assignFieldKinds(const Row *firstRow)
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        ColumnInfo &column = m_columns[i];
        column.kind = fieldKindOf(column.name, column.declaredType, firstRow ? &(*firstRow)[i] : nullptr);
    }
}

void ResultSet::settleFieldKinds()
{
    if (!m_kindsFinal && fetchedCount() > 0) {
        m_kindsFinal = true;
        assignFieldKinds(&m_cursor.row(0));
    }
}

std::size_t ResultSet::fetchMore(std::size_t count)
{
    std::size_t fetched = 0;
    try {
        fetched = m_cursor.reachMore(count);
    } catch (...) {
        settleFieldKinds();
        throw;
    }
    settleFieldKinds();
    return fetched;
}

std::size_t ResultSet::fetchAll()
{
    const std::size_t before = fetchedCount();
    m_cursor.reachAll();
    settleFieldKinds();
    return fetchedCount() - before;
}

} // namespace rowsifter::db
