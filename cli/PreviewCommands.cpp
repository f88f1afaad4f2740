#include "CliDatabase.h"
#include "Commands.h"
#include "ProgressBar.h"
#include "RowOutput.h"

#include "dedup/CountRecords.h"
#include "dedup/FieldCheck.h"
#include "dedup/FreeSQL.h"
#include "dedup/Plural.h"
#include "dedup/PreviewTable.h"

#include <optional>

namespace rowsifter::cli {

void runPreview(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &table = args.positional[1];
    if (table.empty())
        throw UsageError("TABLE is empty");
    const OutputFormat format = outputFormatOf(args);
    CliDatabase database(args.positional[0], Access::Read);
    database.query.FetchOptions().Unidirectional = true;
    const auto result = dedup::PreviewTable(database.connection, database.query, table);
    if (args.has("--rows")) {
        ProgressBar progress(err, ProgressBar::wantedWhilePrinting(args));
        progress.beginPhase("printing", result->count);
        writeRows(database.query, format, out, [&progress] { progress.step(); });
    }
    writeStatusLine(dedup::statusText(*result), format, out, err);
}

void runCount(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    if (args.positional[2].empty())
        throw UsageError("FIELD is empty");
    CliDatabase database(args.positional[0], Access::Read);
    std::optional<dedup::CommandResult> result;
    {
        // The engine counts in one step, so the bar names the phase without a percentage.
        ProgressBar progress(err, ProgressBar::wanted(args));
        progress.beginPhase("counting", 0);
        // The count takes the field only for the name of its column, but a field that the table
        // lacks is a mistake that the user must hear of, as find and dedup say it.
        dedup::requireField(database.connection, args.positional[1], args.positional[2]);
        result = dedup::CountRecords(database.connection, args.positional[1], args.positional[2]);
    }
    out << dedup::statusText(*result) << '\n';
}

void runSql(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const OutputFormat format = outputFormatOf(args);
    CliDatabase database(args.positional[0], Access::Write);
    database.query.FetchOptions().Unidirectional = true;
    const std::int64_t changesBefore = database.connection.TotalChanges();
    // The rows of an executed statement that yields them (DELETE ... RETURNING), as they come:
    // the query stays closed after an execution.
    std::optional<RowWriter> executed;
    db::ExecutedRows returned;
    if (args.has("--rows")) {
        returned.columns = [&](const std::vector<std::string> &names) {
            executed.emplace(out, format, names);
            executed->writeHeader();
        };
        returned.row = [&](const db::Row &row) { executed->writeRow(row); };
    }
    const dedup::CommandResult result = dedup::RunFreeSQL(database.query, args.positional[1], returned);
    if (args.has("--rows"))
        writeRows(database.query, format, out);
    writeStatusLine(dedup::statusText(result), format, out, err);
    // Counted once every row is read: an opened statement that changes rows does so to its end.
    const std::int64_t changed = database.connection.TotalChanges() - changesBefore;
    writeStatusLine("changed " + dedup::plural(changed, "row", "rows"), format, out, err);
}

} // namespace rowsifter::cli
