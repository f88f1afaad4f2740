#include "DeletionPlan.h"

#include "GroupMaximumSql.h"
#include "Transaction.h"

#include "db/Statement.h"

namespace rowsifter::dedup {

DeletionPlan PlanDeleteDuplicates(db::TFDConnection &connection, const std::string &table, const std::string &field,
                                  std::optional<std::size_t> limit)
{
    DeletionPlan plan;
    connection.StartTransaction();
    try {
        sqlite3 *db = connection.Handle();
        db::StatementHandle rows = db::prepareSingle(db, duplicateRowsListing(table, field));
        // Groups are numbered 1, 2, ... in order, so the row's number tells a new group.
        while (db::stepRow(db, rows.get())) {
            if (sqlite3_column_int64(rows.get(), 0) != plan.groups) {
                ++plan.groups;
                if (!limit || plan.listed.size() < *limit)
                    plan.listed.push_back({db::columnValue(rows.get(), 1), db::columnValue(rows.get(), 3), {}});
            }
            ++plan.rows;
            // The current group is listed exactly when every group so far is.
            if (plan.listed.size() == static_cast<std::size_t>(plan.groups))
                plan.listed.back().deletedIds.push_back(db::columnValue(rows.get(), 2));
        }
        connection.Commit();
    } catch (...) {
        rollBackQuietly(connection);
        throw;
    }
    return plan;
}

} // namespace rowsifter::dedup
