#include "DeleteDuplicates.h"

#include "Deletion.h"
#include "TablePhase.h"
#include "TickCount.h"

#include "db/engine/Transaction.h"

namespace rowsifter::dedup {

CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const std::string &field)
{
    return DeleteDuplicates(connection, query, table, DuplicateRule::byField(field));
}

CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const DuplicateRule &rule)
{
    const std::uint32_t start = GetTickCount();
    const QuotedRule quoted(table, rule);
    {
        db::Transaction transaction(connection);
        query.Close();
        beginTablePhase(connection, "grouping", quoted.table);
        Deletion deletion(connection, quoted);
        query.SQL().SetOneLine(deletion.statement());
        connection.BeginPhase("deleting", deletion.rowsListed());
        transaction.ensureActive();
        deletion.deleteChecked([&query] { query.ExecSQL(); });
        deletion.finish();
        transaction.commit();
    }
    const std::uint32_t end = GetTickCount();
    return {Command::DeleteDuplicates, 0, elapsedMs(start, end)};
}

Deduplicated DeleteDuplicates(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule)
{
    db::TFDQuery own(connection);
    Deduplicated done{DeleteDuplicates(connection, own, table, rule), {}};
    done.statement = own.SQL().Text();
    return done;
}

} // namespace rowsifter::dedup
