#pragma once

namespace rowsifter::db {

class TFDQuery;
class Transaction;

// Ends a transaction that only read into `query`. A failed commit is mended by rolling back,
// which first fetches the remaining rows, so the rows read stay. Only when the roll-back fails
// too is the query closed and the commit's error thrown.
void endReading(Transaction &transaction, TFDQuery &query);

} // namespace rowsifter::db
