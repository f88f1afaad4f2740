#include "CliCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> words(argv + 1, argv + argc);
    try {
        return rowsifter::cli::runCli(words, std::cout, std::cerr);
    } catch (...) {
        std::cerr << "rowsifter-cli: unexpected failure\n";
        return 1;
    }
}
