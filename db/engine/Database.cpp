#include "Database.h"

#include "db/sql/AsciiCase.h"
#include "ChangeCapture.h"
#include "DatabaseError.h"
#include "DatabaseFile.h"
#include "EngineCodes.h"
#include "db/match/MatchKeyFunction.h"
#include "Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>

namespace rowsifter::db {

namespace {

// OpenMode: CreateUTF8 (the default) creates a missing file; ReadWrite opens only one that
// exists; ReadOnly opens one that exists so that no statement can write it (the temporary
// database stays writable).
int openFlagsFrom(const ConnectionParams &params)
{
    const auto value = params.value("OpenMode");
    if (!value || equalsIgnoringAsciiCase(*value, "CreateUTF8"))
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (equalsIgnoringAsciiCase(*value, "ReadWrite"))
        return SQLITE_OPEN_READWRITE;
    if (equalsIgnoringAsciiCase(*value, "ReadOnly"))
        return SQLITE_OPEN_READONLY;
    throw DatabaseError(0, "Invalid OpenMode value: " + *value);
}

// A parameter that is True or False, `fallback` when absent.
bool switchFrom(const ConnectionParams &params, std::string_view name, bool fallback)
{
    const auto value = params.value(name);
    if (!value)
        return fallback;
    if (equalsIgnoringAsciiCase(*value, "True"))
        return true;
    if (equalsIgnoringAsciiCase(*value, "False"))
        return false;
    throw DatabaseError(0, "Invalid " + std::string(name) + " value: " + *value);
}

// JournalMode: Delete (the default) switches the file to a rollback journal, a WAL file
// included; Unchanged leaves the file in the mode it has, so that opening writes nothing;
// Memory keeps the journal in memory, for a file of the program's own that no crash must
// restore. The pragma to run, empty for none.
std::string journalModeFrom(const ConnectionParams &params)
{
    const auto value = params.value("JournalMode");
    if (!value || equalsIgnoringAsciiCase(*value, "Delete"))
        return "PRAGMA journal_mode = DELETE;";
    if (equalsIgnoringAsciiCase(*value, "Unchanged"))
        return {};
    if (equalsIgnoringAsciiCase(*value, "Memory"))
        return "PRAGMA journal_mode = MEMORY;";
    throw DatabaseError(0, "Invalid JournalMode value: " + *value);
}

// CacheSize: the pages the engine keeps in memory, 10000 unless given.
int cacheSizeFrom(const ConnectionParams &params)
{
    const auto value = params.value("CacheSize");
    if (!value)
        return 10000;
    try {
        std::size_t used = 0;
        const int pages = std::stoi(*value, &used);
        if (used == value->size() && pages > 0)
            return pages;
    } catch (const std::exception &) {
    }
    throw DatabaseError(0, "Invalid CacheSize value: " + *value);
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

constexpr int kProgressSteps = 1000;
constexpr int kSmallCachePages = 64;

} // namespace

// Asked every kProgressSteps steps of a statement: an interrupted database stops even the
// statements that start after the interruption; an observer hears how far the command is.
int onEngineProgress(void *opaque) noexcept
{
    auto *database = static_cast<Database *>(opaque);
    if (database->m_interrupted.load(std::memory_order_relaxed))
        return 1;
    if (database->m_progressObserver)
        database->reportProgress();
    return 0;
}

void Database::reportProgress() noexcept
{
    // The rows that the statements running now have stepped through in full scans: one scan of
    // the table, or of the list of rows to delete, per phase.
    std::int64_t scanned = 0;
    sqlite3 *db = m_handle.get();
    for (sqlite3_stmt *statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        if (sqlite3_stmt_busy(statement))
            scanned += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    }
    // Within a phase the count only grows: later statements of the phase scan nothing.
    m_progress.done = std::max(m_progress.done, scanned);
    if (m_progress.total > 0)
        m_progress.done = std::min(m_progress.done, m_progress.total);
    try {
        m_progressObserver->progressed(m_progress);
    } catch (...) {
    }
}

// rowsifter_progress_step(): 1, counting one row of the phase; for statements whose rows no
// full scan counts (a delete that looks its rows up).
void progressStep(sqlite3_context *context, int, sqlite3_value **) noexcept
{
    auto *database = static_cast<Database *>(sqlite3_user_data(context));
    database->countProgressStep();
    sqlite3_result_int(context, 1);
}

// rowsifter_captured_row(...): the values of a changed row, from the triggers of a ChangeCapture.
void capturedRow(sqlite3_context *context, int count, sqlite3_value **arguments) noexcept
{
    auto *database = static_cast<Database *>(sqlite3_user_data(context));
    if (database->m_capture)
        database->m_capture->rowCaptured(context, count, arguments);
    else
        sqlite3_result_null(context);
}

void Database::countProgressStep() noexcept
{
    if (m_progressObserver)
        ++m_progress.done;
}

void Database::advancePhase(std::int64_t rows) noexcept
{
    if (!m_progressObserver)
        return;
    m_progress.done += rows;
    if (m_progress.total > 0)
        m_progress.done = std::min(m_progress.done, m_progress.total);
    try {
        m_progressObserver->progressed(m_progress);
    } catch (...) {
    }
}

void Database::enableTriggers(bool enabled)
{
    open();
    if (const int rc = sqlite3_db_config(m_handle.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, enabled ? 1 : 0, nullptr);
        rc != SQLITE_OK)
        throwEngineError(m_handle.get(), rc);
}

void Database::beginPhase(std::string phase, std::int64_t total)
{
    m_progress = ProgressState();
    m_progress.phase = std::move(phase);
    m_progress.total = total;
    if (m_progressObserver)
        m_progressObserver->progressed(m_progress);
}

void Database::beginStatement(std::int64_t statement, std::int64_t statements)
{
    m_progress = ProgressState();
    m_progress.phase = "executing";
    m_progress.statement = statement;
    m_progress.statements = statements;
    if (m_progressObserver)
        m_progressObserver->progressed(m_progress);
}

void Database::Closer::operator()(sqlite3 *handle) const noexcept
{
    ConnectionCloser{}(handle);
}

Database::Database() : m_matchKeys(std::make_unique<MatchKeyFunctions>())
{
}

Database::~Database()
{
    close();
    for (ConnectionClient *client : m_clients)
        client->connectionDestroyed();
}

void Database::setParams(ConnectionParams params)
{
    close();
    m_params = std::move(params);
}

void Database::open()
{
    if (m_handle)
        return;
    const std::string lockingMode = lockingModeFrom(m_params);
    const int flags = openFlagsFrom(m_params);
    const std::string journalMode = journalModeFrom(m_params);
    const int cacheSize = cacheSizeFrom(m_params);
    const bool temporary = switchFrom(m_params, "Temporary", false);
    const bool cacheSpill = switchFrom(m_params, "CacheSpill", true);
    const bool checkpointOnClose = switchFrom(m_params, "CheckpointOnClose", true);
    // A path the user chose always names a file; without one, the database lives in memory, or
    // with Temporary=True in a file of the engine's own that it deletes as it opens it, so that
    // the file is gone however the program ends.
    const std::string database = m_params.value("Database").value_or("");
    const std::string fileName = !database.empty() ? engineFileName(database) : temporary ? "" : ":memory:";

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
    // The last connection to close a WAL database copies the WAL into the file and deletes it,
    // unless told not to: a connection that must leave the file as it found it says so.
    if (!checkpointOnClose) {
        if (const int kept = sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); kept != SQLITE_OK)
            throwEngineError(raw, kept);
    }
    sqlite3_progress_handler(raw, kProgressSteps, onEngineProgress, this);
    if (const int registered = sqlite3_create_function_v2(raw, kProgressStepFunction, 0, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                                          this, progressStep, nullptr, nullptr, nullptr);
        registered != SQLITE_OK)
        throwEngineError(raw, registered);
    // Direct only: the temporary triggers of a capture may call it, the schema of a file not.
    if (const int registered = sqlite3_create_function_v2(raw, kCaptureFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                                          this, capturedRow, nullptr, nullptr, nullptr);
        registered != SQLITE_OK)
        throwEngineError(raw, registered);
    if (const int registered = m_matchKeys->registerOn(raw); registered != SQLITE_OK)
        throwEngineError(raw, registered);
    {
        const std::lock_guard lock(m_handleMutex);
        m_handle = std::move(handle);
        m_interrupted = false;
    }
    std::string settings = "PRAGMA cache_size = " + std::to_string(cacheSize) + ";"
                           "PRAGMA locking_mode = " + lockingMode + ";"
                           "PRAGMA synchronous = OFF;";
    settings += journalMode;
    settings += "PRAGMA foreign_keys = ON;";
    // Without spilling, a changed page of the database stays in memory until its transaction
    // commits: one that is rolled back never reached the file or the WAL, and took no exclusive
    // lock on the way. The threshold is the main database's alone; the temporary database
    // spills as before, so the work tables of a long command do not fill the memory.
    if (!cacheSpill)
        settings += "PRAGMA main.cache_spill = 2147483647;";
    try {
        execute(settings);
    } catch (...) {
        close();
        throw;
    }
    sqlite3_busy_timeout(raw, 0);
    if (!m_rowChangeListeners.empty())
        installRowChangeHook();
}

void Database::close() noexcept
{
    if (!m_handle)
        return;
    for (ConnectionClient *client : m_clients)
        client->connectionClosing();
    const std::lock_guard lock(m_handleMutex);
    m_handle.reset();
    m_interrupted = false;
}

void Database::interrupt() noexcept
{
    // The interruption belongs to the open handle: with none, there is nothing to stop, and a
    // flag left set would stop the next opening's statements.
    const std::lock_guard lock(m_handleMutex);
    if (!m_handle)
        return;
    m_interrupted = true;
    sqlite3_interrupt(m_handle.get());
}

bool Database::endInterruption() noexcept
{
    const std::lock_guard lock(m_handleMutex);
    if (!m_handle)
        return true;
    // The engine forgets an interruption when a statement starts while none runs.
    for (sqlite3_stmt *statement = sqlite3_next_stmt(m_handle.get(), nullptr); statement;
         statement = sqlite3_next_stmt(m_handle.get(), statement)) {
        if (sqlite3_stmt_busy(statement))
            return false;
    }
    m_interrupted = false;
    return true;
}

void Database::attach(ConnectionClient &client)
{
    m_clients.push_back(&client);
}

void Database::detach(ConnectionClient &client) noexcept
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), &client), m_clients.end());
}

