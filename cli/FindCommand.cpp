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
    dedup::DuplicateRule rule;
    rule.fields.assign(args.positional.begin() + 2, args.positional.end());
    rule.match = matchModeOf(args);
    // Taken for the same words as dedup's; the finder lists no row with a NULL in a field either way.
    rule.nulls = nullsOf(args);
    CliDatabase database(args.positional[0], Access::Read);
    database.query.FetchOptions().Unidirectional = true;
    std::optional<dedup::CommandResult> result;
    {
        ProgressBar progress(err, ProgressBar::wanted(args));
        progress.follow(database.connection);
        result = dedup::FindDuplicates(database.connection, database.query, args.positional[1], rule);
    }
    if (args.has("--rows")) {
        // The fields' values as the table holds them (not their keys), a row a line, with no
        // header: the fields are the columns.
        RowWriter writer(out, format, rule.fields);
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
