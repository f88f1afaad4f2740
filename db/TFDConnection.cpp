#include "TFDConnection.h"

#include "AsciiCase.h"
#include "DatabaseError.h"
#include "EngineCodes.h"
#include "MatchKeyFunction.h"
#include "Statement.h"

#include <sqlite3.h>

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
    // The prefix turns both special forms into relative paths: "file:a.db" becomes "./file:a.db",
    // which the engine takes as a plain file name.
    if (path == ":memory:" || path.rfind("file:", 0) == 0)
        return "./" + path;
    return path;
}

// OpenMode: CreateUTF8 (the default) creates a missing file; ReadWrite opens only one that exists.
int openFlagsFrom(const ConnectionParams &params)
{
    const auto value = params.value("OpenMode");
    if (!value || equalsIgnoringAsciiCase(*value, "CreateUTF8"))
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (equalsIgnoringAsciiCase(*value, "ReadWrite"))
        return SQLITE_OPEN_READWRITE;
    throw DatabaseError(0, "Invalid OpenMode value: " + *value);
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

// Counted in instructions of the engine's virtual machine, not rows. A larger number makes
// interruption and progress reports coarser; a smaller one costs more callbacks.
constexpr int kProgressSteps = 1000;
// A positive cache_size counts pages; a negative one would count KiB.
constexpr int kSmallCachePages = 64;

} // namespace

// Asked every kProgressSteps steps of a statement: an interrupted connection stops even the
// statements that start after the interruption; an observer hears how far the command is.
int onEngineProgress(void *opaque) noexcept
{
    auto *connection = static_cast<TFDConnection *>(opaque);
    // A non-zero return makes the engine abort the statement with its "interrupted" error. Relaxed
    // order is enough because the flag guards no other data; seeing it late costs one more round
    // of steps.
    if (connection->m_interrupted.load(std::memory_order_relaxed))
        return 1;
    if (connection->m_progressObserver)
        connection->reportProgress();
    return 0;
}

void TFDConnection::reportProgress() noexcept
{
    // The rows that the statements running now have stepped through in full scans: one scan of
    // the table, or of the list of rows to delete, per phase.
    std::int64_t scanned = 0;
    sqlite3 *db = m_handle.get();
    for (sqlite3_stmt *statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        // A busy statement has been stepped but has neither finished nor been reset. The final 0
        // leaves the engine's counter running, so each report reads a total and not a difference.
        if (sqlite3_stmt_busy(statement))
            scanned += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    }
    // Within a phase the count only grows: later statements of the phase scan nothing.
    m_progress.done = std::max(m_progress.done, scanned);
    // Total 0 means unknown and must not act as a limit, or done would stay at 0. With a total of
    // 5000, a scan count of 7000 is reported as 5000.
    if (m_progress.total > 0)
        m_progress.done = std::min(m_progress.done, m_progress.total);
    // An exception must not unwind through the engine's C frames, and leaving this noexcept
    // function would end the program.
    try {
        m_progressObserver->progressed(m_progress);
    } catch (...) {
    }
}

// rowsifter_progress_step(): 1, counting one row of the phase; for statements whose rows no
// full scan counts (a delete that looks its rows up).
void progressStep(sqlite3_context *context, int, sqlite3_value **) noexcept
{
    auto *connection = static_cast<TFDConnection *>(sqlite3_user_data(context));
    connection->countProgressStep();
    sqlite3_result_int(context, 1);
}

void TFDConnection::countProgressStep() noexcept
{
    // Nothing is reported here; the next progress callback does that. It takes the larger of this
    // count and the scanned rows, not their sum.
    if (m_progressObserver)
        ++m_progress.done;
}

void TFDConnection::BeginPhase(std::string phase, std::int64_t total)
{
    // Setting done back to 0 matters because reportProgress never lowers it within a phase.
    m_progress = {std::move(phase), 0, total};
    if (m_progressObserver)
        m_progressObserver->progressed(m_progress);
}

void TFDConnection::Closer::operator()(sqlite3 *handle) const noexcept
{
    ConnectionCloser{}(handle);
}

TFDConnection::TFDConnection() : m_matchKeys(std::make_unique<MatchKeyFunctions>())
{
    // These defaults last until SetConnectionString replaces the whole list. After "Database=x"
    // LockingMode is absent, so lockingModeFrom yields EXCLUSIVE, not NORMAL.
    m_params.set("LockingMode", "Normal");
    m_params.set("DriverID", "SQLite");
}

