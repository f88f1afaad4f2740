#include "CliDatabase.h"
#include "Commands.h"
#include "RowOutput.h"

#include "dedup/CountRecords.h"
#include "dedup/FreeSQL.h"
#include "dedup/PreviewTable.h"

namespace rowsifter::cli {

void runPreview(const CliArgs &args, std::ostream &out)
{
    db::TFDConnection connection;
    openDatabaseFile(connection, args.positional[0]);
    db::TFDQuery query(connection);
    const std::string &table = args.positional[1];
    if (table.empty())
        throw UsageError("TABLE is empty");
    const auto status = dedup::PreviewTable(connection, query, table, [](const std::string &) {});
    if (args.has("--rows"))
        writeRows(query, out);
    out << *status << '\n';
}

void runCount(const CliArgs &args, std::ostream &out)
{
    db::TFDConnection connection;
    openDatabaseFile(connection, args.positional[0]);
    if (args.positional[2].empty())
        throw UsageError("FIELD is empty");
    out << *dedup::CountRecords(connection, args.positional[1], args.positional[2]) << '\n';
}

void runSql(const CliArgs &args, std::ostream &out)
{
    db::TFDConnection connection;
    openDatabaseFile(connection, args.positional[0]);
    db::TFDQuery query(connection);
    const std::string status = dedup::RunFreeSQL(query, args.positional[1]);
    if (args.has("--rows"))
        writeRows(query, out);
    out << status << '\n';
}

} // namespace rowsifter::cli
