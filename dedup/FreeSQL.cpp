#include "FreeSQL.h"

#include "TickCount.h"

#include "db/sql/AsciiCase.h"

#include <array>

namespace rowsifter::dedup {

bool UsesExecSQL(std::string_view text)
{
    const std::string lower = db::asciiLower(text);
    for (std::string_view word : std::array<std::string_view, 4>{"delete", "create", "update", "insert"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

CommandResult RunFreeSQL(db::TFDQuery &query, const std::string &text)
{
    const std::uint32_t start = GetTickCount();
    query.SQL().Text(text);
    if (UsesExecSQL(text))
        query.ExecSQL();
    else
        query.Open();
    const std::uint32_t end = GetTickCount();
    return {Command::RunFreeSQL, query.RecordCount(), elapsedMs(start, end)};
}

} // namespace rowsifter::dedup
