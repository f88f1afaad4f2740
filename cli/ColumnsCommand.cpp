#include "CliDatabase.h"
#include "Commands.h"

#include "db/TFDQuery.h"
#include "dedup/PreviewTable.h"

namespace rowsifter::cli {

void runColumns(const CliArgs &args, std::ostream &out)
{
    db::TFDConnection connection;
    openDatabaseFile(connection, args.positional[0]);
    db::TFDQuery query(connection);
    query.SQL().SetOneLine(dedup::previewStatement(args.positional[1]));
    query.Open();
    for (const db::ColumnInfo &column : query.Result()->columns())
        out << column.name << '\t' << db::kindName(column.kind) << '\t' << column.declaredType << '\n';
}

} // namespace rowsifter::cli
