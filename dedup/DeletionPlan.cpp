#include "DeletionPlan.h"

#include "GroupMaximumSql.h"

#include "db/Statement.h"
#include "db/Transaction.h"

namespace rowsifter::dedup {

DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const std::string &field,
                                  std::optional<std::size_t> limit)
{
    DeletionPlan plan;
    db::Transaction transaction(connection);
    db::Statement rows(connection, duplicateRowsListing(table, field));
    // Groups are numbered 1, 2, ... in order, so the row's number tells a new group.
    while (rows.step()) {
        if (rows.columnInteger(0) != plan.groups) {
            ++plan.groups;
            if (!limit || plan.listed.size() < *limit)
                plan.listed.push_back({rows.column(1), rows.column(3), {}});
        }
        ++plan.rows;
        // The current group is listed exactly when every group so far is.
        if (plan.listed.size() == static_cast<std::size_t>(plan.groups))
            plan.listed.back().deletedIds.push_back(rows.column(2));
    }
    transaction.commit();
    return plan;
}

} // namespace rowsifter::dedup
