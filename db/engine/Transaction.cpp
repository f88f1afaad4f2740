#include "Transaction.h"

#include "Database.h"
#include "DatabaseError.h"

namespace rowsifter::db {

Transaction::Transaction(Database &database) : m_database(database)
{
    m_database.beginTransaction();
}

Transaction::~Transaction()
{
    if (m_ended)
        return;
    try {
        m_database.rollback();
    } catch (...) {
    }
}

void Transaction::ensureActive() const
{
    if (!m_database.inTransaction())
        throw DatabaseError(0, "the engine rolled the transaction back; nothing was changed");
}

void Transaction::commit()
{
    // A command stopped from outside ends as if it had failed, however far it got.
    m_database.throwIfInterrupted();
    m_database.commit();
    m_ended = true;
}

void Transaction::rollback()
{
    m_database.rollback();
    m_ended = true;
}

} // namespace rowsifter::db