sqlite3 *Database::handle(EngineAccess)
{
    open();
    return m_handle.get();
}

void Database::beginTransaction()
{
    execute("BEGIN DEFERRED");
}

void Database::commit()
{
    if (!m_handle)
        throw DatabaseError(SQLITE_ERROR, "cannot commit - no transaction is active");
    execute("COMMIT");
}

void Database::rollback()
{
    if (!m_handle)
        return;
    std::exception_ptr fetchError;
    for (ConnectionClient *client : m_clients) {
        try {
            client->beforeRollback();
        } catch (...) {
            if (!fetchError)
                fetchError = std::current_exception();
        }
    }
    if (inTransaction())
        execute("ROLLBACK");
    if (fetchError)
        std::rethrow_exception(fetchError);
}

std::string Database::fileName() const
{
    const char *file = m_handle ? sqlite3_db_filename(m_handle.get(), "main") : nullptr;
    return file ? file : "";
}

bool Database::inTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle.get());
}

std::int64_t Database::totalChanges() const
{
    return m_handle ? sqlite3_total_changes64(m_handle.get()) : 0;
}

std::int64_t Database::changes() const
{
    return m_handle ? sqlite3_changes64(m_handle.get()) : 0;
}

void Database::throwIfInterrupted() const
{
    if (interrupted())
        throw DatabaseError(SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT));
}

