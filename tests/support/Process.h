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

} // namespace rowsifter::test