TFDConnection::~TFDConnection()
{
    // Clients hear of the closing while the handle still exists, then of the destruction. They
    // must not call detach from within these calls, since that would change m_clients during the
    // loop.
    Close();
    for (ConnectionClient *client : m_clients)
        client->connectionDestroyed();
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
    // The parameters are checked before the engine is called, so an invalid value creates no file.
    const std::string lockingMode = lockingModeFrom(m_params);
    const int flags = openFlagsFrom(m_params);
    const std::string fileName = engineFileName(m_params.value("Database").value_or(""));

    // Owns the handle before checking the result, so a failed open still closes it.
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(fileName.c_str(), &raw, flags, nullptr);
    std::unique_ptr<sqlite3, Closer> handle{raw};
    if (rc != SQLITE_OK)
        throwEngineError(raw, rc);
    // Ordinary SQL must not write what only the engine may: the shadow tables of virtual tables
    // (a full-text index), the schema itself. Every setting below still works under it.
    if (const int defensive = sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr); defensive != SQLITE_OK)
        throwEngineError(raw, defensive);
    // The engine keeps this pointer until the handle closes, so the object must stay at its
    // address; copying is deleted.
    sqlite3_progress_handler(raw, kProgressSteps, onEngineProgress, this);
    // Without the deterministic flag the engine may not fold the call into a constant, so it runs
    // per row. SQLITE_DIRECTONLY bars its use in triggers and views.
    if (const int registered = sqlite3_create_function_v2(raw, kProgressStepFunction, 0, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                                          this, progressStep, nullptr, nullptr, nullptr);
        registered != SQLITE_OK)
        throwEngineError(raw, registered);
    m_matchKeys->registerOn(raw);
    {
        const std::lock_guard lock(m_handleMutex);
        m_handle = std::move(handle);
    }
    try {
        ExecSQL("PRAGMA cache_size = 10000;"
                "PRAGMA locking_mode = " + lockingMode + ";"
                "PRAGMA synchronous = OFF;"
                "PRAGMA journal_mode = DELETE;"
                "PRAGMA foreign_keys = ON;");
    } catch (...) {
        Close();
        throw;
    }
    sqlite3_busy_timeout(raw, 0);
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
    // Clients drop their statements first, while the handle they belong to is still open.
    for (ConnectionClient *client : m_clients)
        client->connectionClosing();
    // Interrupt takes the same mutex, so it cannot reach a handle that is being closed. A flag
    // left set would stop long statements on the next handle.
    const std::lock_guard lock(m_handleMutex);
    m_handle.reset();
    m_interrupted = false;
}

void TFDConnection::Interrupt() noexcept
{
    const std::lock_guard lock(m_handleMutex);
    // Both signals are needed: sqlite3_interrupt stops what is running now, while the flag stops
    // later statements through onEngineProgress.
    m_interrupted = true;
    if (m_handle)
        sqlite3_interrupt(m_handle.get());
}

sqlite3 *TFDConnection::Handle(EngineAccess)
{
    Open();
    // The connection keeps ownership; the pointer is valid until Close.
    return m_handle.get();
}

void TFDConnection::StartTransaction()
{
    // SQLite does not nest transactions, so a second BEGIN throws.
    ExecSQL("BEGIN DEFERRED");
}

void TFDConnection::Commit()
{
    // Checked here because ExecSQL would open the database just to have the COMMIT refused.
    if (!m_handle)
        throw DatabaseError(SQLITE_ERROR, "cannot commit - no transaction is active");
    ExecSQL("COMMIT");
}

void TFDConnection::Rollback()
{
    if (!m_handle)
        return;
    // The first failure is kept so that the remaining clients still let go and the roll-back still
    // runs; it is rethrown at the end. An error from ROLLBACK itself takes its place.
    std::exception_ptr fetchError;
    for (ConnectionClient *client : m_clients) {
        try {
            client->beforeRollback();
        } catch (...) {
            if (!fetchError)
                fetchError = std::current_exception();
        }
    }
    // Asked after the clients have read, because an engine error during reading can end the
    // transaction by itself, and ROLLBACK would then fail.
    if (InTransaction())
        ExecSQL("ROLLBACK");
    if (fetchError)
        std::rethrow_exception(fetchError);
}

bool TFDConnection::InTransaction() const
{
    // Autocommit is off between BEGIN and its end, so a transaction begun through plain ExecSQL
    // counts too.
    return m_handle && !sqlite3_get_autocommit(m_handle.get());
}

std::int64_t TFDConnection::RowsAffected() const
{
    return m_handle ? sqlite3_changes64(m_handle.get()) : 0;
}

std::int64_t TFDConnection::LastInsertRowid() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle.get()) : 0;
}

bool TFDConnection::HasUnresolvedForeignKeys() const
{
    int unresolved = 0;
    int highest = 0;
    return m_handle && sqlite3_db_status(m_handle.get(), SQLITE_DBSTATUS_DEFERRED_FKS, &unresolved, &highest, 0) ==
                           SQLITE_OK && unresolved != 0;
}

