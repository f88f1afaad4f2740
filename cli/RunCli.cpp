/*
 * Takes one command line from its words to an exit status. runCli() answers requests for help
 * first, finds the command in the table, has parseArguments() check the words against it and calls
 * its run function. Bad usage gives status 2, other failures 1 or 130, success and help 0.
 */
#include "CliCommand.h"
#include "HelpText.h"
#include "Interruption.h"

#include <exception>

namespace rowsifter::cli {

namespace {

constexpr std::string_view kTool = kToolName;

void writeUsage(std::ostream &stream)
{
    stream << "Usage: " << kTool << " COMMAND ARGUMENTS\n" << kToolSummary << '\n' << kArgumentsNote << '\n' << kOpeningNote << "\n\n"
           << "Commands:\n";
    for (const CliCommand &command : allCommands())
        stream << "  " << kTool << ' ' << command.usage << "\n      " << command.summary << '\n';
    stream << "\nfind and dedup compare values as --match MODE says:\n";
    // The padding lines the meanings up in a column; a mode name must not exceed 13 characters, or
    // the unsigned subtraction wraps around.
    for (const auto &[mode, meaning] : matchModes())
        stream << "  " << mode << std::string(13 - mode.size(), ' ') << meaning << '\n';
    stream << kMatchNote << '\n' << kOutcomeNote << '\n';
    stream << "\nRows are printed as --format says:\n";
    for (const auto &[format, meaning] : outputFormats())
        stream << "  " << format << std::string(6 - format.size(), ' ') << meaning << '\n';
    stream << kFormatsNote << '\n' << kProgressNote << "\n\nExit status: " << kExitStatus << '\n';
}

bool isHelp(std::string_view word) { return word == "--help" || word == "-h"; }

} // namespace

const std::string *CliArgs::value(std::string_view option) const
{
    // Null means that the option was not given; a flag that takes no value yields a pointer to an
    // empty string. The pointer is good only while these arguments live.
    const auto found = options.find(option);
    return found == options.end() ? nullptr : &found->second;
}

CliArgs parseArguments(const CliCommand &command, std::span<const std::string> words)
{
    CliArgs args;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // Only words that start with two hyphens are options, so "-" and "-5" are positional, and
        // after a bare "--" every word is.
        if (optionsEnded || word.size() < 2 || word.rfind("--", 0) != 0) {
            args.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const CliOption *option = nullptr;
        for (const CliOption &candidate : command.options) {
            if (candidate.name == word)
                option = &candidate;
        }
        if (!option)
            throw UsageError("unknown option " + word);
        if (option->takesValue) {
            if (i + 1 >= words.size())
                throw UsageError("option " + word + " needs a value");
            // The next word is the value whatever it looks like, even "--"; an option given twice
            // keeps its last value.
            args.options[word] = words[++i];
        } else {
            args.options[word] = "";
        }
    }
    const std::size_t given = args.positional.size();
    // lastRepeats lifts the upper bound only: with a count of 2, three words pass but one does
    // not.
    if (given < command.positionalCount || (given > command.positionalCount && !command.lastRepeats))
        throw UsageError("wrong number of arguments");
    return args;
}

int runCli(std::span<const std::string> words, std::ostream &out, std::ostream &err)
{
    if (words.empty()) {
        writeUsage(err);
        return 2;
    }
    if (words.front() == "help") {
        writeUsage(out);
        return 0;
    }
    // Looked for before parsing, so that help is given even with an unknown command or missing
    // arguments; words after "--" are data.
    for (const std::string &word : words) {
        if (word == "--")
            break;
        if (isHelp(word)) {
            writeUsage(out);
            return 0;
        }
    }
    const CliCommand *command = nullptr;
    for (const CliCommand &candidate : allCommands()) {
        if (candidate.name == words.front())
            command = &candidate;
    }
    if (!command) {
        err << kTool << ": unknown command " << words.front() << "\n\n";
        writeUsage(err);
        return 2;
    }
    try {
        const CliArgs args = parseArguments(*command, words.subspan(1));
        command->run(args, out, err);
        out.flush();
        return 0;
    } catch (const UsageError &error) {
        err << kTool << ": " << error.what() << "\nUsage: " << kTool << ' ' << command->usage << '\n';
        return 2;
    } catch (const std::exception &error) {
        // Rows already written are pushed out ahead of the message.
        out.flush();
        err << error.what() << '\n';
        // A signal's stop ends as a shell expects of one: 128 + SIGINT.
        return interruptRequested() ? 130 : 1;
    }
}

} // namespace rowsifter::cli
