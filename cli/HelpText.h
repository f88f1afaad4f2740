#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace rowsifter::cli {

// The tool's own words, beside its command table: --help and the manual page are both made of
// them, so the two can never disagree.
inline constexpr std::string_view kToolName = "rowsifter-cli";
inline constexpr std::string_view kToolSummary = "Finds and removes duplicate rows of a table of a SQLite database file.";
inline constexpr std::string_view kArgumentsNote =
    "DB is the path of an existing database file; TABLE and FIELD are bare names.";

// The --format values, each with what it prints.
inline const std::vector<std::pair<std::string_view, std::string_view>> &outputFormats()
{
    static const std::vector<std::pair<std::string_view, std::string_view>> formats = {
        {"tsv", "(the default) tab-separated; a backslash, tab, line feed and carriage return inside a value or "
                "name are written \\\\, \\t, \\n and \\r; NULL is an empty field, a blob X'hex'"},
        {"csv", "RFC 4180, lines ended by CR LF; NULL is an empty field, a blob X'hex'"},
        {"json", "one object per line, keyed by column name; integers and reals as numbers, text as strings, NULL "
                 "as null, a blob as a string of hex digits"},
    };
    return formats;
}

inline constexpr std::string_view kFormatsNote =
    "With csv and json the status line goes to standard error, so standard output holds only rows.";
inline constexpr std::string_view kProgressNote =
    "On a terminal, find, dedup, count and preview --rows show their progress on standard error; "
    "--quiet turns it off.";
inline constexpr std::string_view kExitStatus =
    "0 done, 1 failed (the engine's message on standard error), 2 usage error.";

} // namespace rowsifter::cli
