#pragma once

#include "Catalogue.h"
#include "ConnectionParams.h"
#include "InfoReport.h"
#include "SqliteHandles.h"
#include "Value.h"

#include <set>
#include <string>
#include <vector>

namespace rowsifter::db {

class TFDQuery;

// The one connection to a SQLite database. Opened on demand with its parameter list: the file
// named by Database (created when missing), or a new in-memory database when there is none.
// Every opening applies, in order: cache_size 10000, locking_mode from LockingMode (EXCLUSIVE
// when absent), synchronous OFF, journal_mode DELETE, foreign_keys ON, and a busy timeout of 0,
// so a lock held by another program fails a statement at once with "database is locked".
//
// Not thread-safe: one command at a time, on whichever thread runs it. Failures throw
// DatabaseError with the engine's message.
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

    // BEGIN DEFERRED: the engine takes no lock until the first read or write.
    void StartTransaction();
    // An open result set goes on fetching after the commit.
    void Commit();
    // Reads the remaining rows of every open result set first (they stay browsable), then rolls
    // back. Does nothing when no transaction is active (the engine may have ended it already).
    void Rollback();
    bool InTransaction() const;

    // Runs every statement of `sql` to completion, discarding any rows.
    void ExecSQL(std::string_view sql);

    // Runs one statement and returns the first column of its first row; NULL when there is none.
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
    // "Not accessible." for a section with nothing to say. Opens the connection first when it
    // is closed and leaves it open; a failure to open is written into "Session info" (and
    // flagged) rather than thrown. A line may hold line breaks: the wrapped option lists.
    // Throws DatabaseError when the open database cannot be read. Defined in InfoReport.cpp.
    std::set<InfoReportStatus> GetInfoReport(std::vector<std::string> &list, const std::set<InfoReportItem> &items);

    // The engine handle, opening on demand.
    sqlite3 *Handle();

private:
    friend class TFDQuery;
    void attach(TFDQuery &query);
    void detach(TFDQuery &query) noexcept;

    ConnectionParams m_params;
    ConnectionHandle m_handle;
    std::vector<TFDQuery *> m_queries;
};

} // namespace rowsifter::db
