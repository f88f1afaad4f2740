#include "CountRecords.h"

#include "StatusText.h"
#include "TickCount.h"

#include "db/QuotedIdentifier.h"

namespace rowsifter::dedup {

using db::quoteIdentifier;

std::optional<std::string> CountRecords(db::TFDConnection &connection, const std::string &table,
                                        const std::string &field)
{
    if (field.empty())
        return std::nullopt;
    const std::uint32_t start = GetTickCount();
    const db::Value count =
        connection.ExecSQLScalar("SELECT count(1) AS " + quoteIdentifier(field) + " FROM " + quoteIdentifier(table));
    const std::uint32_t end = GetTickCount();
    return statusText("总数据:", db::toText(count), elapsedMs(start, end));
}

} // namespace rowsifter::dedup
