/*
 * Runs the savepoint's SQL through Database::execute, choosing the way to undo by whether a
 * transaction was already open at construction.
 */
#include "Savepoint.h"

#include "Database.h"

namespace rowsifter::db {

Savepoint::Savepoint(Database &database, std::string name)
    : m_database(database), m_name(std::move(name)), m_insideTransaction(database.inTransaction())
{
    m_database.execute("SAVEPOINT " + m_name);
}

Savepoint::~Savepoint()
{
    if (m_kept)
        return;
    try {
        if (m_insideTransaction)
            m_database.execute("ROLLBACK TO " + m_name + "; RELEASE " + m_name);
        else if (m_database.inTransaction())
            m_database.execute("ROLLBACK"); // read statements of the grid stay open
    } catch (...) {
    }
}

void Savepoint::keep()
{
    m_database.execute("RELEASE " + m_name);
    // Set only after RELEASE has succeeded; if that throws, the destructor still tries to undo the
    // work.
    m_kept = true;
}

} // namespace rowsifter::db
