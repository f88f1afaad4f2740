/*
 * Lists the tables, views or fields of a database, one name per line, over a connection opened
 * read-only. Tables and views share one helper and differ in the kinds and scopes they ask for,
 * while fields asks about a single table. Names pass through tsvField, so a line feed inside a
 * name cannot split its line in two.
 */
#include "CliDatabase.h"
#include "Commands.h"
#include "RowOutput.h"

#include "db/engine/DatabaseError.h"

namespace rowsifter::cli {

namespace {

void writeTableList(const std::string &path, const std::set<db::TableKind> &kinds,
                    const std::set<db::ObjectScope> &scopes, std::ostream &out)
{
    CliDatabase database(path, Access::Read);
    std::vector<db::CatalogName> names;
    database.connection.GetTableNames("", "", "", names, scopes, kinds, true);
    for (const db::CatalogName &name : names)
        out << tsvField(name.displayName) << '\n';
}

} // namespace

void runTables(const CliArgs &args, std::ostream &out, std::ostream &)
{
    writeTableList(args.positional[0], {db::TableKind::tkSynonym, db::TableKind::tkTable, db::TableKind::tkView},
                   {db::ObjectScope::osMy}, out);
}

void runViews(const CliArgs &args, std::ostream &out, std::ostream &)
{
    // Passes an empty scope set where runTables names osMy, so a change to the scopes there does
    // not carry over to this listing.
    writeTableList(args.positional[0], {db::TableKind::tkView}, {}, out);
}

void runFields(const CliArgs &args, std::ostream &out, std::ostream &)
{
    CliDatabase database(args.positional[0], Access::Read);
    std::vector<std::string> fields;
    database.connection.GetFieldNames("", "", args.positional[1], "", fields);
    // Every table and view has a column; the listing is silent about a missing one, the tool not.
    if (fields.empty())
        throw db::DatabaseError(1, "no such table: " + args.positional[1]);
    for (const std::string &field : fields)
        out << tsvField(field) << '\n';
}

} // namespace rowsifter::cli
