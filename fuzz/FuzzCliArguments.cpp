// The command-line argument parser: the words (split at NUL bytes) for every command, and the
// whole tool's usage path, never crash; a parse either fails as a usage error or gives the
// command its number of positional arguments.
#include "cli/CliCommand.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace rowsifter::cli;
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    for (const CliCommand &command : allCommands()) {
        try {
            const std::size_t given = parseArguments(command, words).positional.size();
            if (given < command.positionalCount || (given > command.positionalCount && !command.lastRepeats))
                std::abort();
        } catch (const UsageError &) {
        }
    }
    return 0;
}
