#pragma once

#include "HistoryFile.h"

#include "db/engine/ChangeCapture.h"
#include "db/engine/Transaction.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace rowsifter::db {

class Statement;

// Records one action into a history while it runs: every row that the engine inserts, updates
// or deletes in `database`, in any table and at any depth of triggers and foreign-key actions,
// with all its stored values before and after exactly as the table holds them (ChangeCapture.h),
// streamed into the history's file as the rows change (nothing of them is held in memory). The
// program's own work tables (temp.rowsifter_*) are left out.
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
// Made inside the database's transaction or savepoint, which it adds temporary triggers to
// (ChangeCapture). The database's statements must run on the thread that made the object, and
// `history` and `database` must outlive it.
class RecordedAction : private ChangeReceiver {
public:
    RecordedAction(HistoryFile &history, Database &database, ActionKind kind, std::string schema, std::string table);
    ~RecordedAction();
    RecordedAction(const RecordedAction &) = delete;
    RecordedAction &operator=(const RecordedAction &) = delete;

    // The rows of the action's own table that give the rows it deleted their meaning (those a
    // de-duplication kept, one a group): first the fields whose values they hold and how many
    // values name a row (its row number, or its key in key order WITHOUT ROWID), then each row
    // by those values followed by its fields' values. Taking the action back requires them
    // unchanged. Before seal.
    void nameAnchors(const std::vector<std::string> &fields, std::size_t identityColumns);
    void addAnchor(std::span<const ColumnView> identityThenFields);

    // Stops recording and writes the action for good, with the definition of every table it
    // changed. Returns false, and keeps nothing, when no row changed. Throws DatabaseError when a
    // row could not be recorded or the record cannot be written: the change must then not be
    // committed. A change that cannot be recorded exactly (ChangeCapture::inexact) throws too,
    // unless the history keeps such actions (HistoryFile::setKeepInexactActions): then the action
    // is kept without its rows, saying why it cannot be taken back.
    bool seal();
    // The database's commit went through: the sealed action stays in the history.
    void keep() noexcept { m_kept = true; }

    // What the action did, once sealed.
    const ActionSummary &summary() const { return m_summary; }

private:
    struct Table {
        std::int64_t number = 0;
    };

    void changeCaptured(const CapturedChange &change) override;
    RecordedTable describe(const CapturedTable &captured, std::int64_t number);
    std::string inexactReason() const;

    HistoryFile &m_history;
    Database &m_database;
    ActionSummary m_summary;
    std::optional<Transaction> m_transaction; // the history's
    std::optional<ChangeCapture> m_capture;
    std::unordered_map<const CapturedTable *, Table> m_tables;
    std::vector<const CapturedTable *> m_order; // the tables in the order they first changed
    bool m_sealed = false;
    bool m_kept = false;
};

} // namespace rowsifter::db
