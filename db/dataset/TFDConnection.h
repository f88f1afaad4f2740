#pragma once

#include "db/catalogue/Catalogue.h"
#include "db/catalogue/InfoReport.h"
#include "db/engine/ConnectionClient.h"
#include "db/engine/ConnectionParams.h"
#include "db/engine/Database.h"
#include "db/engine/ProgressObserver.h"
#include "db/engine/Value.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace rowsifter::db {

class HistoryFile;

// The one connection to a SQLite database, as the window, the commands and the queries use it:
// a Database (the engine's handle and its settings; see there for how it opens), the catalogue
// listings and the information report over it, and the queries that read through it, which it
// tells before it closes or rolls back. Wherever the engine's own objects take the database (a
// statement, a transaction, a savepoint, a backup), the connection stands for its database.
//
// Opens by Open, and on demand by the operations that run statements (StartTransaction,
// ExecSQL, ExecSQLScalar, the catalogue listings and a query's Open and ExecSQL); nothing else
// opens it.
//
// Not thread-safe: one command at a time, on whichever thread runs it; only Interrupt may be
// called from another thread meanwhile. Failures throw DatabaseError with the engine's message.
class TFDConnection {
public:
    // Starts closed, with the design-time parameters LockingMode=Normal and DriverID=SQLite.
    TFDConnection();
    ~TFDConnection();
    TFDConnection(const TFDConnection &) = delete;
    TFDConnection &operator=(const TFDConnection &) = delete;

    const ConnectionParams &Params() const { return m_database.params(); }

    // Closes the connection, then replaces the whole parameter list by the entries of
    // `connectionString` (none for an empty string).
    void SetConnectionString(std::string_view connectionString);

    // Opens with the current parameters; nothing happens when already open.
    void Open() { m_database.open(); }
    // Closes, sets the connection string and opens again, even for the file already open.
    void Open(std::string_view connectionString);
    // Closes every query on this connection, then the database handle.
    void Close() noexcept { m_database.close(); }
    bool Connected() const { return m_database.isOpen(); }

    // Stops the statement that runs now on another thread, and every statement that runs after
    // it for longer than a moment, with the engine's "interrupted" error, so that a command ends
    // soon and rolls back (a roll-back is short enough to run). Lasts until the connection
    // closes. Safe from any thread, at any time.
    void Interrupt() noexcept { m_database.interrupt(); }
    bool Interrupted() const noexcept { return m_database.interrupted(); }
    // See Database::endInterruption.
    bool EndInterruption() noexcept { return m_database.endInterruption(); }
    // Throws the engine's "interrupted" error once the connection was interrupted.
    void ThrowIfInterrupted() const { m_database.throwIfInterrupted(); }

    // BEGIN DEFERRED: the engine takes no lock until the first read or write.
    void StartTransaction() { m_database.beginTransaction(); }
    // An open result set goes on fetching after the commit. Throws when no transaction is
    // active (a closed connection has none).
    void Commit() { m_database.commit(); }
    // Reads the remaining rows of every open result set first (they stay browsable), then rolls
    // back. Does nothing when no transaction is active (the engine may have ended it already,
    // and a closed connection has none).
    void Rollback() { m_database.rollback(); }
    bool InTransaction() const { return m_database.inTransaction(); }

    // Runs every statement of `sql` to completion, discarding any rows.
    void ExecSQL(std::string_view sql) { m_database.execute(sql); }

    // Runs the first statement of `sql` and returns the first column of its first row; NULL
    // when it yields no row or no column.
    Value ExecSQLScalar(std::string_view sql) { return m_database.scalar(sql); }

    // Empties `list`, then appends the tables and views chosen by `scopes` and `kinds` in
    // catalogue order. An empty scope set filters nothing; osMy leaves out the engine's own
    // "sqlite_" tables. `pattern`, when not empty, is matched with LIKE. Names are never
    // qualified, so `catalogName`, `schemaName` and `fullName` change nothing on SQLite.
    void GetTableNames(std::string_view catalogName, std::string_view schemaName, std::string_view pattern,
                       std::vector<CatalogName> &list, const std::set<ObjectScope> &scopes,
                       const std::set<TableKind> &kinds, bool fullName = true);

