#include "CliDatabase.h"
#include "Commands.h"
#include "RowOutput.h"

#include "dedup/FindDuplicates.h"

namespace rowsifter::cli {

void runFind(const CliArgs &args, std::ostream &out)
{
    db::TFDConnection connection;
    openDatabaseFile(connection, args.positional[0]);
    db::TFDQuery query(connection);
    const std::string status = dedup::FindDuplicates(connection, query, args.positional[1], args.positional[2]);
    if (args.has("--rows"))
        forEachRow(query, [&out](const db::Row &row) { out << outputText(row.front()) << '\n'; });
    out << status << '\n';
}

} // namespace rowsifter::cli
