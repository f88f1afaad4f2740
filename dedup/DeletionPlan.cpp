#include "DeletionPlan.h"

#include "Deletion.h"
#include "GroupMaximumSql.h"
#include "TablePhase.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/Statement.h"
#include "db/engine/Transaction.h"

namespace rowsifter::dedup {

namespace {

constexpr int kForeignKeyConstraint = 787; // the engine's code for a violated foreign key

} // namespace

DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const std::string &field,
                                  std::optional<std::size_t> limit)
{
    return PlanDeleteDuplicates(connection, table, DuplicateRule::byField(field), limit);
}

DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule,
                                  std::optional<std::size_t> limit)
{
    const QuotedRule quoted(table, rule);
    DeletionPlan plan;
    db::Transaction transaction(connection);
    // The delete is made ready first, as the command makes it, and run after the listing, then
    // rolled back: whatever it refuses (a view, a missing id), the plan refuses with the same
    // message before the listing can fail in its own words, and what it removes is what the
    // plan lists.
    Deletion deletion(connection, quoted);
    // The phases of the command itself, and then the listing of the rows it would delete.
    const std::int64_t tableRows = beginTablePhase(connection, "grouping", quoted.table);
    deletion.list(tableRows);
    plan.digest = deletion.digest();
    std::int64_t deleted = 0;
    {
        db::Statement deleting(connection, deletion.statement());
        connection.BeginPhase("listing", tableRows);
        db::Statement rows(connection, duplicateRowsListing(quoted));
        // The listing numbers every group in value order, also those with nothing to delete, so a
        // new number, not the next one, starts a group.
        std::int64_t group = 0;
        while (rows.step()) {
            if (const std::int64_t number = rows.columnInteger(0); number != group) {
                group = number;
                ++plan.groups;
                if (!limit || plan.listed.size() < *limit) {
                    PlannedGroup listed{{}, rows.column(2), {}};
                    for (int i = 3; i < rows.columnCount(); ++i)
                        listed.values.push_back(rows.column(i));
                    plan.listed.push_back(std::move(listed));
                }
            }
            ++plan.rows;
            for (int i = 3; i < rows.columnCount(); ++i) {
                if (rows.columnType(i) == db::StorageClass::Null) {
                    ++plan.nullKeyRows;
                    break;
                }
            }
            // A group is listed whole or not at all.
            if (plan.listed.size() == static_cast<std::size_t>(plan.groups))
                plan.listed.back().deletedIds.push_back(rows.column(1));
        }

        transaction.ensureActive(); // the delete must never run on its own
        connection.BeginPhase("deleting", deletion.rowsListed());
        deletion.deleteChecked([&deleting] { deleting.run(); });
        // Checked: the table lost exactly the rows listed, whether the delete or a trigger took
        // them.
        deleted = deletion.rowsListed();
        plan.otherRows = deletion.otherRowsChanged();
    }
    deletion.finish();
    if (connection.HasUnresolvedForeignKeys())
        throw db::DatabaseError(kForeignKeyConstraint, "FOREIGN KEY constraint failed");
    if (deleted != plan.rows)
        throw db::DatabaseError(0, "the plan lists " + std::to_string(plan.rows) + " rows, but the delete removes " +
                                       std::to_string(deleted));
    return plan;
}

} // namespace rowsifter::dedup
