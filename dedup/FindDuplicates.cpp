#include "FindDuplicates.h"

#include "TickCount.h"

#include "db/QuotedIdentifier.h"
#include "db/Transaction.h"

namespace rowsifter::dedup {

using db::quoteIdentifier;

namespace {

// The duplicated values are grouped once, into a temporary table that both the finder's IN
// test and its record count read: the count needs no second grouping of the table, and the
// first rows show as soon as the grouping is done. Grouping and the IN test compare values
// alike (the column's collation governs the IN test, and the copied values keep their storage
// class and the column's affinity), so the count always equals the rows listed.
constexpr const char *kGroups = "temp.rowsifter_duplicate_groups";

std::string groupingStatements(const std::string &table, const std::string &field)
{
    const std::string t = quoteIdentifier(table);
    // Qualified, so that a name that is no column fails instead of being read as a string.
    const std::string f = t + "." + quoteIdentifier(field);
    return std::string("DROP TABLE IF EXISTS ") + kGroups + ";" + "CREATE TABLE " + kGroups + " AS SELECT " + f +
           " AS value, count(*) AS n FROM " + t + " GROUP BY " + f + " HAVING count(*) >= 2";
}

std::string duplicateRowCountStatement()
{
    return std::string("SELECT coalesce(sum(n), 0) FROM ") + kGroups + " WHERE value IS NOT NULL";
}

std::string finderStatement(const std::string &table, const std::string &field)
{
    const std::string f = quoteIdentifier(field);
    return "SELECT " + f + " FROM " + quoteIdentifier(table) + " tempTable WHERE tempTable." + f +
           " IN (SELECT value FROM " + kGroups + ")";
}

} // namespace

CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::string &field)
{
    const std::uint32_t start = GetTickCount();
    {
        db::Transaction transaction(connection);
        query.SQL().SetOneLine(finderStatement(table, field));
        connection.ExecSQL(groupingStatements(table, field));
        query.SetRecordCountSQL(duplicateRowCountStatement());
        query.Open();
        transaction.endReading(query);
    }
    const std::uint32_t end = GetTickCount();
    return {Command::FindDuplicates, query.RecordCount(), elapsedMs(start, end)};
}

} // namespace rowsifter::dedup