void TFDConnection::WithSmallCache(const std::function<void()> &work)
{
    if (InTransaction()) {
        work();
        return;
    }
    // Kept as the engine reports it, sign included, so the same setting goes back: 10000 becomes
    // 64 during the work, then 10000 again.
    const Value size = ExecSQLScalar("PRAGMA cache_size");
    ExecSQL("PRAGMA cache_size = " + std::to_string(kSmallCachePages));
    try {
        work();
    } catch (...) {
        // Restoring runs a statement and can throw; that error would then replace the one from the
        // work.
        ExecSQL("PRAGMA cache_size = " + toText(size));
        throw;
    }
    ExecSQL("PRAGMA cache_size = " + toText(size));
}

std::int64_t TFDConnection::TotalChanges() const
{
    return m_handle ? sqlite3_total_changes64(m_handle.get()) : 0;
}

void TFDConnection::ExecSQL(std::string_view sql)
{
    // Returning true moves on to the next statement. A failure ends the walk, and without a
    // surrounding transaction the statements before it stay in effect.
    Statement::forEachIn(*this, sql, [](Statement &statement) {
        statement.run();
        return true;
    });
}

Value TFDConnection::ExecSQLScalar(std::string_view sql)
{
    Value value;
    Statement::forEachIn(*this, sql, [&value](Statement &statement) {
        if (statement.columnCount() == 0)
            statement.run();
        else if (statement.step())
            value = statement.column(0);
        // Stops after the first statement: "DELETE FROM t; SELECT 1" runs the DELETE alone and
        // yields NULL.
        return false;
    });
    return value;
}

void TFDConnection::GetTableNames(std::string_view, std::string_view, std::string_view pattern,
                                  std::vector<CatalogName> &list, const std::set<ObjectScope> &scopes,
                                  const std::set<TableKind> &kinds, bool)
{
    list.clear();
    // The third column tells main (0) from temp (1); attached databases are not listed. An empty
    // pattern must be bound as text: with NULL neither test on ?1 would be true and no row would
    // pass.
    Statement statement(
        *this, "SELECT name, type, 0 FROM main.sqlite_schema WHERE type IN ('table', 'view') AND (?1 = '' OR name LIKE ?1)"
               " UNION ALL "
               "SELECT name, type, 1 FROM temp.sqlite_schema WHERE type IN ('table', 'view') AND (?1 = '' OR name LIKE ?1)");
    statement.bindText(1, pattern);

    const auto wanted = [&](TableKind kind) { return kinds.count(kind) != 0; };
    const auto inScope = [&](const std::string &name) {
        if (scopes.empty())
            return true;
        if (isSystemName(name))
            return scopes.count(ObjectScope::osSystem) != 0;
        // osMy and osOther select the same names here, those that are not system names.
        return scopes.count(ObjectScope::osMy) != 0 || scopes.count(ObjectScope::osOther) != 0;
    };

    std::vector<CatalogName> names;
    while (statement.step()) {
        std::string name = toText(statement.column(0));
        const bool isView = toText(statement.column(1)) == "view";
        const bool isTemp = statement.columnInteger(2) != 0;
        // A temporary view counts as tkView; the main or temp origin matters for tables alone.
        const bool selected = isView ? wanted(TableKind::tkView)
                                     : wanted(isTemp ? TableKind::tkTempTable : TableKind::tkTable);
        if (selected && inScope(name)) {
            // Must come before the move, which may leave name empty.
            std::string display = displayName(name);
            names.push_back({std::move(name), std::move(display)});
        }
    }
    sortCatalogNames(names);
    // Handed over at the end, so a failure while reading leaves the caller's list empty, not
    // partly filled.
    list = std::move(names);
}

void TFDConnection::GetFieldNames(std::string_view, std::string_view, std::string_view tableName,
                                  std::string_view pattern, std::vector<std::string> &list)
{
    list.clear();
    // The table-valued form of table_info takes the name as a bound value: no quoting needed.
    Statement statement(*this, "SELECT name FROM pragma_table_info(?1) WHERE ?2 = '' OR name LIKE ?2 ORDER BY cid");
    statement.bindText(1, tableName);
    statement.bindText(2, pattern);
    while (statement.step())
        list.push_back(toText(statement.column(0)));
}

void TFDConnection::attach(ConnectionClient &client)
{
    // The pointer is not owned, and duplicates are not checked: a client attached twice is told
    // twice until detach, which removes both entries.
    m_clients.push_back(&client);
}

void TFDConnection::detach(ConnectionClient &client) noexcept
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), &client), m_clients.end());
}

} // namespace rowsifter::db
