#include "ResultSet.h"

#include "Statement.h"

namespace rowsifter::db {

namespace {

std::string textOrEmpty(const char *text) { return text ? text : ""; }

} // namespace

ResultSet::ResultSet(sqlite3 *db, StatementHandle statement)
    : m_db(db), m_statement(std::move(statement)),
      m_sql(textOrEmpty(sqlite3_sql(m_statement.get()))),
      m_readOnly(sqlite3_stmt_readonly(m_statement.get()) != 0)
{
    sqlite3_stmt *s = m_statement.get();
    const int count = sqlite3_column_count(s);
    m_columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        m_columns.push_back({textOrEmpty(sqlite3_column_name(s, i)), textOrEmpty(sqlite3_column_decltype(s, i)),
                             textOrEmpty(sqlite3_column_table_name(s, i)), textOrEmpty(sqlite3_column_origin_name(s, i)),
                             textOrEmpty(sqlite3_column_database_name(s, i)), FieldKind{}});
    }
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
            hasRow = stepRow(m_db, m_statement.get());
        } catch (...) {
            m_statement.reset();
            throw;
        }
        if (!hasRow) {
            // Finalising at the end releases the statement's hold on the file at once.
            m_statement.reset();
            break;
        }
        sqlite3_stmt *s = m_statement.get();
        Row row;
        row.reserve(m_columns.size());
        for (int i = 0; i < static_cast<int>(m_columns.size()); ++i)
            row.push_back(columnValue(s, i));
        if (m_rows.empty())
            assignFieldKinds(&row);
        m_rows.push_back(std::move(row));
        ++fetched;
    }
    return fetched;
}

std::size_t ResultSet::fetchAll()
{
    std::size_t fetched = 0;
    while (m_statement)
        fetched += fetchMore(1024);
    return fetched;
}

} // namespace rowsifter::db