    // Empties `list`, then appends the bare column names of `tableName` in definition order
    // (a view's result columns for a view; generated columns included, the hidden columns of a
    // virtual table left out). An unknown table yields an empty list, no error.
    void GetFieldNames(std::string_view catalogName, std::string_view schemaName, std::string_view tableName,
                       std::string_view pattern, std::vector<std::string> &list);

    // Empties `list`, then appends the report's lines for the sections in `items` (see
    // infoReportLines). A closed connection stays closed. Throws DatabaseError when the open
    // database cannot be read; a report that is made has met nothing to tell.
    std::set<InfoReportStatus> GetInfoReport(std::vector<std::string> &list, const std::set<InfoReportItem> &items);

    // Runs `work` with the engine's page cache held to a few pages (see Database::withSmallCache).
    void WithSmallCache(const std::function<void()> &work) { m_database.withSmallCache(work); }
    // Runs `work`, a scan of a table, with a small page cache (see Database::withScanningCache).
    void WithScanningCache(const std::function<void()> &work) { m_database.withScanningCache(work); }

    // The path of the main database's file as the engine opened it; empty for one in memory or
    // while closed.
    std::string FileName() const { return m_database.fileName(); }

    // The engine's running total of rows changed through this connection since it was opened.
    std::int64_t TotalChanges() const { return m_database.totalChanges(); }
    // Whether a foreign key is violated so far in the running transaction: a deferred one that
    // its commit would refuse, with "FOREIGN KEY constraint failed".
    bool HasUnresolvedForeignKeys() const { return m_database.hasUnresolvedForeignKeys(); }

    // Progress of long commands: the observer (or none) is told of each phase that a command
    // begins and, while a statement runs, of the rows that it has scanned so far.
    void SetProgressObserver(ProgressObserver *observer) { m_database.setProgressObserver(observer); }
    bool ObservingProgress() const { return m_database.observingProgress(); }
    // Called by a command as it begins a phase that goes through `total` rows (0: unknown).
    void BeginPhase(std::string phase, std::int64_t total) { m_database.beginPhase(std::move(phase), total); }
    // Counts `rows` more of the running phase, for a command that goes through rows itself.
    void AdvancePhase(std::int64_t rows) noexcept { m_database.advancePhase(rows); }
    // Called as the `statement`-th (from 1) of the `statements` of a text begins to run.
    void BeginStatement(std::int64_t statement, std::int64_t statements)
    {
        m_database.beginStatement(statement, statements);
    }
    // The SQL function, always 1, that counts a row of the phase each time it is called: for a
    // statement whose rows no full scan counts. Present on every open connection.
    static constexpr const char *kProgressStepFunction = Database::kProgressStepFunction;

    // The history that records the de-duplications and the grid's changes made through this
    // connection (db/history), or none: then nothing is recorded. Not owned; free SQL is never
    // recorded.
    void SetHistory(HistoryFile *history) { m_history = history; }
    HistoryFile *History() const { return m_history; }

    // The temporary tables of copied results (CopiedRowSource) that have closed: the next copy
    // drops them, on the thread that makes it, as dropping a large table takes a while. The
    // connection's temporary tables go anyway when it closes. Thread-safe.
    void LeaveCopyBehind(std::string table);
    std::vector<std::string> TakeCopiesLeftBehind();

    // A query registers itself while it uses this connection.
    void attach(ConnectionClient &client) { m_database.attach(client); }
    void detach(ConnectionClient &client) noexcept { m_database.detach(client); }

    operator Database &() noexcept { return m_database; }

private:
    Database m_database;
    HistoryFile *m_history = nullptr;
    std::mutex m_copiesMutex;
    std::vector<std::string> m_copiesLeftBehind;
};

} // namespace rowsifter::db
