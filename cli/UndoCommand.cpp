#include "CliDatabase.h"
#include "Commands.h"
#include "Interruption.h"
#include "ProgressBar.h"
#include "RowOutput.h"

#include "db/catalogue/Catalogue.h"

#include "db/history/HistoryFile.h"
#include "db/history/Undo.h"
#include "dedup/Plural.h"

#include <optional>

namespace rowsifter::cli {

namespace {

// "restored 3 rows of t; 5 rows of other tables changed back with them", with "removed 1 row of
// t" for rows that the action had added. One line, whatever the table's name holds.
std::string countsLine(const db::UndoCounts &counts, const db::ActionSummary &action, bool dryRun)
{
    std::string line;
    const auto add = [&line](const std::string &part) { line += (line.empty() ? "" : "; ") + part; };
    const std::string table = " of " + tsvField(db::displayName(action.table));
    if (counts.restoredInTable > 0 || counts.removedInTable == 0)
        add((dryRun ? "would restore " : "restored ") + dedup::plural(counts.restoredInTable, "row", "rows") + table);
    if (counts.removedInTable > 0)
        add((dryRun ? "would remove " : "removed ") + dedup::plural(counts.removedInTable, "row", "rows") + table);
    const std::int64_t others = counts.restored - counts.restoredInTable + counts.removed - counts.removedInTable;
    if (others > 0)
        add(dedup::plural(others, "row", "rows") + " of other tables " + (dryRun ? "would change" : "changed") +
            " back with them");
    return line;
}

} // namespace

void runUndo(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const bool dryRun = args.has("--dry-run");
    // The dry run writes as the undo would, in a transaction that it rolls back.
    CliDatabase database(args.positional[0], dryRun ? Access::RolledBack : Access::Write);
    db::HistoryFile record(db::HistoryFile::Opening::ExistingFile, args.positional[1]);
    const std::optional<db::ActionSummary> action = record.lastAction();
    if (!action)
        throw db::DatabaseError(0, "nothing to undo: " + args.positional[1] + " records no change");
    std::optional<db::UndoCounts> counts;
    {
        ProgressBar progress(err, ProgressBar::wanted(args));
        progress.follow(database.connection);
        const db::OtherFile otherFile = args.has("--other-file") ? db::OtherFile::Accept : db::OtherFile::Refuse;
        try {
            counts = dryRun ? db::planUndoOfLastAction(record, database.connection, otherFile)
                            : db::undoLastAction(record, database.connection, otherFile);
        } catch (...) {
            rethrowStopped("nothing was changed");
            throw;
        }
    }
    out << countsLine(*counts, *action, dryRun) << '\n';
}

} // namespace rowsifter::cli
