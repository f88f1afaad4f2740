#include "FreeSQL.h"

#include "TickCount.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/LeadingWords.h"
#include "db/sql/AsciiCase.h"

#include <algorithm>
#include <array>

namespace rowsifter::dedup {

namespace {

// The statements that begin, end or name a transaction or a savepoint. The tool begins and ends
// its transactions itself: one that free SQL left open would hold every later change, edits in
// the grid included, until the program rolls it back at its end, and would make the next
// command fail to begin its own. EXPLAIN BEGIN is not among them: it lists the program of a
// BEGIN and runs nothing.
constexpr std::array<std::string_view, 6> kTransactionWords{"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"};

} // namespace

void refuseTransactionControl(std::string_view text)
{
    for (const std::string &word : db::leadingWords(text)) {
        if (std::find(kTransactionWords.begin(), kTransactionWords.end(), word) != kTransactionWords.end())
            throw db::DatabaseError(0, word + " is refused: free SQL cannot begin, end or name a transaction or "
                                              "savepoint, since the tool manages transactions itself");
    }
}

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
    refuseTransactionControl(text);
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
