#include "CliDatabase.h"
#include "Commands.h"
#include "RowOutput.h"

#include "dedup/FindDuplicates.h"

namespace rowsifter::cli {

void runFind(const CliArgs &args, std::ostream &out)
{
    CliDatabase database(args.positional[0]);
    const dedup::CommandResult result =
        dedup::FindDuplicates(database.connection, database.query, args.positional[1], args.positional[2]);
    if (args.has("--rows"))
        forEachRow(database.query, [&out](const db::Row &row) { out << outputText(row.front()) << '\n'; });
    out << dedup::statusText(result) << '\n';
}

} // namespace rowsifter::cli
