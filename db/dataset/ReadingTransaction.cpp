/*
 * Ends a transaction by commit, or by roll-back when the commit fails.
 */
#include "ReadingTransaction.h"

#include "TFDQuery.h"

#include "db/engine/Transaction.h"

#include <exception>

namespace rowsifter::db {

void endReading(Transaction &transaction, TFDQuery &query)
{
    try {
        transaction.commit();
        return;
    } catch (...) {
        // Saved before the roll-back, whose own exception would otherwise be the current one in
        // the inner handler.
        const std::exception_ptr commitError = std::current_exception();
        try {
            transaction.rollback();
        } catch (...) {
            query.Close();
            std::rethrow_exception(commitError);
        }
    }
}

} // namespace rowsifter::db
