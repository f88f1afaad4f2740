#pragma once

#include "Catalogue.h"
#include "ConnectionParams.h"
#include "InfoReport.h"
#include "Progress.h"
#include "Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace rowsifter::db {

class Statement;
class ScopedAggregate;
class MatchKeyFunctions;
class TFDConnection;
void BackupDatabase(TFDConnection &connection, const std::string &path);

// The key to the engine's handle: only the data layer's engine wrappers can make one.
class EngineAccess {
    EngineAccess() = default;
    friend class Statement;
    friend class ScopedAggregate;
    friend void BackupDatabase(TFDConnection &connection, const std::string &path);
};

// What a connection asks of the queries that read through it.
class ConnectionClient {
public:
    // The connection closes: drop the result set and the engine's statement.
    virtual void connectionClosing() noexcept = 0;
    // A roll-back follows: read the remaining rows and let go of the engine's statement, so the
    // rows stay browsable. Throws when reading fails; the statement is let go all the same.
    virtual void beforeRollback() = 0;
    // The connection is destroyed before the client.
    virtual void connectionDestroyed() noexcept = 0;

protected:
    ~ConnectionClient() = default;
};

// The one connection to a SQLite database. Opened with its parameter list: the file named by
// Database (created when missing, unless OpenMode is ReadWrite), or a new in-memory database
// when there is none. Every opening turns on the engine's defensive mode (ordinary SQL cannot
// write the shadow tables of virtual tables), then applies, in order: cache_size 10000,
// locking_mode from LockingMode (EXCLUSIVE when absent), synchronous OFF, journal_mode DELETE,
// foreign_keys ON, and a busy timeout of 0, so a lock held by another program fails a
// statement at once with "database is locked". The key functions of MatchKeyFunction.h are
// present on every open connection.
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

    const ConnectionParams &Params() const { return m_params; }

    // Closes the connection, then replaces the whole parameter list by the entries of
    // `connectionString` (none for an empty string).
    void SetConnectionString(std::string_view connectionString);

    // Opens with the current parameters; nothing happens when already open.
    void Open();
    // Closes, sets the connection string and opens again, even for the file already open.
    void Open(std::string_view connectionString);
    // Closes every query on this connection, then the database handle.
    void Close() noexcept;
    bool Connected() const { return m_handle != nullptr; }

    // Stops the statement that runs now on another thread, and every statement that runs after
    // it for longer than a moment, with the engine's "interrupted" error, so that a command ends
    // soon and rolls back (a roll-back is short enough to run). Lasts until the connection
    // closes. Safe from any thread, at any time.
    void Interrupt() noexcept;
    bool Interrupted() const noexcept { return m_interrupted.load(); }

    // BEGIN DEFERRED: the engine takes no lock until the first read or write.
    void StartTransaction();
    // An open result set goes on fetching after the commit. Throws when no transaction is
    // active (a closed connection has none).
    void Commit();
    // Reads the remaining rows of every open result set first (they stay browsable), then rolls
    // back. Does nothing when no transaction is active (the engine may have ended it already,
    // and a closed connection has none).
    void Rollback();
    bool InTransaction() const;

    // Runs every statement of `sql` to completion, discarding any rows.
    void ExecSQL(std::string_view sql);

    // Runs the first statement of `sql` and returns the first column of its first row; NULL
    // when it yields no row or no column.
    Value ExecSQLScalar(std::string_view sql);

    // Empties `list`, then appends the tables and views chosen by `scopes` and `kinds` in
    // catalogue order. An empty scope set filters nothing; osMy leaves out the engine's own
    // "sqlite_" tables. `pattern`, when not empty, is matched with LIKE. Names are never
    // qualified, so `catalogName`, `schemaName` and `fullName` change nothing on SQLite.
    void GetTableNames(std::string_view catalogName, std::string_view schemaName, std::string_view pattern,
                       std::vector<CatalogName> &list, const std::set<ObjectScope> &scopes,
                       const std::set<TableKind> &kinds, bool fullName = true);

    // Empties `list`, then appends the bare column names of `tableName` in definition order
    // (a view's result columns for a view). An unknown table yields an empty list, no error.
    void GetFieldNames(std::string_view catalogName, std::string_view schemaName, std::string_view tableName,
                       std::string_view pattern, std::vector<std::string> &list);

    // Empties `list`, then appends the report's lines for the sections in `items`, always in
    // the order of InfoReportItem: each section between two lines of 32 "=" around its title,
    // "Not accessible." for a section with nothing to say. A closed connection stays closed:
    // its "Session info" says "Not connected to DBMS.". A line may hold line breaks: the
    // wrapped option lists. Throws DatabaseError when the open database cannot be read.
    // Defined in InfoReport.cpp.
    std::set<InfoReportStatus> GetInfoReport(std::vector<std::string> &list, const std::set<InfoReportItem> &items);

    // Runs `work` with the engine's page cache held to a few pages, then gives it its size back,
    // so that reading every page of a large table (a count) leaves no pages behind in memory.
    // Inside a transaction `work` runs as it is: pages that a change made dirty must stay.
    void WithSmallCache(const std::function<void()> &work);

    // The engine's running total of rows changed through this connection since it was opened.
    std::int64_t TotalChanges() const;
    // The rows that the last finished INSERT, UPDATE or DELETE changed in its own table.
    std::int64_t RowsAffected() const;
    // The row number of the row that the last successful INSERT added.
    std::int64_t LastInsertRowid() const;
    // Whether a foreign key is violated so far in the running transaction: a deferred one that
    // its commit would refuse, with "FOREIGN KEY constraint failed".
    bool HasUnresolvedForeignKeys() const;

    // Progress of long commands: the observer (or none) is told of each phase that a command
    // begins and, while a statement runs, of the rows that it has scanned so far.
    void SetProgressObserver(ProgressObserver *observer) { m_progressObserver = observer; }
    bool ObservingProgress() const { return m_progressObserver != nullptr; }
    // Called by a command as it begins a phase that goes through `total` rows (0: unknown).
    void BeginPhase(std::string phase, std::int64_t total);
    // The SQL function, always 1, that counts a row of the phase each time it is called: for a
    // statement whose rows no full scan counts. Present on every open connection.
    static constexpr const char *kProgressStepFunction = "rowsifter_progress_step";

    // A query registers itself while it uses this connection.
    void attach(ConnectionClient &client);
    void detach(ConnectionClient &client) noexcept;

    // The engine handle, opening on demand; for the engine wrappers only.
    sqlite3 *Handle(EngineAccess);
    // The engine handle when open, else null; never opens.
    sqlite3 *OpenHandle(EngineAccess) const { return m_handle.get(); }

private:
    struct Closer {
        void operator()(sqlite3 *handle) const noexcept;
    };

    ConnectionParams m_params;
    std::unique_ptr<MatchKeyFunctions> m_matchKeys; // outlives the handle, which holds pointers to it
    // Written by the thread that uses the connection, under the mutex; Interrupt reads it there.
    std::unique_ptr<sqlite3, Closer> m_handle;
    mutable std::mutex m_handleMutex;
    std::atomic<bool> m_interrupted{false};
    ProgressObserver *m_progressObserver = nullptr;
    ProgressState m_progress;

    friend int onEngineProgress(void *connection) noexcept;
    friend void progressStep(sqlite3_context *context, int, sqlite3_value **) noexcept;
    void reportProgress() noexcept;
    void countProgressStep() noexcept;
    std::vector<ConnectionClient *> m_clients;
};

} // namespace rowsifter::db
