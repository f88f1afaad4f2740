/*
 * Opens all rows of one table for viewing and reports their count with the milliseconds the
 * opening took. Both commands go through OpenPreview, which picks the statement and opens it
 * inside a transaction; one fills the caller's query, the other a local query whose result it
 * hands over. An empty table name ends each of them before any statement runs.
 */
#include "PreviewTable.h"

#include "TickCount.h"

#include "db/catalogue/TableLookup.h"
#include "db/sql/QuotedName.h"
#include "db/dataset/ReadingTransaction.h"
#include "db/engine/Transaction.h"

namespace rowsifter::dedup {

std::string previewStatement(db::TFDConnection &connection, const std::string &table)
{
    // The plain text, which the user may run again from the box, whenever it means the file's
    // table.
    if (db::isNamedInTemp(connection, table))
        return "SELECT * FROM " + db::QuotedName::inMain(table);
    return "SELECT * FROM " + db::QuotedName(table);
}

std::optional<std::int32_t> OpenPreview(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table)
{
    const std::uint32_t start = GetTickCount();
    if (table.empty())
        return std::nullopt;
    {
        // The inner block ends this object's life before the second tick is read, so the time
        // covers the name lookup, the opening and the end of the transaction.
        db::Transaction transaction(connection);
        query.SQL().SetOneLine(previewStatement(connection, table));
        query.Open();
        db::endReading(transaction, query);
    }
    const std::uint32_t end = GetTickCount();
    return elapsedMs(start, end);
}

std::optional<CommandResult> PreviewTable(db::TFDConnection &connection, db::TFDQuery &query,
                                          const std::string &table)
{
    const std::optional<std::int32_t> elapsed = OpenPreview(connection, query, table);
    if (!elapsed)
        return std::nullopt;
    return CommandResult{Command::PreviewTable, query.RecordCount(), *elapsed};
}

PreviewRows PreviewTableRows(db::TFDConnection &connection, const std::string &table)
{
    PreviewRows preview;
    if (table.empty())
        return preview;
    db::TFDQuery own(connection);
    connection.BeginPhase("reading", 0);
    const std::optional<std::int32_t> elapsed = OpenPreview(connection, own, table);
    // The count reads the whole table, outside the time of the opening.
    connection.BeginPhase("counting", 0);
    // The dereference holds because OpenPreview gives nullopt only for an empty name, turned away
    // above. The count is asked for while the query still has its result, before TakeResult.
    preview.result = CommandResult{Command::PreviewTable, own.RecordCount(), *elapsed};
    preview.rows = own.TakeResult();
    return preview;
}

} // namespace rowsifter::dedup
