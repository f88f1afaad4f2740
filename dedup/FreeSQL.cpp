#include "FreeSQL.h"

#include "Plural.h"
#include "TickCount.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/LeadingWords.h"
#include "db/engine/TransactionStatementGuard.h"
#include "db/sql/AsciiCase.h"

#include <algorithm>
#include <array>
#include <optional>

namespace rowsifter::dedup {

namespace {

// The statements that begin, end or name a transaction or a savepoint. The tool begins and ends
// its transactions itself: one that free SQL left open would hold every later change, edits in
// the grid included, until the program rolls it back at its end, and would make the next
// command fail to begin its own.
constexpr std::array<std::string_view, 6> kTransactionWords{"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"};

db::DatabaseError transactionRefusal(const std::string &statement)
{
    return db::DatabaseError(0, statement + " is refused: free SQL cannot begin, end or name a transaction or "
                                            "savepoint, since the tool manages transactions itself");
}

// Fails the run when statements follow the one that stopped it.
void refuseUnrunStatements(db::TFDQuery &query)
{
    const auto unrun = static_cast<std::int64_t>(db::leadingWords(query.UnrunText()).size());
    if (unrun == 0)
        return;
    query.Close();
    throw db::DatabaseError(0, "the run stopped after statement " + std::to_string(query.StatementsRun()) +
                                   ", which returns rows: " + plural(unrun, "statement", "statements") +
                                   " after it " + (unrun == 1 ? "was" : "were") +
                                   " not run, and the changes made up to there stay");
}

} // namespace

void refuseTransactionControl(std::string_view text)
{
    for (const std::string &word : db::leadingWords(text)) {
        if (std::find(kTransactionWords.begin(), kTransactionWords.end(), word) != kTransactionWords.end())
            throw transactionRefusal(word);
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

CommandResult RunFreeSQL(db::TFDQuery &query, const std::string &text, const db::ExecutedRows &returned)
{
    refuseTransactionControl(text);
    return runFreeText(query, text, returned);
}

CommandResult runFreeText(db::TFDQuery &query, const std::string &text, const db::ExecutedRows &returned)
{
    const std::uint32_t start = GetTickCount();
    query.SQL().Text(text);
    {
        // Only while the text's own statements are prepared: the program's transactions follow.
        // A blank text is refused before the connection opens, which the guard would open.
        std::optional<db::TransactionStatementGuard> guard;
        if (!db::isAsciiBlank(text))
            guard.emplace(query.Connection());
        // The guard hears of each statement as it begins, and the observer set before, as ever.
        struct ObserverAround {
            db::TFDQuery &query;
            std::function<void(std::size_t)> before;
            ~ObserverAround() { query.SetStatementObserver(std::move(before)); }
        } around{query, query.StatementObserver()};
        query.SetStatementObserver([&guard, &before = around.before](std::size_t statement) {
            if (guard)
                guard->statementBegins();
            if (before)
                before(statement);
        });
        try {
            if (UsesExecSQL(text))
                query.ExecSQL(returned);
            else
                query.Open();
        } catch (const db::DatabaseError &) {
            // A VACUUM INTO that failed leaves no file; those of the statements before it stay.
            if (guard && query.StatementsRun() > query.StatementsCompleted())
                guard->removeFilesOfFailedStatement();
            if (const char *refused = guard ? guard->refused() : nullptr)
                throw transactionRefusal(refused);
            throw;
        }
    }
    const std::uint32_t end = GetTickCount();
    refuseUnrunStatements(query);
    return {Command::RunFreeSQL, query.RecordCount(), elapsedMs(start, end)};
}

FreeSqlRun RunFreeSQLRows(db::TFDConnection &connection, const std::string &text)
{
    FreeSqlRun run;
    run.statements = db::leadingWords(text).size();
    db::TFDQuery own(connection);
    own.SetStatementObserver([&connection, &run](std::size_t statement) {
        run.statements = std::max(run.statements, statement);
        connection.BeginStatement(static_cast<std::int64_t>(statement), static_cast<std::int64_t>(run.statements));
    });
    try {
        run.result = RunFreeSQL(own, text);
        run.rows = own.TakeResult();
    } catch (...) {
        run.failure = std::current_exception();
    }
    run.completed = own.StatementsCompleted();
    run.changed = own.CompletedChanges();
    return run;
}

} // namespace rowsifter::dedup
