/*
 * Starts other programs with posix_spawn and turns their wait status into an exit code. A run to
 * the end sends both output streams to files in a temporary folder and reads them back once the
 * process is gone. A child left running is tracked by its pid and reaped once, by whichever method
 * first sees its end. The process that holds a database lock is such a child, a shell that reports
 * through a file that it is ready and then blocks on a named pipe.
 */
#include "Process.h"

#include "TempDir.h"
#include "TestDatabase.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

extern char **environ;

namespace rowsifter::test {

ProcessResult runProcess(const std::vector<std::string> &argv)
{
    TempDir dir;
    const std::string outPath = dir.file("out");
    const std::string errPath = dir.file("err");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files rather than pipes take the output, so a child that writes a lot cannot stall on a full
    // pipe while this side only waits.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    // The array must end with a null pointer; the others point into argv's strings, which outlive
    // the call.
    args.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv.at(0));

    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = fileBytes(outPath);
    result.err = fileBytes(errPath);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv.at(0));
    m_pid = pid;
}

ChildProcess::~ChildProcess()
{
    // Once reaped, the pid may belong to another process, so no signal may be sent to it.
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
}

bool ChildProcess::running()
{
    if (m_reaped)
        return false;
    // With WNOHANG the result is 0 while the child still runs; when it is the pid, the status is
    // kept for a later wait().
    if (waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_reaped = true;
    return !m_reaped;
}

void ChildProcess::kill(int signal)
{
    if (!m_reaped)
        ::kill(m_pid, signal);
}

int ChildProcess::wait()
{
    if (!m_reaped) {
        waitpid(m_pid, &m_status, 0);
        m_reaped = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

LockingProcess::LockingProcess(const std::string &databasePath, const std::string &statement)
{
    const std::string pipe = m_dir.file("pipe");
    const std::string ready = m_dir.file("ready");
    // The pipe has to exist before the shell starts, because .read opens it and blocks there until
    // a writer comes.
    if (::mkfifo(pipe.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make " + pipe);
    // -bail: a statement that cannot take its lock ends the shell before it says it is ready.
    m_shell = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/sqlite3", "-bail", databasePath, statement, ".shell touch '" + ready + "'", ".read " + pipe});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The shell takes its arguments in order, so the file appears after the statement has run. A
    // throw here destroys m_shell, which kills the shell, before its folder is removed.
    while (!std::filesystem::exists(ready)) {
        if (std::chrono::steady_clock::now() > deadline || !m_shell->running())
            throw std::runtime_error("the shell did not take its lock on " + databasePath);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace rowsifter::test
