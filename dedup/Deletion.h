#pragma once

#include "DeletionDigest.h"
#include "QuotedRule.h"
#include "RowKey.h"

#include "db/dataset/TFDConnection.h"
#include "db/engine/Statement.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>
#include <string>

namespace rowsifter::dedup {

// The delete of de-duplication, planned inside the caller's transaction, and the check of its
// outcome. The delete itself and the dry run share it, so they delete alike.
//
// The plan is the list of the rows to delete, kept in a temporary table: their row numbers, or
// the keys of a table WITHOUT ROWID. The one delete statement removes exactly the listed rows;
// while it runs, the engine reports every row of the table that it and the triggers it fires
// delete, add or renumber (db/engine/ChangeWatch.h), and afterwards the table must have lost
// exactly the listed rows and nothing else, or the outcome is refused. Rows of other tables that
// foreign keys or triggers change remain the schema's rule; they are counted.
class Deletion {
public:
    // Makes the delete ready, without reading a row. Refuses a name that is no ordinary table:
    // a view or a missing table with the engine's own message, a view with an INSTEAD OF
    // trigger or a virtual table (whose rows the engine does not report) with one of its own.
    // Throws DatabaseError.
    Deletion(db::TFDConnection &connection, const QuotedRule &rule);

    // Lists the rows to delete: the pass over the table's rows that groups them. Once, before
    // anything below. `tableRows` is the count of the phase that someone follows, 0 when nobody
    // does. With `listKept`, the same pass also lists a row that stays of each group that loses
    // rows, for keptRowsStatement. Throws DatabaseError.
    void list(std::int64_t tableRows = 0, bool listKept = false);

    // After list(listKept): visits each row listed as staying with its key (the columns that
    // name a row, RowKey) and then the rule's fields. The views last during the call. Throws
    // DatabaseError.
    void forEachKeptRow(const std::function<void(std::span<const db::ColumnView>)> &visit);
    // The number of columns that name a row: the first values forEachKeptRow gives.
    std::size_t keyColumnCount() const { return m_key.columns.size(); }

    // The one statement that deletes the listed rows.
    const std::string &statement() const { return m_statement; }
    // The schema that holds the table: "main", where every command finds it.
    const std::string &schema() const { return m_key.schema; }
    // The rows listed for deletion, and the groups they come from.
    std::int64_t rowsListed() const { return m_rowsListed; }
    std::int64_t groupsListed() const { return m_groupsListed; }
    // The digest of the list (DeletionDigest.h), read from the list itself: one pass over it,
    // which only a caller that compares with a plan asks for. Throws DatabaseError.
    DeletionDigest digest();

    // Runs the statement through `run` (which must run exactly statement()), watching the
    // table, then checks the outcome: throws DatabaseError saying what differed when the table
    // did not lose exactly the listed rows (a trigger kept some, a trigger or a foreign-key
    // action deleted others, or a trigger added rows), each row counted once however often
    // triggers changed it.
    // The caller's transaction then rolls back.
    void deleteChecked(const std::function<void()> &run);

    // After deleteChecked: the rows of other tables that foreign-key actions and triggers
    // changed with the listed rows, each counted once (db/engine/ChangeWatch.h).
    std::int64_t otherRowsChanged() const { return m_otherRowsChanged; }

    // Drops the temporary list, once the statement has run.
    void finish();

private:
    struct Outcome;
    void check(const Outcome &outcome);

    db::TFDConnection &m_connection;
    QuotedRule m_rule;
    RowKey m_key;
    std::string m_statement;
    bool m_listed = false;
    bool m_keptListed = false;              // in a temporary table
    std::vector<std::int64_t> m_keptRowids; // else these
    std::int64_t m_rowsListed = 0;
    std::int64_t m_groupsListed = 0;
    std::int64_t m_otherRowsChanged = 0;
};

} // namespace rowsifter::dedup
