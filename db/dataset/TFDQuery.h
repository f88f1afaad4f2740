#pragma once

#include "DataSetObservers.h"
#include "EditTarget.h"
#include "ResultSet.h"
#include "RowEditor.h"
#include "WrittenRows.h"
#include "db/sql/SqlLines.h"
#include "TFDConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rowsifter::db {

struct QueryFetchOptions {
    std::size_t RowsetSize = 50; // rows per packet
    // False: rows already read can be shown again, as a grid needs. True: the rows are read
    // straight through, and only the packet being read is held (the command-line tool).
    bool Unidirectional = false;
};

// A result set taken out of the query that opened it, with what it was opened from: how a
// command run on a worker hands its rows back by value, for the window's query to install.
struct OpenResult {
    std::string sql;            // the statement text
    std::string recordCountSql; // see SetRecordCountSQL; may be empty
    std::unique_ptr<ResultSet> result;
    std::optional<std::int64_t> recordCount; // counted already, when known
};

// Receives the rows of the statement that ends an ExecSQL (one that yields result columns, such
// as a DELETE ... RETURNING), which ExecSQL otherwise discards: the column names, then each row
// as the engine yields it. Either may be empty.
struct ExecutedRows {
    std::function<void(const std::vector<std::string> &names)> columns;
    std::function<void(const Row &row)> row;
};

// The shared query: a statement text, and the result set of its last successful Open, with a
// current row. Rows are read in packets, only on demand, into a cache of bounded size that reads
// a dropped packet again when it is needed (QueryCursor.h); a plain SELECT * of a table is read
// by key ranges, so that its last rows are read directly.
//
// The result set can be changed row by row (Edit, Insert, Delete): the pending change lives in a
// RowEditor, is written to the update table of the statement when it is posted (RowChange.h),
// and a row written stays where the user put it, whatever later packets bring. A pending change
// is posted before the current row moves, or dropped when nothing was changed. Closing drops it
// unwritten.
//
// Not thread-safe: one thread at a time (the UI thread, or a worker while the window's data
// source is detached). Observers are told on the thread that made the change.
class TFDQuery : private ConnectionClient {
public:
    explicit TFDQuery(TFDConnection &connection);
    ~TFDQuery();
    TFDQuery(const TFDQuery &) = delete;
    TFDQuery &operator=(const TFDQuery &) = delete;

    TFDConnection &Connection() const;
    void SetConnection(TFDConnection &connection);

    // The statement lines; every change closes the query.
    SqlLines &SQL() { return m_sql; }
    const SqlLines &SQL() const { return m_sql; }
    QueryFetchOptions &FetchOptions() { return m_fetchOptions; }

    // Runs the statements of the text in order until one yields result columns and opens its
    // result set, fetching the first packet. Statements before it run to completion and their
    // changes stand. Throws when the text is blank, on any engine error, and when no statement
    // yields columns (after all of them have run); the query is then closed.
    // Does nothing when the query is already open.
    void Open();

    // Runs the statements of the text in order, each to completion, stopping after the first
    // one that yields columns; its rows go to `rows`, or are discarded, and the query stays
    // closed. Refuses, before anything runs, a text whose first statement is a query (SELECT,
    // EXPLAIN, VALUES, or WITH leading to a SELECT).
    void ExecSQL(const ExecutedRows &rows = {});

    // How far the last Open, ExecSQL or Refresh went through the text: the statements that it
    // ran (the one opened included), and the text after the last of them, which it did not run:
    // blanks and comments, or the statements after one that yields columns. Counted up to a
    // failure.
    std::size_t StatementsRun() const { return m_statementsRun; }
    const std::string &UnrunText() const { return m_unrunText; }
    // Of those, the statements that ran to their end (the one opened, once open), and whether
    // one of them could change the database (it is not read-only): what stands of a run that
    // failed or was stopped part way, in the connection's automatic-commit mode.
    std::size_t StatementsCompleted() const { return m_statementsCompleted; }
    bool CompletedChanges() const { return m_completedChanges; }
    // Called before each statement of an Open or ExecSQL runs, with its number (from 1): how a
    // command tells its progress through a text of several statements. Empty by default.
    void SetStatementObserver(std::function<void(std::size_t statement)> observer)
    {
        m_statementObserver = std::move(observer);
    }
    const std::function<void(std::size_t statement)> &StatementObserver() const { return m_statementObserver; }

