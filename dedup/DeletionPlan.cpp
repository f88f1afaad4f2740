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
        std::int64_t currentGroup = 0;
        PlannedGroup *listing = nullptr;
        while (db::stepRow(db, rows.get())) {
            const std::int64_t group = sqlite3_column_int64(rows.get(), 0);
            if (group != currentGroup) {
                currentGroup = group;
                ++plan.groups;
                listing = nullptr;
                if (!limit || plan.listed.size() < *limit) {
                    plan.listed.push_back({db::columnValue(rows.get(), 1), db::columnValue(rows.get(), 3), {}});
                    listing = &plan.listed.back();
                }
            }
            ++plan.rows;
            if (listing)
                listing->deletedIds.push_back(db::columnValue(rows.get(), 2));
        }
        connection.Commit();
    } catch (...) {
        rollBackQuietly(connection);
        throw;
    }
    return plan;
}

} // namespace rowsifter::dedup
