#pragma once

#include "HistoryFile.h"

#include "db/engine/DatabaseError.h"

#include <cstdint>
#include <string>

namespace rowsifter::db {

// What taking an action back does, or would do: the rows that get back what they held before
// it (rows it deleted come back, rows it changed get their old values), and the rows it added
// that go again; in all tables, and of them in the action's own table.
struct UndoCounts {
    std::int64_t restored = 0;
    std::int64_t removed = 0;
    std::int64_t restoredInTable = 0;
    std::int64_t removedInTable = 0;
};

// Rows changed since the action: a row it left was edited or deleted, a new row took the number
// or key of a row it deleted, or a row it kept that a restored row belongs with is gone or holds
// other values. Nothing was changed.
class UndoConflict : public DatabaseError {
public:
    UndoConflict(std::int64_t rows, const std::string &first);
    std::int64_t rows() const noexcept { return m_rows; }

private:
    std::int64_t m_rows;
};

// Whether the record may be applied to another file than the one it was made on (a copy of it
// restored from a backup, say).
enum class OtherFile { Refuse, Accept };

// Takes the last action of `history` back on `database`, in one transaction, and then removes
// it from the history. Every row that the action changed, in every table, reads back exactly as
// it read before: the same row number or key, the same values and storage classes. Rows are only
// deleted and inserted, each write changing exactly the one row it means to, whatever the
// table's conflict clauses say: no trigger runs and no foreign-key action fires meanwhile (the
// action's own effects on other tables were recorded and are taken back with it), and the
// foreign keys that the restored rows take part in are checked before the commit.
//
// Refused before anything is written, the history unchanged: UndoConflict when a row is no
// longer as the action left it (all of them are counted, the first is named); DatabaseError
// when the database is another file than the one the action changed (unless `otherFile`
// accepts it), when a table the action changed is gone or defined otherwise than it was, when
// the restored rows would break a foreign key or a unique index, when the action could not be
// recorded exactly, and when the record cannot be written (it must forget the action as the rows
// come back). A failure while writing rolls the transaction back. Nothing to take back throws too.
//
// Progress: the phases "checking" and "restoring" with the rows gone through; an interrupted
// database stops it, rolled back. `database` must be open and hold no transaction.
UndoCounts undoLastAction(HistoryFile &history, Database &database, OtherFile otherFile = OtherFile::Refuse);

// The same, every check and every write included, rolled back at the end: what the undo would
// do, or why it would be refused. Neither the database nor the record changes.
UndoCounts planUndoOfLastAction(HistoryFile &history, Database &database, OtherFile otherFile = OtherFile::Refuse);

} // namespace rowsifter::db
