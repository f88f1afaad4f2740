#include "Commands.h"

#include <array>

namespace rowsifter::cli {

std::span<const CliCommand> allCommands()
{
    static const std::array commands = {
        CliCommand{"tables", "tables DB", "the tables and views, in display form, in catalogue order", 1, {},
                   runTables},
        CliCommand{"views", "views DB", "the views, in display form, in catalogue order", 1, {}, runViews},
        CliCommand{"fields", "fields DB TABLE", "the field names of TABLE, one per line", 2, {}, runFields},
        CliCommand{"find", "find DB TABLE FIELD [--rows]",
                   "the rows whose FIELD value occurs twice or more: with --rows every value (NULL as an "
                   "empty line), then the status line",
                   3, {{"--rows", false}}, runFind},
        CliCommand{"info", "info DB",
                   "the database information text: the connection report, the tables and the views", 1, {},
                   runInfo},
        CliCommand{"columns", "columns DB TABLE",
                   "the result columns of TABLE's preview, one per line: name, field kind, declared type "
                   "(tab-separated)",
                   2, {}, runColumns},
    };
    return commands;
}

} // namespace rowsifter::cli
