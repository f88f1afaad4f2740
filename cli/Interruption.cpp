/*
 * Turns SIGINT and SIGTERM into interrupts of the connection in use. A detached thread waits for
 * the signal, sets a flag and then interrupts the registered connection every 100 ms; commands
 * register and clear that connection, and a mutex guards the pointer.
 */
#include "Interruption.h"

#include "db/engine/DatabaseError.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace rowsifter::cli {

namespace {

std::mutex g_mutex;
db::TFDConnection *g_connection = nullptr;
std::atomic<bool> g_requested{false};

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void interruptFollowed()
{
    const std::lock_guard lock(g_mutex);
    if (g_connection)
        g_connection->Interrupt();
}

} // namespace

InterruptOnSignal::InterruptOnSignal()
{
    const sigset_t signals = stopSignals();
    // sigwait needs the signals blocked, and threads inherit the mask of their creator, so this
    // must run before other threads start.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int received = 0;
        if (sigwait(&signals, &received) != 0)
            return;
        g_requested = true;
        // Again and again: a connection that the command opens after the signal is stopped too.
        for (;;) {
            interruptFollowed();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();
}

InterruptOnSignal::~InterruptOnSignal() = default;

void followForInterrupts(db::TFDConnection *connection) noexcept
{
    // Interrupt is called under this same lock, so once a call with nullptr returns, the waiting
    // thread no longer uses the old connection.
    const std::lock_guard lock(g_mutex);
    g_connection = connection;
    if (connection && g_requested)
        connection->Interrupt();
}

bool interruptRequested() noexcept
{
    return g_requested;
}

// Call it only inside a catch block, since a bare throw with no current exception ends the
// program. It returns normally when the error is not an interruption, and the caller then rethrows
// the original.
void rethrowStopped(const char *outcome)
{
    try {
        throw;
    } catch (const db::DatabaseError &error) {
        if (error.interrupted() && interruptRequested())
            throw db::DatabaseError(error.code(), std::string("interrupted; ") + outcome);
    } catch (...) {
    }
}

} // namespace rowsifter::cli
