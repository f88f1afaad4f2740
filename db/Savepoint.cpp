/*
 * A named savepoint that is undone on destruction unless keep() succeeded; without an outer
 * transaction the whole transaction is rolled back.
 */
#include "Savepoint.h"

#include "TFDConnection.h"

namespace rowsifter::db {

Savepoint::Savepoint(TFDConnection &connection, std::string name)
    : m_connection(connection), m_name(std::move(name)), m_insideTransaction(connection.InTransaction())
{
    m_connection.ExecSQL("SAVEPOINT " + m_name);
}

Savepoint::~Savepoint()
{
    if (m_kept)
        return;
    try {
        if (m_insideTransaction)
            m_connection.ExecSQL("ROLLBACK TO " + m_name + "; RELEASE " + m_name);
        else if (m_connection.InTransaction())
            m_connection.ExecSQL("ROLLBACK"); // read statements of the grid stay open
    } catch (...) {
    }
}

void Savepoint::keep()
{
    m_connection.ExecSQL("RELEASE " + m_name);
    // Comes after RELEASE, so that a failed release is still undone by the destructor.
    m_kept = true;
}

} // namespace rowsifter::db
