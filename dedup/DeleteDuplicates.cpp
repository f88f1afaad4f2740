#include "DeleteDuplicates.h"

#include "GroupMaximumSql.h"
#include "RowKey.h"
#include "TickCount.h"
#include "Transaction.h"

namespace rowsifter::dedup {

std::string DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::string &field)
{
    const std::uint32_t start = GetTickCount();
    connection.StartTransaction();
    try {
        query.Close();
        const std::string statement = deleteDuplicatesStatement(table, field, rowKeyOf(connection, table));
        // One line as it is: a line break inside a name stays part of the name.
        query.SQL().Clear();
        query.SQL().Add(statement);
        query.ExecSQL();
        connection.Commit();
    } catch (...) {
        rollBackQuietly(connection);
        throw;
    }
    const std::uint32_t end = GetTickCount();
    return "去重完成 耗时" + std::to_string(elapsedMs(start, end)) + "毫秒";
}

} // namespace rowsifter::dedup
