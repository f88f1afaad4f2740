/*
 * Ties a database transaction to the lifetime of an object: m_ended stays false until commit or
 * the roll-back in endReading succeeds, and while it is false the destructor rolls back.
 */
#include "Transaction.h"

#include "DatabaseError.h"
#include "TFDConnection.h"
#include "TFDQuery.h"

#include <exception>

namespace rowsifter::db {

Transaction::Transaction(TFDConnection &connection) : m_connection(connection)
{
    m_connection.StartTransaction();
}

Transaction::~Transaction()
{
    if (m_ended)
        return;
    try {
        m_connection.Rollback();
    } catch (...) {
    }
}

void Transaction::ensureActive() const
{
    if (!m_connection.InTransaction())
        throw DatabaseError(0, "the engine rolled the transaction back; nothing was changed");
}

void Transaction::commit()
{
    // A command stopped from outside ends as if it had failed, however far it got.
    if (m_connection.Interrupted())
        throw DatabaseError(9, "interrupted");
    m_connection.Commit();
    m_ended = true;
}

void Transaction::endReading(TFDQuery &query)
{
    try {
        commit();
        return;
    } catch (...) {
        // Taken before the nested try, since in the inner catch current_exception would give the
        // roll-back's error. On that path m_ended stays false, so the destructor tries the
        // roll-back again after the query is closed.
        const std::exception_ptr commitError = std::current_exception();
        try {
            m_connection.Rollback();
            m_ended = true;
        } catch (...) {
            query.Close();
            std::rethrow_exception(commitError);
        }
    }
}

} // namespace rowsifter::db
