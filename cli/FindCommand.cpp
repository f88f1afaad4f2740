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
    const std::vector<std::string> fields(args.positional.begin() + 2, args.positional.end());
    const dedup::CommandResult result = dedup::FindDuplicates(database.connection, database.query, args.positional[1], fields);
    if (args.has("--rows")) {
        // The fields' values, a row a line, with no header: the fields are the columns.
        RowWriter writer(out, format, fields);
        forEachRow(database.query, [&writer](const db::Row &row) { writer.writeRow(row); });
    }
    writeStatusLine(dedup::statusText(result), format, out, err);
}

} // namespace rowsifter::cli
