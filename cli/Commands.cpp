/*
 * Holds the one table that ties each command word to its help text, its argument rules and the
 * function that runs it. The parser's rules and the help text's words sit side by side in an
 * entry, but nothing derives one from the other: an option added to a usage string is accepted
 * only once it is in the option list as well. The functions themselves live in other files and are
 * reached through the pointers stored here.
 */
#include "Commands.h"

#include <array>

namespace rowsifter::cli {

// Returns a view, not a copy, so the table has to outlive every caller; its static storage sees to
// that, and the string_view members point at literals, which last as long as the program. The
// order of the entries is the order of the help text, so moving one changes what the user reads. A
// new command needs its function declared in Commands.h and an entry here; the declaration alone
// makes it compile but leaves it out of the table.
std::span<const CliCommand> allCommands()
{
    // The element count is deduced from the initialisers, so adding an entry needs no number
    // changed. The positional count is a rule the run functions lean on: runFields reads
    // positional[1] without a check, so its entry must demand 2. With the trailing true the last
    // argument may repeat: "dedup DB T a b c" gives five positionals, and ruleOf takes those from
    // index 2 on, a, b and c, as fields. In an option pair, true means that a value follows, as
    // for --limit; runDedup dereferences that value once has() says that the option is present.
    static const std::array commands = {
        CliCommand{"tables", "tables DB",
                   "the tables and views, in display form, in catalogue order, one per line, each written as a "
                   "tsv value (a line feed inside a name as \\n)",
                   1, {}, runTables},
        CliCommand{"views", "views DB", "the views, in display form, in catalogue order, one per line as tables",
                   1, {}, runViews},
        CliCommand{"fields", "fields DB TABLE",
                   "the field names of TABLE, generated columns included, one per line, each written as a tsv value",
                   2, {}, runFields},
        CliCommand{"find",
                   "find DB TABLE FIELD... [--rows [--format tsv|csv|json]] [--match MODE] [--nulls equal|distinct] "
                   "[--quiet]",
                   "the rows whose FIELD value occurs twice or more (with several fields: whose values in all "
                   "of them do), compared as --match says; a row with NULL in any FIELD is never listed, under "
                   "--nulls equal (the default) and distinct alike. With "
                   "--rows, first every listed row's values as the table holds them (never their keys), one row "
                   "a line (NULL as an empty field in tsv); then the status line. Examples: find cells.db towers "
                   "lac cell --rows; find shops.db shops address --match fingerprint --rows",
                   3,
                   {{"--rows", false}, {"--format", true}, {"--match", true}, {"--nulls", true}, {"--quiet", false}},
                   runFind, true},
        CliCommand{"dedup",
                   "dedup DB TABLE FIELD... [--match MODE] [--nulls equal|distinct] [--keep-by COLUMN] "
                   "[--keep largest|smallest] [--backup FILE] [--undo-file PATH | --dry-run [--limit N]] [--quiet]",
                   "deletes, in each group of rows equal in every FIELD (compared as --match says; under --nulls "
                   "equal, the default, NULLs form a group of their own, so rows with NULL may go; under --nulls "
                   "distinct, a row with NULL in any FIELD never goes and makes no other row go), every row "
                   "whose id is smaller than the group's largest, in one transaction, and prints the completion "
                   "line, then the rows deleted and their groups (and the rows of other tables that changed with "
                   "them); --keep-by COLUMN "
                   "decides by another column (rowid: the row number, when no column takes that name), --keep "
                   "smallest keeps the smallest value instead (a NULL never goes, ties stay); --backup first "
                   "copies the whole database to the new file FILE, named exactly as given, never DB itself or "
                   "one of its journal files (-journal, -wal, -shm) under any name of DB's file, and no more open "
                   "to others than DB; a copy that fails (a full disk, a file-size limit) is removed; "
                   "--undo-file records every row that the de-duplication deletes or changes, in any table, into "
                   "the new file PATH (readable by its owner only; never an existing file, DB or one of its "
                   "journal files), in the same transaction, so that undo can take it back; a record that cannot "
                   "be written deletes nothing; "
                   "--dry-run deletes nothing and lists, per "
                   "group, its values (its keys under --match), the value kept and those that would go, "
                   "separated by commas (a comma inside a value written \\,); --limit caps the groups listed. "
                   "Examples: dedup cells.db towers lac cell lat lon; dedup log.db events device --keep-by "
                   "logged_at --keep smallest; dedup shops.db shops name --match normalized --dry-run; dedup cells.db "
                   "towers lac cell --nulls distinct",
                   3,
                   {{"--dry-run", false},
                    {"--limit", true},
                    {"--backup", true},
                    {"--undo-file", true},
                    {"--keep-by", true},
                    {"--keep", true},
                    {"--match", true},
                    {"--nulls", true},
                    {"--quiet", false}},
                   runDedup, true},
        CliCommand{"undo", "undo DB PATH [--dry-run] [--other-file] [--quiet]",
                   "takes back the de-duplication that dedup --undo-file recorded in PATH, in one transaction: "
                   "every row it deleted reads back as it read before, with its row number or key, its values "
                   "and their types, and what foreign keys and triggers changed with them is put back too; then "
                   "prints how many rows came back. Refused whole, with nothing changed, when a row changed "
                   "since (edited, deleted, or a new row took a deleted row's number), when a row that the "
                   "de-duplication kept of a group is gone or holds other values, when a table it changed is "
                   "defined otherwise now, when a foreign key or a unique index would break, when PATH cannot "
                   "be written, and when DB is another file than the one the de-duplication changed (PATH names "
                   "it), unless --other-file says it is meant (a copy restored from a backup, say). Once done, "
                   "PATH records nothing more. --dry-run makes every check and every write in a transaction "
                   "that it rolls back, says what it would restore, and changes neither DB nor PATH. Example: "
                   "dedup cells.db towers lac cell --undo-file towers.undo; undo cells.db towers.undo",
                   2, {{"--dry-run", false}, {"--other-file", false}, {"--quiet", false}}, runUndo},
        CliCommand{"preview", "preview DB TABLE [--rows [--format tsv|csv|json]] [--quiet]",
                   "opens every row of TABLE and prints the status line; with --rows first the column names "
                   "and every row",
                   2, {{"--rows", false}, {"--format", true}, {"--quiet", false}}, runPreview},
        CliCommand{"count", "count DB TABLE FIELD [--quiet]",
                   "the number of rows of TABLE, as the status line; FIELD only names the count, but one that "
                   "TABLE lacks is refused, as find and dedup refuse it",
                   3, {{"--quiet", false}}, runCount},
        CliCommand{"sql", "sql DB TEXT [--rows [--format tsv|csv|json]]",
                   "runs TEXT as it stands: executed when it holds delete, create, update or insert (any "
                   "letter case, anywhere), opened otherwise; prints the status line, then how many rows the "
                   "statements changed (\"changed 3 rows\", those of triggers and foreign-key actions "
                   "included); with --rows first the rows of an opened result as preview prints them, or those "
                   "of an executed statement that returns rows (DELETE ... RETURNING). The run stops after the "
                   "first statement that yields rows: when statements follow it, they are not run and sql "
                   "fails, the changes made up to there staying. Refuses, before anything runs, a TEXT with a "
                   "statement that begins with BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT or RELEASE, or explains "
                   "one (also after comments and byte-order marks); the engine refuses them too, however they "
                   "are written: the tool manages transactions itself",
                   2, {{"--rows", false}, {"--format", true}}, runSql},
        CliCommand{"info", "info DB",
                   "the database information text: the connection report, the tables and the views", 1, {},
                   runInfo},
        CliCommand{"columns", "columns DB TABLE",
                   "the result columns of TABLE's preview, one per line: name, field kind, declared type "
                   "(tab-separated)",
                   2, {}, runColumns},
    };
    // The array is built on the first call, since its option vectors need run-time construction,
    // and later calls return a span over the same elements. Initialisation of a local static is
    // guarded by the language, so two threads calling at once still build it once. Adjacent
    // literals in the entries are joined with nothing between them, so each piece carries its own
    // trailing blank; dropping one runs two words together in the help. A doubled backslash in a
    // literal prints as one.
    return commands;
}

} // namespace rowsifter::cli