bool Database::hasUnresolvedForeignKeys() const
{
    int unresolved = 0;
    int highest = 0;
    return m_handle && sqlite3_db_status(m_handle.get(), SQLITE_DBSTATUS_DEFERRED_FKS, &unresolved, &highest, 0) ==
                           SQLITE_OK && unresolved != 0;
}

void Database::withSmallCache(const std::function<void()> &work)
{
    if (inTransaction()) {
        work();
        return;
    }
    withCacheShrunk(work);
}

void Database::withScanningCache(const std::function<void()> &work)
{
    open();
    if (sqlite3_txn_state(m_handle.get(), "main") == SQLITE_TXN_WRITE) {
        work();
        return;
    }
    withCacheShrunk(work);
}

void Database::withCacheShrunk(const std::function<void()> &work)
{
    const Value size = scalar("PRAGMA main.cache_size");
    execute("PRAGMA main.cache_size = " + std::to_string(kSmallCachePages));
    try {
        work();
    } catch (...) {
        try {
            execute("PRAGMA main.cache_size = " + toText(size));
        } catch (...) {
            // The work's failure is the one to report; the connection is being given up.
        }
        throw;
    }
    execute("PRAGMA main.cache_size = " + toText(size));
}

void Database::execute(std::string_view sql)
{
    Statement::forEachIn(*this, sql, [](Statement &statement) {
        statement.run();
        return true;
    });
}

Value Database::scalar(std::string_view sql)
{
    Value value;
    Statement::forEachIn(*this, sql, [&value](Statement &statement) {
        if (statement.columnCount() == 0)
            statement.run();
        else if (statement.step())
            value = statement.column(0);
        return false;
    });
    return value;
}

} // namespace rowsifter::db
