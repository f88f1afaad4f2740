#include "CliDatabase.h"
#include "Commands.h"
#include "RowOutput.h"

#include "dedup/FindDuplicates.h"

namespace rowsifter::cli {

void runFind(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const OutputFormat format = outputFormatOf(args);
    CliDatabase database(args.positional[0]);
    database.query.FetchOptions().Unidirectional = true;
    const dedup::CommandResult result =
        dedup::FindDuplicates(database.connection, database.query, args.positional[1], args.positional[2]);
    if (args.has("--rows")) {
        // One value a line, with no header: the field is the one column.
        RowWriter writer(out, format, {args.positional[2]});
        forEachRow(database.query, [&writer](const db::Row &row) { writer.writeRow(row); });
    }
    writeStatusLine(dedup::statusText(result), format, out, err);
}

} // namespace rowsifter::cli
