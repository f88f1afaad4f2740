#pragma once

#include "ConnectionClient.h"
#include "ConnectionParams.h"
#include "EngineAccess.h"
#include "ProgressObserver.h"
#include "RowChangeListener.h"
#include "Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace rowsifter::db {

class ChangeCapture;
class MatchKeyFunctions;

// The engine's handle on one SQLite database, with the settings the program runs it under.
// Opened with its parameter list: the file named by Database (created when missing, unless
// OpenMode is ReadWrite or ReadOnly; ReadOnly also keeps every statement from writing it), or a
// new in-memory database when there is none. Every opening turns on the engine's defensive
// mode (ordinary SQL cannot write the shadow tables of virtual tables), then applies, in order:
// cache_size 10000 (CacheSize pages when given), locking_mode from LockingMode (EXCLUSIVE when
// absent), synchronous OFF, journal_mode DELETE (none with JournalMode=Unchanged, which leaves a
// WAL file in WAL mode; in memory with JournalMode=Memory),
// foreign_keys ON, and a busy timeout of 0, so a lock held by another program fails a statement
// at once with "database is locked". CacheSpill=False keeps every changed page of the database
// in memory until its transaction commits; CheckpointOnClose=False leaves the WAL as it is when
// the last connection closes. Together with LockingMode=Normal and JournalMode=Unchanged these
// let a command that commits nothing leave the file and its WAL byte for byte as they were.
// Without Database, Temporary=True opens a new database in a file that the engine removes as
// soon as it has opened it, so it is gone however the program ends (SQLite's private temporary
// database). The key functions of MatchKeyFunction.h are present on every open database.
//
// Opens by open, and on demand by the operations that run statements (beginTransaction,
// execute, scalar, and every statement prepared on it); nothing else opens it. The readers
// attached to it (the queries of the data set) are told before it closes or rolls back, and
// when it is destroyed.
//
// Not thread-safe: one command at a time, on whichever thread runs it; only interrupt may be
// called from another thread meanwhile. Failures throw DatabaseError with the engine's message.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const ConnectionParams &params() const { return m_params; }
    // Closes, then keeps `params` for the next opening.
    void setParams(ConnectionParams params);

    // Opens with the current parameters; nothing happens when already open.
    void open();
    // Tells every attached reader, then closes the handle; nothing happens when closed.
    void close() noexcept;
    bool isOpen() const { return m_handle != nullptr; }

    // Stops the statement that runs now on another thread, and every statement that runs after
    // it for longer than a moment, with the engine's "interrupted" error, so that a command ends
    // soon and rolls back (a roll-back is short enough to run). Lasts until the database closes;
    // does nothing while it is closed. Safe from any thread, at any time.
    void interrupt() noexcept;
    bool interrupted() const noexcept { return m_interrupted.load(); }
    // Once the stopped command has ended: when no statement of the handle is left part way
    // (stepped and not reset), the handle answers again without closing, and true; else false,
    // and the interruption lasts.
    bool endInterruption() noexcept;
    // Throws the engine's "interrupted" error when the database was interrupted: for a command
    // that goes through rows itself, between statements.
    void throwIfInterrupted() const;

    // BEGIN DEFERRED: the engine takes no lock until the first read or write.
    void beginTransaction();
    // Throws when no transaction is active (a closed database has none).
    void commit();
    // Reads the remaining rows of every attached reader first (they stay browsable), then rolls
    // back; the first reader's failure is thrown after the roll-back. Does nothing when closed;
    // rolls nothing back when no transaction is active (the engine may have ended it already).
    void rollback();
    bool inTransaction() const;

    // Runs every statement of `sql` to completion, discarding any rows.
    void execute(std::string_view sql);
    // Runs the first statement of `sql` and returns the first column of its first row; NULL
    // when it yields no row or no column.
    Value scalar(std::string_view sql);

    // Runs `work` with the engine's page cache held to a few pages, then gives it its size back,
    // so that reading every page of a large table (a count) leaves no pages behind in memory.
    // Inside a transaction `work` runs as it is: pages that a change made dirty must stay.
    void withSmallCache(const std::function<void()> &work);
    // Runs `work`, which reads pages of the main database once each (a scan of a table), with
    // the main database's page cache held to a few pages, then gives it its size back: filling a
    // large cache costs more than the scan gains from it. Also inside a transaction, as long as
    // it has changed nothing in the main database; else `work` runs as it is.
    void withScanningCache(const std::function<void()> &work);

    // Whether the schema's triggers fire for the statements prepared from now on; they do after
    // every opening. Opens on demand.
    void enableTriggers(bool enabled);

    // The engine's running total of rows changed through this handle since it was opened.
    std::int64_t totalChanges() const;
    // The rows that the last INSERT, UPDATE or DELETE changed itself (not its triggers').
    std::int64_t changes() const;
    // Whether a foreign key is violated so far in the running transaction: a deferred one that
    // its commit would refuse, with "FOREIGN KEY constraint failed".
    bool hasUnresolvedForeignKeys() const;

    // Progress of long commands: the observer (or none) is told of each phase that a command
    // begins and, while a statement runs, of the rows that it has scanned so far.
    void setProgressObserver(ProgressObserver *observer) { m_progressObserver = observer; }
    bool observingProgress() const { return m_progressObserver != nullptr; }
    // Called by a command as it begins a phase that goes through `total` rows (0: unknown).
    void beginPhase(std::string phase, std::int64_t total);
    // Called by a command that runs the statements of a text one after another, as it begins
    // the `statement`-th (from 1) of `statements`: the phase "executing", rows unknown.
    void beginStatement(std::int64_t statement, std::int64_t statements);
    // Counts `rows` more of the running phase: for a command that goes through rows one by one.
    void advancePhase(std::int64_t rows) noexcept;
    // The SQL function, always 1, that counts a row of the phase each time it is called: for a
    // statement whose rows no full scan counts. Present on every open database.
    static constexpr const char *kProgressStepFunction = "rowsifter_progress_step";

    // Every row that the engine is about to change is told to each listener registered here, in
    // the order they registered (RowChangeListener.h). Registering opens the database on demand;
    // a listener stays registered until it removes itself, and must outlive its registration.
    void addRowChangeListener(RowChangeListener &listener);
    void removeRowChangeListener(RowChangeListener &listener) noexcept;

    // The capture of changed rows (ChangeCapture.h) that the temporary triggers it makes call,
    // through the SQL function kCaptureFunction, present on every open database and callable
    // from those triggers only (never from the schema of a file). One at a time; it sets itself.
    static constexpr const char *kCaptureFunction = "rowsifter_captured_row";
    void setChangeCapture(ChangeCapture *capture) noexcept { m_capture = capture; }
    ChangeCapture *changeCapture() const noexcept { return m_capture; }

    // A reader registers itself while it reads through this database.
    void attach(ConnectionClient &client);
    void detach(ConnectionClient &client) noexcept;

    // The path of the main database's file as the engine opened it; empty for one in memory or
    // while closed.
    std::string fileName() const;

    // The engine handle, opening on demand; for the engine wrappers only.
    sqlite3 *handle(EngineAccess);
    // The engine handle when open, else null; never opens.
    sqlite3 *openHandle(EngineAccess) const { return m_handle.get(); }

