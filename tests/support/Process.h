#pragma once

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

} // namespace rowsifter::test
