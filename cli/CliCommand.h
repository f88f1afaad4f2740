#pragma once

#include <map>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::cli {

// A mistake in how the tool was called; exits with status 2 after the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CliOption {
    std::string_view name; // "--rows"
    bool takesValue;
};

struct CliArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> options; // present options; "" for flags

    bool has(std::string_view option) const { return options.find(option) != options.end(); }
    const std::string *value(std::string_view option) const;
};

struct CliCommand {
    std::string_view name;
    std::string_view usage;   // "find DB TABLE FIELD [--rows]"
    std::string_view summary; // one line for the help text
    std::size_t positionalCount;
    std::vector<CliOption> options;
    // Writes its results to `out` (and what is not data to `err`); throws on failure (the message
    // goes to standard error).
    void (*run)(const CliArgs &args, std::ostream &out, std::ostream &err);
    bool lastRepeats = false; // the last positional argument may be given more than once
};

// Every command of the tool, in the order the help text lists them.
std::span<const CliCommand> allCommands();

// Splits `words` by the command's option list; throws UsageError on unknown options, missing
// option values and a wrong number of positional arguments. "--" ends the options, so an
// argument that looks like an option (a field named "--rows") can follow it.
CliArgs parseArguments(const CliCommand &command, std::span<const std::string> words);

// Runs the tool; returns the exit status (0 done, 1 failed, 2 usage error).
int runCli(std::span<const std::string> words, std::ostream &out, std::ostream &err);

} // namespace rowsifter::cli
