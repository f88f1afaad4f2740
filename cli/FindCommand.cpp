#include "CliDatabase.h"
#include "Commands.h"
#include "MatchOption.h"
#include "ProgressBar.h"
#include "RowOutput.h"

#include "dedup/FindDuplicates.h"

#include <optional>

namespace rowsifter::cli {

void runFind(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const OutputFormat format = outputFormatOf(args);
    const db::MatchMode match = matchModeOf(args);
    CliDatabase database(args.positional[0], Access::Read);
    database.query.FetchOptions().Unidirectional = true;
    const std::vector<std::string> fields(args.positional.begin() + 2, args.positional.end());
    std::optional<dedup::CommandResult> result;
    {
        ProgressBar progress(err, ProgressBar::wanted(args));
        progress.follow(database.connection);
        result = dedup::FindDuplicates(database.connection, database.query, args.positional[1], fields, match);
    }
    if (args.has("--rows")) {
        // The fields' values as the table holds them (not their keys), a row a line, with no
        // header: the fields are the columns.
        RowWriter writer(out, format, fields);
        ProgressBar progress(err, ProgressBar::wantedWhilePrinting(args));
        progress.beginPhase("listing", result->count);
        forEachRow(database.query, [&](const db::Row &row) {
            writer.writeRow(row);
            progress.step();
        });
    }
    writeStatusLine(dedup::statusText(*result), format, out, err);
}

} // namespace rowsifter::cli
