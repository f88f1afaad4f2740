#include "DeleteDuplicates.h"

#include "Deletion.h"
#include "Plural.h"
#include "TablePhase.h"
#include "TickCount.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/Transaction.h"
#include "db/history/RecordedAction.h"

namespace rowsifter::dedup {

namespace {

// Refuses a list of rows other than the plan's.
void checkAgainstPlan(Deletion &deletion, const DeletionDigest &expected, const QuotedRule &rule)
{
    const DeletionDigest listed = deletion.digest();
    if (listed == expected)
        return;
    const std::string difference =
        listed.rows == expected.rows
            ? "the rule now deletes other rows than the " + plural(expected.rows, "row", "rows") + " of the plan"
            : "the rule now deletes " + plural(listed.rows, "row", "rows") + ", the plan " + plural(expected.rows, "row", "rows");
    throw db::DatabaseError(0, "The de-duplication of " + rule.table.bare() +
                                   " was refused, as the table changed since the plan was made: " + difference +
                                   ". Nothing was deleted");
}

// The de-duplication, with what it deleted in `counts`.
CommandResult deleteCounting(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const DuplicateRule &rule, std::optional<DeletionDigest> expected, DeletionCounts &counts)
{
    const std::uint32_t start = GetTickCount();
    const QuotedRule quoted(table, rule);
    {
        db::Transaction transaction(connection);
        query.Close();
        // What is refused (a view, a virtual table) is refused before the rows are counted for
        // the progress: counting a view's rows can take long.
        Deletion deletion(connection, quoted);
        // A record of the delete also names a row that stays of each group that loses rows.
        db::HistoryFile *history = connection.History();
        deletion.list(beginTablePhase(connection, "grouping", quoted.table), history != nullptr);
        if (expected)
            checkAgainstPlan(deletion, *expected, quoted);
        query.SQL().SetOneLine(deletion.statement());
        connection.BeginPhase("deleting", deletion.rowsListed());
        transaction.ensureActive();
        // The rows go into the history as they are deleted; a record that cannot be written
        // stops the delete, and one whose delete does not commit is taken out again.
        std::optional<db::RecordedAction> record;
        if (history)
            record.emplace(*history, connection, db::ActionKind::Deduplication, deletion.schema(), quoted.table.bare());
        deletion.deleteChecked([&query] { query.ExecSQL(); });
        if (record) {
            std::vector<std::string> fields;
            for (const db::QuotedName &field : quoted.fields)
                fields.push_back(field.bare());
            record->nameAnchors(fields, deletion.keyColumnCount());
            deletion.forEachKeptRow([&record](std::span<const db::ColumnView> row) { record->addAnchor(row); });
        }
        deletion.finish();
        if (record)
            record->seal();
        transaction.commit();
        if (record)
            record->keep();
        counts = {deletion.rowsListed(), deletion.groupsListed(), deletion.otherRowsChanged()};
    }
    const std::uint32_t end = GetTickCount();
    return {Command::DeleteDuplicates, 0, elapsedMs(start, end)};
}

} // namespace

CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const DuplicateRule &rule, std::optional<DeletionDigest> expected)
{
    DeletionCounts ignored;
    return deleteCounting(connection, query, table, rule, expected, ignored);
}

CommandResult DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                               const std::string &field, std::optional<DeletionDigest> expected)
{
    return DeleteDuplicates(connection, query, table, DuplicateRule::byField(field), expected);
}

Deduplicated DeleteDuplicates(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule,
                              std::optional<DeletionDigest> expected)
{
    db::TFDQuery own(connection);
    Deduplicated done;
    done.result = deleteCounting(connection, own, table, rule, expected, done.counts);
    done.statement = own.SQL().Text();
    return done;
}

} // namespace rowsifter::dedup
