#include "CommandRunner.h"

#include "db/engine/Invariant.h"

#include <QMetaObject>

namespace rowsifter::ui {

CommandRunner::CommandRunner(TDataSource &dataSource, db::TFDConnection &connection, QObject *parent)
    : QObject(parent), m_dataSource(dataSource), m_connection(connection)
{
}

CommandRunner::~CommandRunner()
{
    interruptAndWait();
}

void CommandRunner::start(std::function<dedup::CommandResult()> command)
{
    start(std::function<CommandOutcome()>([command = std::move(command)] {
        CommandOutcome made;
        made.result = command();
        return made;
    }));
}

void CommandRunner::start(std::function<CommandOutcome()> command, GridWhileRunning grid)
{
    // A second user of the connection would corrupt the statement it runs.
    ROWSIFTER_INVARIANT(!busy(), "one command at a time on the connection");
    if (grid == GridWhileRunning::Detached)
        m_dataSource.SetEnabled(false);
    const std::uint64_t generation = ++m_generation;
    m_worker = std::thread([this, generation, command = std::move(command), gate = m_workerGate] {
        CommandOutcome outcome;
        try {
            if (gate)
                gate();
            outcome = command();
        } catch (...) {
            outcome = {};
            outcome.failure = std::current_exception();
        }
        // What a failed command made besides its failure is no result of it.
        if (outcome.failure)
            outcome.result.reset();
        // The worker's last act: the outcome goes to the UI thread by value.
        QMetaObject::invokeMethod(
            this, [this, generation, outcome] { handBack(generation, outcome); }, Qt::QueuedConnection);
    });
}

void CommandRunner::handBack(std::uint64_t generation, const CommandOutcome &outcome)
{
    if (generation != m_generation || !busy())
        return;
    // The worker has posted its outcome and touches nothing more; joining makes all it did
    // visible here before the grid reads the query.
    m_worker.join();
    m_dataSource.SetEnabled(true);
    emit finished(outcome);
}

void CommandRunner::interruptAndWait()
{
    if (!busy())
        return;
    m_connection.Interrupt();
    m_worker.join();
    ++m_generation;
    m_dataSource.SetEnabled(true);
}

} // namespace rowsifter::ui
