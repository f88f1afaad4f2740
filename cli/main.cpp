#include "CliCommand.h"
#include "Interruption.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // Past a file-size limit (ulimit -f) a write then fails (EFBIG) and the command with the
    // engine's message, rolled back or removed, rather than the signal ending the program in the
    // middle of the write.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl+C stops the command as the window's "停止" does: rolled back, nothing left behind.
    const rowsifter::cli::InterruptOnSignal interruptOnSignal;
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> words(argv + 1, argv + argc);
    try {
        return rowsifter::cli::runCli(words, std::cout, std::cerr);
    } catch (...) {
        std::cerr << "rowsifter-cli: unexpected failure\n";
        return 1;
    }
}
