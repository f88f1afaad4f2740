#include "PreviewTable.h"

#include "StatusText.h"
#include "TickCount.h"
#include "Transaction.h"

#include "db/QuotedIdentifier.h"

#include <exception>

namespace rowsifter::dedup {

using db::quoteIdentifier;

std::string previewStatement(const std::string &table)
{
    return "SELECT * FROM " + quoteIdentifier(table);
}

std::optional<std::string> PreviewTable(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                                        const std::function<void(const std::string &)> &showStatement)
{
    const std::uint32_t start = GetTickCount();
    if (table.empty())
        return std::nullopt;
    connection.StartTransaction();
    const std::string statement = previewStatement(table);
    std::exception_ptr failure;
    try {
        query.SQL().SetOneLine(statement);
        query.Open();
    } catch (...) {
        failure = std::current_exception();
        rollBackQuietly(connection);
        query.Close();
    }
    if (!failure) {
        try {
            commitReading(connection, query);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    showStatement(statement);
    const std::uint32_t end = GetTickCount();
    if (failure)
        std::rethrow_exception(failure);
    return statusText("总数据:", query.RecordCount(), elapsedMs(start, end));
}

} // namespace rowsifter::dedup
