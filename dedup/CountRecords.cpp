/*
 * Counts a table's rows with one scalar query, timed by a tick reading on either side.
 */
#include "CountRecords.h"

#include "TickCount.h"

#include "db/engine/DatabaseError.h"
#include "db/sql/QuotedName.h"

namespace rowsifter::dedup {

std::optional<CommandResult> CountRecords(db::TFDConnection &connection, const std::string &table,
                                          const std::string &field)
{
    if (field.empty())
        return std::nullopt;
    // Announced before the first tick reading, so the time covers the query alone.
    connection.BeginPhase("counting", 0);
    const std::uint32_t start = GetTickCount();
    // count(1) counts rows whatever they hold, so the field is only an alias and need not exist in
    // the table.
    const db::Value count = connection.ExecSQLScalar("SELECT count(1) AS " + db::QuotedName(field) + " FROM " +
                                                     db::QuotedName::inMain(table));
    const std::uint32_t end = GetTickCount();
    const auto *rows = std::get_if<std::int64_t>(&count);
    if (!rows)
        throw db::DatabaseError(0, "the count of " + table + " is not an integer");
    return CommandResult{Command::CountRecords, *rows, elapsedMs(start, end)};
}

} // namespace rowsifter::dedup