    // Discards the result set and frees its statement. Safe to call at any time.
    void Close() noexcept;

    bool Active() const { return m_result != nullptr; }

    // Total rows of the open result set, read or not, new rows included; 0 when closed. Counting
    // never pulls the rows of a read-only statement into memory and never runs a changing
    // statement twice. The count is kept until the result set changes.
    std::int64_t RecordCount();

    // A statement whose single value the caller guarantees equals the number of rows that the
    // query's statement yields; RecordCount runs it instead of counting the statement itself.
    // Set it after the statement text and before Open: every change of the text clears it.
    void SetRecordCountSQL(std::string sql);

    // The open result set (its columns), or null.
    const ResultSet *Result() const { return m_result.get(); }

    // Rows that the grid may show now: those up to the furthest packet read, or all once their
    // number is known (after Last); and the row at such a position, the pending change of the
    // current row included. Reading a row may read its packet again; that can throw.
    std::size_t FetchedCount() const { return m_result ? m_result->fetchedCount() : 0; }
    const Row &RowAt(std::size_t position);

    bool CanFetchMore() const { return m_result && !RowsLent() && m_result->canFetchMore(); }
    // Reads the next packet of RowsetSize rows; returns how many came. When the engine fails
    // partway, the rows read before the failure stay and are announced, then the error is thrown.
    std::size_t FetchNext();
    std::size_t FetchAll();

    // Reading on another thread while the rows read so far stay shown, where the next rows may
    // be long in coming (each is what a statement's step finds, and a filter may step over many
    // rows for it): the result's source is lent with what to read (LendRowsAhead, the next
    // packet or every row to the end; LendRowsAround, the packet of a reached row that the cache
    // let go), read there (SourceLoan::read), and taken back here, its rows announced as fetched.
    // Only while browsing. Meanwhile nothing reads or writes through the query: HeldRowAt shows
    // the rows held, moving among the rows fetched is allowed, and editing, counting and
    // reading throw; the rows that the grid wrote stay as they are (the source passes over them
    // on the other thread).
    bool ReadsSlowly() const { return m_result && m_result->cursor().readsSlowly(); }
    bool RowsLent() const { return m_result && m_result->cursor().lent(); }
    SourceLoan LendRowsAhead(bool toEnd);
    SourceLoan LendRowsAround(std::size_t position);
    // A loan of a result set since closed is dropped. Its failure is the caller's to report.
    void TakeRowsBack(SourceLoan loan);
    // The row at a fetched position when it is held in memory (the pending row included), else
    // null; reads nothing.
    const Row *HeldRowAt(std::size_t position);

    // The current row and the beginning-of-set and end-of-set flags.
    std::size_t RecNo() const { return m_current; }
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    void First();
    void Prior();
    void Next();
    void Last();
    // Moves to a row already fetched, as a click in the grid does.
    void MoveTo(std::size_t row);

    // Editing. Each write goes to the database when posted; a failure leaves the database as it
    // was and the row with its pending change, and is thrown.
    DataSetState State() const { return m_editor.state(); }
    // Whether a column of the result set is written by edits; the others are read-only. Reads
    // the update table's definition the first time; false when it cannot be read.
    bool FieldWritable(std::size_t column);
    // Why a column is not written, in words for the user: the result set cannot be traced to
    // single rows of its update table, the update table is a view, the column is a generated
    // one, or the table's column is shown twice; the error, when the definition cannot be read.
    // Empty for a written column and for one read-only as a matter of course (an expression,
    // another table's column).
    std::string FieldReadOnlyReason(std::size_t column);
    // Puts the current row into editing (nothing happens while inserting or on an empty set).
    void Edit();
    // Adds an empty row before the current one, or at the end, and makes it current.
    void Insert();
    void Append();
    // Gives a column of the current row a new value, going into editing first when browsing.
    // Throws for a column that is not written.
    void SetFieldValue(std::size_t column, Value value);
    // Whether the pending row has a value that differs from what it had.
    bool Modified() const { return m_editor.modified(); }
    // Writes the pending change: an edited row's changed columns, or a new row (a row of
    // defaults when nothing was given); nothing for an edited row that did not change. A new
    // row then shows what the table holds, the values the engine filled in included. Back to
    // browsing.
    void Post();
    // Drops the pending change: an edited row gets its values back, a new row goes.
    void Cancel();
    // Posts a changed row, drops an unchanged one: what moving to another row does, and what
    // must happen before a command replaces or closes the result set. A failed post leaves the
    // change pending and is thrown.
    void CheckBrowseMode();
    // Deletes the current row from the update table and from the result set (a new row that
    // was not posted is only dropped); the next row becomes current.
    void Delete();
    // The rows of the update table besides those written that the triggers of the writes made
    // here changed, and that the result set still shows as they were read: counted once per
    // write, from the opening (or refresh) of the result set on. Always 0 where the rows are read
    // by key (a table's preview): there those rows are read again at once, and those deleted
    // leave the result set. Observers hear of a rise through OtherRowsChanged.
    std::size_t RowsChangedByTriggers() const { return m_rowsChangedByTriggers; }
    // Posts, runs the statements of the text that cannot change the database again from the
    // start (a changing one is passed over: showing rows again must not write them again), and
    // finds the current row again: by its key values when the result set has key columns, else
    // by its position (the last row when there are fewer now), fetching the packets it takes.
    // When no such statement yields rows, the rows stay as they are. An interrupt of the
    // connection stops the search too, with the engine's "interrupted" error.
    void Refresh();

