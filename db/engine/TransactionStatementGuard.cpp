#include "TransactionStatementGuard.h"

#include "Database.h"
#include "Statement.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>

namespace rowsifter::db {

struct TransactionStatementGuard::Authorizer {
    // The engine names the operation in the first detail: BEGIN, COMMIT or ROLLBACK of a
    // transaction; BEGIN (a SAVEPOINT), RELEASE or ROLLBACK (ROLLBACK TO) of a savepoint.
    static int authorize(void *guard, int action, const char *operation, const char *, const char *,
                         const char *) noexcept
    {
        auto &self = *static_cast<TransactionStatementGuard *>(guard);
        // Prepared while a statement steps: the engine's own, for a statement of the user's.
        if (Statement::steppingOnThisThread()) {
            if (action == SQLITE_ATTACH && operation && *operation) {
                std::error_code error;
                if (!std::filesystem::exists(operation, error) && !error) {
                    try {
                        self.m_madeByStatement.emplace_back(operation);
                    } catch (...) {
                    }
                }
            }
            return SQLITE_OK;
        }
        if (action != SQLITE_TRANSACTION && action != SQLITE_SAVEPOINT)
            return SQLITE_OK;
        const auto is = [operation](const char *name) { return operation && std::strcmp(operation, name) == 0; };
        if (action == SQLITE_TRANSACTION)
            self.m_refused = is("COMMIT") ? "COMMIT" : is("ROLLBACK") ? "ROLLBACK" : "BEGIN";
        else
            self.m_refused = is("RELEASE") ? "RELEASE" : is("ROLLBACK") ? "ROLLBACK TO" : "SAVEPOINT";
        return SQLITE_DENY;
    }
};

TransactionStatementGuard::TransactionStatementGuard(Database &database)
    : m_database(database), m_db(database.handle({}))
{
    sqlite3_set_authorizer(m_db, &Authorizer::authorize, this);
}

void TransactionStatementGuard::removeFilesOfFailedStatement() noexcept
{
    for (const std::string &file : m_madeByStatement) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    m_madeByStatement.clear();
}

TransactionStatementGuard::~TransactionStatementGuard()
{
    if (m_database.openHandle({}) == m_db)
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
}

} // namespace rowsifter::db