private:
    // Runs `work` with the main page cache at kSmallCachePages, then sets it back, also when
    // `work` fails.
    void withCacheShrunk(const std::function<void()> &work);
    struct Closer {
        void operator()(sqlite3 *handle) const noexcept;
    };

    friend struct RowChangeHook;
    friend int onEngineProgress(void *database) noexcept;
    friend void progressStep(sqlite3_context *context, int, sqlite3_value **) noexcept;
    friend void capturedRow(sqlite3_context *context, int count, sqlite3_value **arguments) noexcept;
    void reportProgress() noexcept;
    void countProgressStep() noexcept;
    void installRowChangeHook() noexcept;

    ConnectionParams m_params;
    std::unique_ptr<MatchKeyFunctions> m_matchKeys; // outlives the handle, which holds pointers to it
    // Written by the thread that uses the database, under the mutex; interrupt reads it there.
    std::unique_ptr<sqlite3, Closer> m_handle;
    mutable std::mutex m_handleMutex;
    std::atomic<bool> m_interrupted{false};
    ProgressObserver *m_progressObserver = nullptr;
    ProgressState m_progress;
    std::vector<ConnectionClient *> m_clients;
    std::vector<RowChangeListener *> m_rowChangeListeners;
    ChangeCapture *m_capture = nullptr;
};

} // namespace rowsifter::db
