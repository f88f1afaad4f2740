#include "TransactionStatementGuard.h"

#include "Database.h"

#include <sqlite3.h>

#include <cstring>

namespace rowsifter::db {

struct TransactionStatementGuard::Authorizer {
    // The engine names the operation in the first detail: BEGIN, COMMIT or ROLLBACK of a
    // transaction; BEGIN (a SAVEPOINT), RELEASE or ROLLBACK (ROLLBACK TO) of a savepoint.
    static int authorize(void *guard, int action, const char *operation, const char *, const char *,
                         const char *) noexcept
    {
        if (action != SQLITE_TRANSACTION && action != SQLITE_SAVEPOINT)
            return SQLITE_OK;
        const auto is = [operation](const char *name) { return operation && std::strcmp(operation, name) == 0; };
        auto &self = *static_cast<TransactionStatementGuard *>(guard);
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

TransactionStatementGuard::~TransactionStatementGuard()
{
    if (m_database.openHandle({}) == m_db)
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
}

} // namespace rowsifter::db
