#include "TFDConnection.h"

#include "AsciiCase.h"
#include "DatabaseError.h"
#include "Statement.h"
#include "TFDQuery.h"

#include <algorithm>
#include <exception>

namespace rowsifter::db {

namespace {

// The engine reads "file:..." as a URI (this library is built with URI names on) and
// ":memory:" as no file at all; a path the user chose must always name a file.
std::string engineFileName(const std::string &path)
{
    if (path.empty())
        return ":memory:";
    if (path == ":memory:" || path.rfind("file:", 0) == 0)
        return "./" + path;
    return path;
}

std::string lockingModeFrom(const ConnectionParams &params)
{
    const auto value = params.value("LockingMode");
    if (!value)
        return "EXCLUSIVE";
    const std::string mode = asciiUpper(*value);
    if (mode != "NORMAL" && mode != "EXCLUSIVE")
        throw DatabaseError(0, "Invalid LockingMode value: " + *value);
    return mode;
}

} // namespace

TFDConnection::TFDConnection()
{
    m_params.set("LockingMode", "Normal");
    m_params.set("DriverID", "SQLite");
}

TFDConnection::~TFDConnection()
{
    Close();
    for (TFDQuery *query : m_queries)
        query->ConnectionDestroyed();
}

void TFDConnection::SetConnectionString(std::string_view connectionString)
{
    Close();
    m_params = ConnectionParams::parse(connectionString);
}

void TFDConnection::Open()
{
    if (m_handle)
        return;
    const std::string lockingMode = lockingModeFrom(m_params);
    const std::string fileName = engineFileName(m_params.value("Database").value_or(""));

    // Owns the handle before checking the result, so a failed open still closes it.
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(fileName.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ConnectionHandle handle{raw};
    if (rc != SQLITE_OK)
        throwEngineError(raw, rc);
    executeAll(raw, "PRAGMA cache_size = 10000;"
                    "PRAGMA locking_mode = " + lockingMode + ";"
                    "PRAGMA synchronous = OFF;"
                    "PRAGMA journal_mode = DELETE;"
                    "PRAGMA foreign_keys = ON;");
    sqlite3_busy_timeout(raw, 0);
    m_handle = std::move(handle);
}

void TFDConnection::Open(std::string_view connectionString)
{
    Close();
    SetConnectionString(connectionString);
    Open();
}

void TFDConnection::Close() noexcept
{
    if (!m_handle)
        return;
    for (TFDQuery *query : m_queries)
        query->Close();
    m_handle.reset();
}

sqlite3 *TFDConnection::Handle()
{
    Open();
    return m_handle.get();
}

void TFDConnection::StartTransaction()
{
    executeAll(Handle(), "BEGIN DEFERRED");
}

void TFDConnection::Commit()
{
    executeAll(Handle(), "COMMIT");
}

void TFDConnection::Rollback()
{
    sqlite3 *db = Handle();
    std::exception_ptr fetchError;
    for (TFDQuery *query : m_queries) {
        try {
            query->DetachFromEngine();
        } catch (...) {
            if (!fetchError)
                fetchError = std::current_exception();
        }
    }
    if (!sqlite3_get_autocommit(db))
        executeAll(db, "ROLLBACK");
    if (fetchError)
        std::rethrow_exception(fetchError);
}

bool TFDConnection::InTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle.get());
}

void TFDConnection::ExecSQL(std::string_view sql)
{
    executeAll(Handle(), sql);
}

Value TFDConnection::ExecSQLScalar(std::string_view sql)
{
    sqlite3 *db = Handle();
    std::size_t offset = 0;
    while (offset < sql.size()) {
        PreparedStatement prepared = prepareAt(db, sql, offset);
        if (prepared.next <= offset)
            break;
        offset = prepared.next;
        sqlite3_stmt *statement = prepared.statement.get();
        if (!statement)
            continue;
        if (sqlite3_column_count(statement) == 0) {
            runToCompletion(db, statement);
            return {};
        }
        return stepRow(db, statement) ? columnValue(statement, 0) : Value{};
    }
    return {};
}

void TFDConnection::GetTableNames(std::string_view, std::string_view, std::string_view pattern,
                                  std::vector<CatalogName> &list, const std::set<ObjectScope> &scopes,
                                  const std::set<TableKind> &kinds, bool)
{
    list.clear();
    sqlite3 *db = Handle();
    StatementHandle statement = prepareSingle(
        db, "SELECT name, type, 0 FROM main.sqlite_schema WHERE type IN ('table', 'view') AND (?1 = '' OR name LIKE ?1)"
            " UNION ALL "
            "SELECT name, type, 1 FROM temp.sqlite_schema WHERE type IN ('table', 'view') AND (?1 = '' OR name LIKE ?1)");
    bindText(db, statement.get(), 1, pattern);

    const auto wanted = [&](TableKind kind) { return kinds.count(kind) != 0; };
    const auto inScope = [&](const std::string &name) {
        if (scopes.empty())
            return true;
        if (isSystemName(name))
            return scopes.count(ObjectScope::osSystem) != 0;
        return scopes.count(ObjectScope::osMy) != 0 || scopes.count(ObjectScope::osOther) != 0;
    };

    std::vector<CatalogName> names;
    while (stepRow(db, statement.get())) {
        std::string name = toText(columnValue(statement.get(), 0));
        const bool isView = toText(columnValue(statement.get(), 1)) == "view";
        const bool isTemp = sqlite3_column_int(statement.get(), 2) != 0;
        const bool selected = isView ? wanted(TableKind::tkView)
                                     : wanted(isTemp ? TableKind::tkTempTable : TableKind::tkTable);
        if (selected && inScope(name)) {
            std::string display = displayName(name);
            names.push_back({std::move(name), std::move(display)});
        }
    }
    sortCatalogNames(names);
    list = std::move(names);
}

void TFDConnection::GetFieldNames(std::string_view, std::string_view, std::string_view tableName,
                                  std::string_view pattern, std::vector<std::string> &list)
{
    list.clear();
    sqlite3 *db = Handle();
    // The table-valued form of table_info takes the name as a bound value: no quoting needed.
    StatementHandle statement =
        prepareSingle(db, "SELECT name FROM pragma_table_info(?1) WHERE ?2 = '' OR name LIKE ?2 ORDER BY cid");
    bindText(db, statement.get(), 1, tableName);
    bindText(db, statement.get(), 2, pattern);
    while (stepRow(db, statement.get()))
        list.push_back(toText(columnValue(statement.get(), 0)));
}

void TFDConnection::attach(TFDQuery &query)
{
    m_queries.push_back(&query);
}

void TFDConnection::detach(TFDQuery &query) noexcept
{
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), &query), m_queries.end());
}

} // namespace rowsifter::db
