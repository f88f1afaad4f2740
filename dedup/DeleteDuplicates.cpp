#include "DeleteDuplicates.h"

#include "DoomedRowids.h"
#include "GroupMaximumSql.h"
#include "RowKey.h"
#include "TickCount.h"

#include "db/QuotedIdentifier.h"
#include "db/Statement.h"
#include "db/Transaction.h"

#include <optional>

namespace rowsifter::dedup {

namespace {

constexpr const char *kDoomedRows = "temp.rowsifter_doomed_rows";

// The usual case, a table with a row number and integer ids, goes faster than the window
// function: the engine groups the rows in one pass, the rows to delete are listed in a
// temporary table in row-number order, and the delete looks each of them up. Nullopt when
// the table needs the general statement.
std::optional<std::string> deleteByListStatement(db::TFDConnection &connection, const std::string &table,
                                                 const std::string &field, const RowKey &key)
{
    if (!key.tableFound || !key.rowNumber)
        return std::nullopt;
    const std::optional<std::vector<std::int64_t>> doomed =
        collectDoomedRowids(connection, table, field, key.columns.front());
    if (!doomed)
        return std::nullopt;

    connection.ExecSQL(std::string("DROP TABLE IF EXISTS ") + kDoomedRows + "; CREATE TABLE " + kDoomedRows +
                       "(r INTEGER PRIMARY KEY)");
    db::Statement insert(connection, std::string("INSERT INTO ") + kDoomedRows + " VALUES (?1)");
    for (const std::int64_t rowid : *doomed) {
        insert.bindInteger(1, rowid);
        insert.run();
        insert.reset();
    }
    const std::string t = db::quoteIdentifier(table);
    return "DELETE FROM " + t + " WHERE " + t + "." + key.columns.front() + " IN " + kDoomedRows;
}

} // namespace

CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const std::string &field)
{
    const std::uint32_t start = GetTickCount();
    {
        db::Transaction transaction(connection);
        query.Close();
        const RowKey key = rowKeyOf(connection, table);
        const std::optional<std::string> listed = deleteByListStatement(connection, table, field, key);
        query.SQL().SetOneLine(listed ? *listed : deleteDuplicatesStatement(table, field, key));
        query.ExecSQL();
        if (listed)
            connection.ExecSQL(std::string("DROP TABLE ") + kDoomedRows);
        transaction.commit();
    }
    const std::uint32_t end = GetTickCount();
    return {Command::DeleteDuplicates, 0, elapsedMs(start, end)};
}

} // namespace rowsifter::dedup
