#pragma once

#include "db/engine/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

// What an action of the history did to the database.
enum class ActionKind { Deduplication, RowEdit, RowInsert, RowDelete };

// The word that a history file keeps for a kind of action.
std::string actionKindWord(ActionKind kind);

// One recorded action: which command, on which table, and how many rows of that table and of
// other tables (through triggers and foreign-key actions) the engine reported changed.
struct ActionSummary {
    std::int64_t id = 0;
    ActionKind kind = ActionKind::Deduplication;
    std::string schema;
    std::string table;
    std::int64_t deleted = 0;  // rows of the table deleted
    std::int64_t inserted = 0; // rows of the table inserted
    std::int64_t updated = 0;  // rows of the table updated
    std::int64_t others = 0;   // changes of rows of other tables
};

// The record of the changes that the program's actions made to a database, kept so that each can
// be taken back (Undo.h): a SQLite database of its own, never the user's. Each action holds, for
// every table it changed, the rows before and after the change as the engine reported them
// (RecordedAction.h), with the shape the table had then.
//
// Three kinds: a temporary file that the engine removes as it opens it (the window's history:
// gone when the object is destroyed or however the program ends); a new file at a path, which
// must not exist (the command line's record of one de-duplication); an existing such file.
//
// Not thread-safe: used by the thread that uses the recorded database at that moment.
// Failures throw DatabaseError.
class HistoryFile {
public:
    enum class Opening { Temporary, NewFile, ExistingFile };

    // Throws when the path exists already (NewFile), is no history file (ExistingFile), or
    // cannot be opened.
    explicit HistoryFile(Opening opening, const std::string &path = {});
    HistoryFile(const HistoryFile &) = delete;
    HistoryFile &operator=(const HistoryFile &) = delete;

    // The actions, oldest first.
    std::vector<ActionSummary> actions();
    std::optional<ActionSummary> lastAction();

    // Removes an action and its rows: once it was taken back, or when the change it recorded
    // did not go through.
    void removeAction(std::int64_t id);

    // For the room's own classes: the database that holds the record.
    Database &store() { return m_store; }

    // The name of the table that holds the rows of table number `table` of action `action`.
    static std::string rowsTableName(std::int64_t action, std::int64_t table);

private:
    std::vector<ActionSummary> listActions(const char *order);
    void createSchema();
    void checkSchema();

    Database m_store;
};

} // namespace rowsifter::db
