#pragma once

#include "TDataSource.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "dedup/CommandResult.h"
#include "dedup/DeletionCounts.h"
#include "dedup/DeletionPlan.h"
#include "db/history/HistoryFile.h"
#include "db/history/Undo.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace rowsifter::ui {

// An action of the history taken back: which one, and what came back.
struct UndoneAction {
    db::ActionSummary action;
    db::UndoCounts counts;
};

// How far a text of statements run one after another got: the statements it holds, those that
// ran to their end, and whether one of those could change the database.
struct StatementsDone {
    std::size_t statements = 0;
    std::size_t completed = 0;
    bool changed = false;
};

// How a command on a worker ended, for the window to take over at the hand-back: its result and
// what it made (the rows it opened, the statement it ran, what a de-duplication deleted, the plan
// of a de-duplication for the user to confirm, an action taken back), or the failure it threw or
// handed back. A failure leaves the result empty; the backup that the command wrote before its
// work and, for free SQL, how far its statements got come back with a failure too. Shared, as
// the hand-back is copied through the event queue; only the UI thread touches it once handed
// back.
struct CommandOutcome {
    std::optional<dedup::CommandResult> result;
    std::shared_ptr<db::OpenResult> rows;
    std::optional<std::string> statement;
    std::shared_ptr<dedup::DeletionPlan> plan;
    std::optional<dedup::DeletionCounts> deleted;
    std::optional<UndoneAction> undone;
    std::optional<StatementsDone> statementsDone;
    std::string backup;
    std::exception_ptr failure;
};

// What the grid shows while a command runs: nothing, the data source detached from the shared
// query so that the worker is its only user; or the rows it has, where the worker reads rows
// further through a source lent to it (TFDQuery::LendRowsAhead) and uses the query no other way.
enum class GridWhileRunning { Detached, Shown };

// Runs the window's long commands on a worker thread, one at a time. While one runs, the grid
// and the navigator are detached from the shared query, or read only the rows it holds; the
// outcome comes back by value through the UI thread's event queue, the data source is attached
// again there, and only then is `finished` emitted. The worker touches no widget.
//
// UI thread only, but for the command itself.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    CommandRunner(TDataSource &dataSource, db::TFDConnection &connection, QObject *parent = nullptr);
    // Interrupts and waits for a command still running.
    ~CommandRunner() override;

    // Whether a command runs; from start until its hand-back.
    bool busy() const { return m_worker.joinable(); }

    // Detaches the data source (unless the grid stays shown) and runs `command` on a new worker;
    // returns at once. The
    // command receives nothing from the window but what it captured by value before.
    void start(std::function<CommandOutcome()> command, GridWhileRunning grid = GridWhileRunning::Detached);
    void start(std::function<dedup::CommandResult()> command);

    // Stops the running command and waits for the worker to end: the command rolls back, unless
    // its commit had already begun, in which case it ends whole. Its hand-back is dropped and
    // `finished` is not emitted. For closing the window: the caller then releases the
    // connection. Nothing happens when no command runs.
    void interruptAndWait();

    // Tests: called on the worker just before the command runs, so a test can hold the worker
    // at a point it controls. Empty by default.
    void setWorkerGate(std::function<void()> gate) { m_workerGate = std::move(gate); }

signals:
    void finished(const rowsifter::ui::CommandOutcome &outcome);

private:
    void handBack(std::uint64_t generation, const CommandOutcome &outcome);

    TDataSource &m_dataSource;
    db::TFDConnection &m_connection;
    std::thread m_worker;
    // Each start gets the next number; a hand-back of another number is stale and dropped.
    std::uint64_t m_generation = 0;
    std::function<void()> m_workerGate;
};

} // namespace rowsifter::ui
