#pragma once

#include "TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace rowsifter::test {

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally (a crash)
    std::string out;
    std::string err;
};

// Runs `argv` to its end and collects its output.
ProcessResult runProcess(const std::vector<std::string> &argv);

// A process started and left running; killed (SIGKILL) and reaped when destroyed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool running();
    void kill(int signal);
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int wait();

private:
    int m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// Another program holding a lock on a database file: the sqlite3 shell runs `statement`
// ("BEGIN EXCLUSIVE", "BEGIN IMMEDIATE") and then blocks, reading a pipe that nobody writes,
// until this object ends it. The constructor returns once the lock is held (another connection
// finds the file busy), or throws when that does not happen within a minute.
class LockingProcess {
public:
    LockingProcess(const std::string &databasePath, const std::string &statement);

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_shell;
};

} // namespace rowsifter::test