    // Hands the open result set over, statement text and count included, leaving the query
    // closed; an empty result when the query is closed. For a query of a worker's own.
    OpenResult TakeResult();
    // Replaces the statement text and the result set by `taken`, as if the text had been opened
    // here: the current row is the first, the count is the one taken along.
    void InstallResult(OpenResult taken);
    // Lets go of the engine's statement while keeping the rows reachable (they are read again on
    // demand): before another user of the connection commits or rolls back on another thread.
    // A changing statement's remaining rows are read first.
    void ReleaseStatement();

    void AddObserver(DataSetObserver &observer);
    void RemoveObserver(DataSetObserver &observer);

private:
    void connectionClosing() noexcept override { Close(); }
    void beforeRollback() override;
    void connectionDestroyed() noexcept override { m_connection = nullptr; }

    void openOn(Statement statement);
    void adopt(std::unique_ptr<ResultSet> result);
    // Runs the statements of `text` in order until one yields columns, and opens it; with
    // `skipWrites`, those that could change the database are passed over. False when none
    // yields columns; `anyStatement` tells whether the text held a statement at all.
    bool openFirstResult(const std::string &text, bool skipWrites, bool &anyStatement);
    // Before a run of the text: nothing run, nothing left.
    void beginRun();
    // A statement of the run begins, and one ran to its end.
    void statementBegins();
    void statementCompleted(const Statement &statement);
    // Closes the query, handing over the result set it had (null when closed).
    std::unique_ptr<ResultSet> release() noexcept;
    const EditTarget &target();
    void insertAt(std::size_t row);
    void removeCurrentRow();
    void endEditing();
    void moved();
    std::size_t fetch(std::size_t maxRows);
    std::int64_t countRows();
    // Before a write: the count of the rows as they are, so that it stays right afterwards.
    void countBeforeWriting();
    // After a write: the other rows that its triggers changed (WrittenRows::follow), with the
    // current row and the count kept right and the observers told. The write stands whatever
    // happens here.
    void followTriggers(const TriggeredRows &others);
    void notify(DataSetEvent event) { m_observers.notify(event); }
    // Throws while the source is lent: nothing reads or writes through the query then.
    void refuseWhileLent() const;
    SourceLoan lent(SourceLoan loan);

    TFDConnection *m_connection;
    SqlLines m_sql;
    QueryFetchOptions m_fetchOptions;
    std::unique_ptr<ResultSet> m_result;
    std::optional<std::int64_t> m_recordCount;
    std::string m_recordCountSql;
    std::size_t m_statementsRun = 0;
    std::size_t m_statementsCompleted = 0;
    bool m_completedChanges = false;
    std::function<void(std::size_t)> m_statementObserver;
    std::string m_unrunText;
    std::size_t m_current = 0;
    bool m_bof = true;
    bool m_eof = true;

    std::optional<EditTarget> m_target; // worked out at the first edit of a result set
    RowEditor m_editor;
    // The rows written through this result set, and those their triggers changed.
    WrittenRows m_written;
    std::size_t m_rowsChangedByTriggers = 0;
    DataSetObservers m_observers;
};

} // namespace rowsifter::db
