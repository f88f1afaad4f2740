#include "TFDQuery.h"

#include "DatabaseError.h"
#include "Statement.h"
#include "TFDConnection.h"

#include <algorithm>
#include <cctype>

namespace rowsifter::db {

namespace {

constexpr const char *kEmptyCommand = "Command text must not be empty";
constexpr const char *kCannotExecuteQuery =
    "Cannot execute a command that returns a result set. Use Open for such commands";
constexpr const char *kNoResultSet = "The command does not return a result set. Use ExecSQL for such commands";

bool isBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Queries by their leading keyword; a WITH counts when it leads to a SELECT, which is the only
// form of WITH that cannot change the database.
bool isQuery(sqlite3_stmt *statement)
{
    const char *text = sqlite3_sql(statement);
    const std::string keyword = leadingKeyword(text ? text : "");
    if (keyword == "SELECT" || keyword == "EXPLAIN" || keyword == "VALUES")
        return true;
    return keyword == "WITH" && sqlite3_stmt_readonly(statement);
}

// A statement text ready to be wrapped as a subquery: a trailing ";" dropped.
std::string asSubquery(std::string sql)
{
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
        sql.pop_back();
    return sql;
}

std::int64_t asCount(const Value &value)
{
    if (const auto *integer = std::get_if<std::int64_t>(&value))
        return *integer;
    if (isNull(value))
        return 0;
    throw DatabaseError(SQLITE_MISMATCH, "record count is not an integer");
}

} // namespace

TFDQuery::TFDQuery(TFDConnection &connection) : m_connection(&connection), m_sql([this] {
    Close();
    m_recordCountSql.clear();
})
{
    m_connection->attach(*this);
}

TFDQuery::~TFDQuery()
{
    Close();
    if (m_connection)
        m_connection->detach(*this);
}

TFDConnection &TFDQuery::Connection() const
{
    if (!m_connection)
        throw DatabaseError(SQLITE_MISUSE, "the query has no connection");
    return *m_connection;
}

void TFDQuery::SetConnection(TFDConnection &connection)
{
    if (m_connection == &connection)
        return;
    Close();
    if (m_connection)
        m_connection->detach(*this);
    m_connection = &connection;
    m_connection->attach(*this);
}

void TFDQuery::Open()
{
    if (Active())
        return;
    const std::string text = m_sql.Text();
    if (isBlank(text))
        throw DatabaseError(0, kEmptyCommand);
    sqlite3 *db = Connection().Handle();
    std::size_t offset = 0;
    while (offset < text.size()) {
        PreparedStatement prepared = prepareAt(db, text, offset);
        if (prepared.next <= offset)
            break;
        offset = prepared.next;
        if (!prepared.statement)
            continue;
        if (sqlite3_column_count(prepared.statement.get()) > 0) {
            openOn(db, std::move(prepared.statement));
            return;
        }
        runToCompletion(db, prepared.statement.get());
    }
    throw DatabaseError(0, kNoResultSet);
}

void TFDQuery::openOn(sqlite3 *db, StatementHandle statement)
{
    auto result = std::make_unique<ResultSet>(db, std::move(statement));
    result->fetchMore(m_fetchOptions.RowsetSize);
    m_result = std::move(result);
    m_recordCount.reset();
    m_current = 0;
    m_bof = true;
    m_eof = m_result->rows().empty();
    notify(DataSetEvent::Opened);
}

void TFDQuery::ExecSQL()
{
    Close();
    const std::string text = m_sql.Text();
    if (isBlank(text))
        throw DatabaseError(0, kEmptyCommand);
    sqlite3 *db = Connection().Handle();
    std::size_t offset = 0;
    bool first = true;
    while (offset < text.size()) {
        PreparedStatement prepared = prepareAt(db, text, offset);
        if (prepared.next <= offset)
            break;
        offset = prepared.next;
        sqlite3_stmt *statement = prepared.statement.get();
        if (!statement)
            continue;
        if (first && isQuery(statement))
            throw DatabaseError(0, kCannotExecuteQuery);
        first = false;
        runToCompletion(db, statement);
        if (sqlite3_column_count(statement) > 0)
            break;
    }
}

void TFDQuery::Close() noexcept
{
    if (!m_result)
        return;
    m_result.reset();
    m_recordCount.reset();
    m_current = 0;
    m_bof = true;
    m_eof = true;
    notify(DataSetEvent::Closed);
}

std::int64_t TFDQuery::RecordCount()
{
    if (!m_result)
        return 0;
    if (!m_result->canFetchMore())
        return static_cast<std::int64_t>(m_result->fetchedCount());
    if (!m_recordCount)
        m_recordCount = countRows();
    return *m_recordCount;
}

std::int64_t TFDQuery::countRows()
{
    TFDConnection &connection = Connection();
    if (!m_recordCountSql.empty())
        return asCount(connection.ExecSQLScalar(m_recordCountSql));

    if (!m_result->readOnly()) {
        // Running a changing statement (DELETE ... RETURNING) again would change the data again.
        FetchAll();
        return static_cast<std::int64_t>(m_result->fetchedCount());
    }

    sqlite3 *db = connection.Handle();
    try {
        // The engine flattens this into a plain count of the statement's rows.
        return asCount(connection.ExecSQLScalar("SELECT count(*) FROM (\n" + asSubquery(m_result->sql()) + "\n)"));
    } catch (const DatabaseError &) {
        // Not every read-only statement can stand in a subquery (PRAGMA, EXPLAIN): run it again.
    }
    StatementHandle again = prepareSingle(db, m_result->sql());
    std::int64_t count = 0;
    while (stepRow(db, again.get()))
        ++count;
    return count;
}

std::size_t TFDQuery::FetchNext()
{
    if (!CanFetchMore())
        return 0;
    const std::size_t fetched = m_result->fetchMore(m_fetchOptions.RowsetSize);
    if (fetched > 0)
        notify(DataSetEvent::RowsFetched);
    return fetched;
}

std::size_t TFDQuery::FetchAll()
{
    if (!CanFetchMore())
        return 0;
    std::size_t fetched = 0;
    try {
        fetched = m_result->fetchAll();
    } catch (...) {
        notify(DataSetEvent::RowsFetched);
        throw;
    }
    if (fetched > 0)
        notify(DataSetEvent::RowsFetched);
    return fetched;
}

void TFDQuery::DetachFromEngine()
{
    if (!CanFetchMore())
        return;
    try {
        FetchAll();
    } catch (...) {
        m_result->detach();
        throw;
    }
}

void TFDQuery::First()
{
    if (!m_result)
        return;
    m_current = 0;
    m_bof = true;
    m_eof = m_result->rows().empty();
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::Prior()
{
    if (!m_result)
        return;
    m_eof = false;
    if (m_current > 0 && !m_result->rows().empty()) {
        --m_current;
        m_bof = false;
    } else {
        m_bof = true;
    }
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::Next()
{
    if (!m_result)
        return;
    m_bof = false;
    if (m_current + 1 >= m_result->fetchedCount())
        FetchNext();
    if (m_current + 1 < m_result->fetchedCount()) {
        ++m_current;
        m_eof = false;
    } else {
        m_eof = true;
    }
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::Last()
{
    if (!m_result)
        return;
    FetchAll();
    const std::size_t count = m_result->fetchedCount();
    m_current = count == 0 ? 0 : count - 1;
    m_eof = true;
    m_bof = count == 0;
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::MoveTo(std::size_t row)
{
    if (!m_result || row == m_current || row >= m_result->fetchedCount())
        return;
    m_current = row;
    m_bof = false;
    m_eof = false;
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::AddObserver(DataSetObserver &observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
        m_observers.push_back(&observer);
}

void TFDQuery::RemoveObserver(DataSetObserver &observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
}

void TFDQuery::notify(DataSetEvent event)
{
    // A copy, so an observer may detach itself while being told.
    const auto observers = m_observers;
    for (DataSetObserver *observer : observers)
        observer->dataSetChanged(event);
}

} // namespace rowsifter::db
