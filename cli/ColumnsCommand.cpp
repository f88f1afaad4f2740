/*
 * Prints the result columns of a table's preview by opening the preview statement and reading the
 * column descriptions of its result; no row is read here. The statement must be open before
 * Result() is asked for them.
 */
#include "CliDatabase.h"
#include "Commands.h"
#include "RowOutput.h"

#include "dedup/PreviewTable.h"

namespace rowsifter::cli {

void runColumns(const CliArgs &args, std::ostream &out, std::ostream &)
{
    CliDatabase database(args.positional[0], Access::Read);
    database.query.SQL().SetOneLine(dedup::previewStatement(database.connection, args.positional[1]));
    database.query.Open();
    for (const db::ColumnInfo &column : database.query.Result()->columns())
        out << tsvField(column.name) << '\t' << db::kindName(column.kind) << '\t' << tsvField(column.declaredType) << '\n';
}

} // namespace rowsifter::cli
