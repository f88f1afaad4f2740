/*
 * Keeps the fixed wording of the help and the manual page: constants for the notes, and two lists
 * that pair an option value with its explanation. Nothing here parses or enforces anything, so the
 * text has to be changed by hand when the behaviour it describes changes. The constants are
 * inline, so including the header in several source files still gives one object of each.
 */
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
// The split follows the Access values in CliDatabase.h: Read for the listing commands, RolledBack
// for the dry run, Write for a real dedup. Changing how a command opens its database can make this
// text untrue.
inline constexpr std::string_view kOpeningNote =
    "tables, views, fields, columns, info, preview, count, find and dedup --dry-run change no data: they leave "
    "DB and its WAL byte for byte as they were, journal mode included, take no exclusive lock and work while "
    "other programs have DB open (the dry run writes, but only into memory, and rolls back). dedup and sql "
    "open DB as the window does: locked for their whole run, a WAL file switched to a rollback journal.";

// The --format values, each with what it prints.
inline const std::vector<std::pair<std::string_view, std::string_view>> &outputFormats()
{
    // Each pair is the word typed after --format, then its explanation. Backslashes are doubled
    // for the compiler, so the four before the first comma of the tsv text print as two, which is
    // how an escaped backslash looks in the output.
    static const std::vector<std::pair<std::string_view, std::string_view>> formats = {
        {"tsv", "(the default) tab-separated; a backslash, tab, line feed and carriage return inside a value or "
                "name are written \\\\, \\t, \\n and \\r; NULL is an empty field, a blob X'hex'"},
        {"csv", "RFC 4180, lines ended by CR LF; NULL is an empty field, a blob X'hex'"},
        {"json", "one object per line, keyed by column name; integers and reals as numbers, text as strings, NULL "
                 "as null, a blob as {\"$blob\":\"hex\"} and a text that is not valid UTF-8 as "
                 "{\"$text_hex\":\"hex\"}, the bytes in hex digits"},
    };
    return formats;
}

// The --match values of find and dedup, each with what it compares and examples.
inline const std::vector<std::pair<std::string_view, std::string_view>> &matchModes()
{
    static const std::vector<std::pair<std::string_view, std::string_view>> modes = {
        {"exact", "(the default) values as the engine compares them, under the column's collation: \"Café\" "
                  "and \"cafe\" differ, so do \"北京市\" and \"北京市 \""},
        {"normalized", "a text by its key: Unicode NFKC (full-width letters, digits and punctuation and the "
                       "ideographic space become their ordinary forms), full case folding, white space trimmed "
                       "at both ends and each inner run made one blank. \"ＡＢＣ Ltd\", \" abc  LTD\" and "
                       "\"Abc\u3000ltd\" match (key \"abc ltd\"); so do \"北京市\u3000朝阳区\" and \"北京市 朝阳区 \""},
        {"fingerprint", "the normalized key without accents, split into words at every character that is "
                        "neither a letter nor a digit, the distinct words sorted and joined by one blank. \"Café "
                        "de Flore\" and \"flore, CAFE DE\" match (key \"cafe de flore\"); so do \"朝阳区 北京市\" "
                        "and \"北京市，朝阳区\" (key \"北京市 朝阳区\"). It also matches what a person may keep apart, "
                        "such as \"a-b\" and \"b a\": run dedup --dry-run first"},
    };
    return modes;
}

// The two empty-key cases differ by mode: "--" and "..." both lose every character under
// fingerprint and so match, while normalized keeps the punctuation and tells them apart.
inline constexpr std::string_view kMatchNote =
    "Integers, reals, blobs and NULL compare as they are under every mode, so the integer 1 and the text "
    "\"1\" never match. A text whose key is empty (blanks only; punctuation only under fingerprint) matches "
    "the other such texts, never NULL. find never lists a row that has NULL in any FIELD; dedup groups NULLs "
    "together and may delete such rows, which its dry run lists, unless --nulls distinct keeps every such row "
    "out of the groups.";

// The quoted counts line has the form that countsLine in DedupCommand.cpp builds, where the part
// after the semicolon appears only when rows of other tables changed. The two wordings are
// separate literals and must be kept in step.
inline constexpr std::string_view kOutcomeNote =
    "dedup checks its outcome before it commits: the table must lose exactly the rows it lists, whatever its "
    "triggers and foreign keys do, or nothing is deleted and the message says what differed (\"a trigger kept "
    "2 of the 2 rows from being deleted\", \"a trigger or a foreign-key action deleted 1 row that the rule "
    "keeps\"); --dry-run gives the same verdict. A view or a virtual table is refused. After the completion "
    "line dedup says how many rows went, from how many groups, and how many rows of other tables foreign keys "
    "and triggers changed with them, each row counted once (\"deleted 3 rows in 2 groups; 3 rows of other "
    "tables changed with them\"). TABLE is always the table of DB itself (the main database), never a "
    "temporary one.";

// This is why writeStatusLine is given both streams and the format: a status line among csv or
// json rows would break a program reading them.
inline constexpr std::string_view kFormatsNote =
    "With csv and json the status line (and sql's count of changed rows after it) goes to standard error, so "
    "standard output holds only rows.";
inline constexpr std::string_view kProgressNote =
    "On a terminal, find, dedup, count and preview --rows show their progress on standard error; "
    "--quiet turns it off.";
// 130 follows the shell convention of 128 plus the signal number, SIGINT being 2; SIGTERM is
// reported with the same status.
inline constexpr std::string_view kExitStatus =
    "0 done, 1 failed (the engine's message on standard error), 2 usage error, 130 stopped by Ctrl+C "
    "(SIGINT) or SIGTERM: the command's transaction rolled back, a partial backup removed.";

} // namespace rowsifter::cli
