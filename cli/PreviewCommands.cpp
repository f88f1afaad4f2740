#include "CliDatabase.h"
#include "Commands.h"
#include "ProgressBar.h"
#include "RowOutput.h"

#include "dedup/CountRecords.h"
#include "dedup/FreeSQL.h"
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
        result = dedup::CountRecords(database.connection, args.positional[1], args.positional[2]);
    }
    out << dedup::statusText(*result) << '\n';
}

void runSql(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const OutputFormat format = outputFormatOf(args);
    CliDatabase database(args.positional[0], Access::Write);
    database.query.FetchOptions().Unidirectional = true;
    const dedup::CommandResult result = dedup::RunFreeSQL(database.query, args.positional[1]);
    if (args.has("--rows"))
        writeRows(database.query, format, out);
    writeStatusLine(dedup::statusText(result), format, out, err);
}

} // namespace rowsifter::cli
