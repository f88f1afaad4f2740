/*
 * Prints the database information text line by line as it is built from a read-only connection,
 * without tsv escaping.
 */
#include "CliDatabase.h"
#include "Commands.h"

#include "db/catalogue/DatabaseInfoText.h"

namespace rowsifter::cli {

void runInfo(const CliArgs &args, std::ostream &out, std::ostream &)
{
    CliDatabase database(args.positional[0], Access::Read);
    for (const std::string &line : db::databaseInfoText(database.connection))
        out << line << '\n';
}

} // namespace rowsifter::cli
