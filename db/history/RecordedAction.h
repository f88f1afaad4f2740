#pragma once

#include "HistoryFile.h"

#include "db/engine/RowChangeListener.h"
#include "db/engine/Transaction.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

class Statement;

// Records one action into a history while it runs: every row that the engine inserts, updates
// or deletes in `database`, in any table and at any depth of triggers and foreign-key actions,
// with all its stored values before and after, streamed into the history's file as the rows
// change (nothing of them is held in memory). The program's own work tables (temp.rowsifter_*)
// are left out.
//
// The record follows the change it records: it is written in a transaction of the history's
// own, sealed just before the database's commit, and removed again when that commit fails, so
// that the history holds exactly the changes that went through.
//
//     RecordedAction record(history, database, ActionKind::Deduplication, "main", "t");
//     ... run the statements ...
//     record.seal();          // throws: the database's transaction must roll back
//     transaction.commit();   // throws: the destructor removes the record again
//     record.keep();
//
// The database's statements must run on the thread that made the object, and `history` and
// `database` must outlive it.
class RecordedAction : private RowChangeListener {
public:
    RecordedAction(HistoryFile &history, Database &database, ActionKind kind, std::string schema, std::string table);
    ~RecordedAction();
    RecordedAction(const RecordedAction &) = delete;
    RecordedAction &operator=(const RecordedAction &) = delete;

    // Stops recording and writes the action for good, with the shape of every table it changed.
    // Returns false, and keeps nothing, when no row changed. Throws DatabaseError when a row could
    // not be recorded or the record cannot be written: the change must then not be committed.
    bool seal();
    // The database's commit went through: the sealed action stays in the history.
    void keep() noexcept { m_kept = true; }

    // What the action did, once sealed.
    const ActionSummary &summary() const { return m_summary; }

private:
    struct Table;

    void rowChanging(const ChangingRow &row) noexcept override;
    Table &tableOf(const ChangingRow &row);
    void stopListening() noexcept;
    void describe(Table &table);

    HistoryFile &m_history;
    Database &m_database;
    ActionSummary m_summary;
    std::optional<Transaction> m_transaction; // the history's
    std::vector<std::unique_ptr<Table>> m_tables;
    Table *m_lastTable = nullptr;
    std::exception_ptr m_failure;
    bool m_listening = false;
    bool m_sealed = false;
    bool m_kept = false;
};

} // namespace rowsifter::db
