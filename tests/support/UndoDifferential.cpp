/*
 * Checks undo against a plain comparison of tables, on cases made up from a source of choices. A
 * case is a generated schema with rows, followed by one to four actions made through the query and
 * deduplication code while a history records them. The tables are written out before each action;
 * afterwards the recorded actions are undone from the last to the first, and after each undo the
 * tables must equal the text taken before that action. The picks serve directly as indexes, so
 * pick(n) has to stay below n, and adding or moving a pick changes which case a given sequence of
 * choices stands for.
 */
#include "UndoDifferential.h"

#include "Snapshot.h"
#include "TestDatabase.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/history/HistoryFile.h"
#include "db/history/Undo.h"
#include "dedup/DeleteDuplicates.h"

#include <filesystem>
#include <vector>

namespace rowsifter::test {

namespace {

// Values of every storage class, some that print alike, some that a column's affinity turns
// into another class.
const char *const kValues[] = {"NULL", "0", "1", "-1", "7", "7.0", "2.5", "-0.0", "9007199254740993", "1e300", "'a'",
                               "'A'", "'a '", "'7'", "''", "x''", "x'00ff'", "'x' || char(0) || 'y'", "'Ab'"};
// The order matters: the id column, where it is not the primary key, picks among the first four
// only, so new types belong at the end.
const char *const kTypes[] = {"", " INTEGER", " REAL", " NUMERIC", " TEXT", " BLOB", " TEXT COLLATE NOCASE"};

// Returns SQL source text, not a value: it is pasted into a statement, and the engine evaluates an
// expression such as the one with char(0).
std::string valueFrom(ChoiceSource &choices)
{
    return kValues[choices.pick(std::size(kValues))];
}

// A definition in the order the choices put the columns in.
std::string shuffled(std::vector<std::string> columns, ChoiceSource &choices)
{
    // Fisher-Yates shuffle: each round puts one of the first i columns at position i - 1. Three
    // columns take a pick of 3 and then one of 2, which gives each of the six orders.
    for (std::size_t i = columns.size(); i > 1; --i)
        std::swap(columns[i - 1], columns[choices.pick(static_cast<unsigned>(i))]);
    std::string joined;
    for (const std::string &column : columns)
        joined += (joined.empty() ? "" : ", ") + column;
    return joined;
}

// The script that builds the database, together with what the actions need to know about its table
// t.
struct Schema {
    std::string script;
    bool rowNumbers = true; // t has row numbers
    bool keyed = false;     // t's id is its INTEGER PRIMARY KEY
    bool unique = false;    // t has a column u with a conflict clause
    std::vector<std::string> fields; // what a rule may group by
};

// Adds to the script in stages: the table t, its first rows, a late column with more rows, a child
// table and triggers. Everything after the first rows is optional, and later stages rely on names
// that earlier ones created.
Schema schemaFrom(ChoiceSource &choices)
{
    Schema schema;
    const unsigned shape = choices.pick(3); // 0: id the row number; 1: no declared key; 2: WITHOUT ROWID
    schema.rowNumbers = shape != 2;
    schema.keyed = shape == 0;
    std::vector<std::string> columns;
    // Only the exact type INTEGER PRIMARY KEY makes id another name for the row number; in the
    // other shapes it is an ordinary column that may repeat or be NULL.
    columns.push_back(shape == 0 ? "id INTEGER PRIMARY KEY" : std::string("id") + kTypes[choices.pick(4)]);
    columns.push_back(std::string("f") + kTypes[choices.pick(std::size(kTypes))]);
    columns.push_back(std::string("g") + kTypes[choices.pick(std::size(kTypes))]);
    schema.fields = {"f", "g"};
    if (shape == 2) {
        columns.push_back("k1 TEXT COLLATE NOCASE");
        columns.push_back("k2 INTEGER");
    }
    schema.unique = choices.pick(2) == 1;
    if (schema.unique) {
        static const char *const kClauses[] = {" UNIQUE ON CONFLICT REPLACE", " UNIQUE ON CONFLICT IGNORE",
                                               " UNIQUE", " NOT NULL ON CONFLICT IGNORE"};
        columns.push_back(std::string("u") + kTypes[choices.pick(std::size(kTypes))] +
                          kClauses[choices.pick(std::size(kClauses))]);
    }
    // The count is picked once, before the first round: 0 to 2 generated columns, named v0 and v1.
    for (unsigned i = 0, generated = choices.pick(3); i < generated; ++i) {
        static const char *const kExpressions[] = {"(f || '!')", "(typeof(g))", "(id * 2)", "(coalesce(f, g))"};
        const std::string name = "v" + std::to_string(i);
        columns.push_back(name + " AS " + kExpressions[choices.pick(std::size(kExpressions))] +
                          (choices.pick(2) ? " VIRTUAL" : " STORED"));
        // Rules may group by a generated column too, although no statement can store a value in
        // it.
        schema.fields.push_back(name);
    }
    std::string definition = shuffled(columns, choices);
    // A table constraint has to follow all column definitions, so the key is added after the
    // shuffle. Its two orders let the key's order differ from that of the columns.
    if (shape == 2)
        definition += choices.pick(2) ? ", PRIMARY KEY (k1, k2)" : ", PRIMARY KEY (k2, k1)";
    schema.script = "CREATE TABLE t(" + definition + ")" + (shape == 2 ? " WITHOUT ROWID;" : ";");

    // Adds count INSERT statements numbered from first; late says whether the column added by
    // ALTER TABLE exists already and may be named.
    const auto rows = [&](unsigned count, unsigned first, bool late) {
        for (unsigned i = 0; i < count; ++i) {
            const std::string key = std::to_string(first + i);
            // The columns are named because the shuffle moved them and because generated columns
            // accept no value.
            std::string names = "id, f, g";
            // One time in four the key is NULL, which makes the engine choose the row number
            // itself.
            std::string values = (shape == 0 ? (choices.pick(4) ? key : "NULL") : valueFrom(choices)) + ", " +
                                 valueFrom(choices) + ", " + valueFrom(choices);
            if (shape == 2) {
                static const char *const kKeys[] = {"'a'", "'A'", "'b'"};
                names += ", k1, k2";
                // 'a' and 'A' are equal under NOCASE, but k2 gets the row's own number, so the
                // pair stays unique.
                values += std::string(", ") + kKeys[choices.pick(3)] + ", " + key;
            }
            if (schema.unique) {
                names += ", u";
                values += ", " + valueFrom(choices);
            }
            // Rows that do not name the late column take its default.
            if (late && choices.pick(2)) {
                names += ", late";
                values += ", " + valueFrom(choices);
            }
            // OR IGNORE overrides the conflict clause of the column, so a row that breaks a
            // constraint is skipped and neither replaces another nor ends the script.
            schema.script += "INSERT OR IGNORE INTO t(" + names + ") VALUES (" + values + ");";
        }
    };
    // 0 to 6 rows with numbers from 1; the second batch starts at 20 and stays clear of them.
    rows(choices.pick(7), 1, false);
    // SQLite does not rewrite existing rows for a new column, so the first batch has no stored
    // value for late and reads the default. An undo has to bring such rows back with the same
    // visible values.
    if (choices.pick(2)) {
        static const char *const kLate[] = {"late", "late TEXT DEFAULT 'active'", "late REAL DEFAULT 3",
                                            "late NOT NULL DEFAULT 7", "late INTEGER DEFAULT x'01'"};
        schema.script += std::string("ALTER TABLE t ADD COLUMN ") + kLate[choices.pick(std::size(kLate))] + ";";
        rows(choices.pick(4), 20, true);
    }
    // A foreign key needs a unique parent column, and only the keyed shape guarantees that for id.
    // The default of 1 for tid is what SET DEFAULT falls back to.
    if (schema.keyed && choices.pick(2)) {
        static const char *const kActions[] = {"CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION"};
        schema.script += "CREATE TABLE c(" +
                         shuffled({"cid INTEGER PRIMARY KEY",
                                   std::string("tid INTEGER DEFAULT 1 REFERENCES t(id) ON DELETE ") +
                                       kActions[choices.pick(std::size(kActions))] + " ON UPDATE CASCADE",
                                   "cv AS (tid * 2) VIRTUAL", std::string("note") + kTypes[choices.pick(std::size(kTypes))]},
                                  choices) +
                         ");";
        // tid runs from 1 to 6, the span of the first batch's numbers. Some children may find no
        // parent; SQLite does not enforce foreign keys unless told to, so they go in and are
        // deleted below.
        for (unsigned i = 0, children = choices.pick(4); i < children; ++i)
            schema.script += "INSERT OR IGNORE INTO c(tid, note) VALUES (" + std::to_string(1 + choices.pick(6)) + ", " +
                             valueFrom(choices) + ");";
        // The keys hold before any action: a database that broke one before is refused an undo
        // that would break it again, which is no fault of the undo's.
        schema.script += "DELETE FROM c WHERE tid NOT IN (SELECT id FROM t);";
        // Added after the children, so that they too are rows stored without the new column.
        if (choices.pick(2))
            schema.script += "ALTER TABLE c ADD COLUMN extra DEFAULT 'x';";
    }
    // The triggers come last, so building the tables leaves log empty. They make an action on t
    // change a second table as well, which the undo has to restore along with t; the update
    // trigger both rewrites old log rows and adds a new one.
    if (choices.pick(2)) {
        schema.script += "CREATE TABLE log(at REAL, what, v);"
                         "CREATE TRIGGER logged_delete AFTER DELETE ON t BEGIN "
                         "INSERT INTO log VALUES (old.id, 'deleted', old.f); END;";
        if (choices.pick(2))
            schema.script += "CREATE TRIGGER logged_update AFTER UPDATE ON t BEGIN "
                             "UPDATE log SET v = new.g WHERE at = old.id; INSERT INTO log VALUES (7, 'updated', new.f); "
                             "END;";
    }
    return schema;
}

// One action through the window's paths; returns what it was, for the report.
std::string act(ChoiceSource &choices, const Schema &schema, db::TFDConnection &connection)
{
    db::TFDQuery query(connection);
    // 0 removes duplicates, 1 adds a row, 2 deletes one and 3 edits one field.
    const unsigned kind = choices.pick(4);
    if (kind == 0) {
        dedup::DuplicateRule rule = dedup::DuplicateRule::byField(schema.fields[choices.pick(
            static_cast<unsigned>(schema.fields.size()))]);
        // The second field must differ from the first: f is joined by g, and g or a generated
        // column by f.
        if (choices.pick(3) == 0)
            rule.fields.push_back(rule.fields.front() == "f" ? "g" : "f");
        // Only a table with row numbers can be asked to keep by rowid; otherwise the rule's own
        // default stands.
        if (schema.rowNumbers && choices.pick(3) == 0)
            rule.keepBy = "rowid";
        if (choices.pick(2))
            rule.keep = dedup::DuplicateRule::Keep::Smallest;
        if (choices.pick(2))
            rule.nulls = dedup::DuplicateRule::Nulls::Distinct;
        if (choices.pick(3) == 0)
            rule.match = db::MatchMode::Normalized;
        std::string described = "dedup by";
        for (const std::string &field : rule.fields)
            described += " " + field;
        dedup::DeleteDuplicates(connection, query, "t", rule);
        return described + " keeping by " + rule.keepBy;
    }
    query.SQL().Text("SELECT * FROM t");
    query.Open();
    // Everything is fetched first, so that the row count below, and with it the pick of a row,
    // covers the whole table.
    query.FetchAll();
    std::vector<std::size_t> writable;
    for (std::size_t column = 0; column < query.Result()->columns().size(); ++column) {
        if (query.FieldWritable(column))
            writable.push_back(column);
    }
    const std::size_t rows = query.FetchedCount();
    if (kind == 1) {
        query.Append();
        std::string described = "a new row:";
        for (const std::size_t column : writable) {
            // One time in four a column is left unset, so that new rows also depend on defaults.
            if (choices.pick(4) == 0)
                continue;
            const std::string literal = valueFrom(choices);
            // The engine evaluates the literal, so the field receives a value of the literal's own
            // storage class and not its source text.
            query.SetFieldValue(column, connection.ExecSQLScalar("SELECT " + literal));
            described += " " + literal;
        }
        query.Post();
        return described;
    }
    // A pick among zero rows has no valid answer, so this must come before the move.
    if (rows == 0)
        return "nothing (no rows)";
    query.MoveTo(choices.pick(static_cast<unsigned>(rows)));
    if (kind == 2) {
        query.Delete();
        return "a row deleted";
    }
    // The same holds for the pick of a column, and the return comes before the edit is begun.
    if (writable.empty())
        return "nothing (no column to edit)";
    query.Edit();
    const std::size_t column = writable[choices.pick(static_cast<unsigned>(writable.size()))];
    const std::string literal = valueFrom(choices);
    query.SetFieldValue(column, connection.ExecSQLScalar("SELECT " + literal));
    query.Post();
    return "an edit of column " + std::to_string(column) + " to " + literal;
}

} // namespace

// Returns an empty string when the case holds or does not count, otherwise what went wrong
// followed by the schema and the actions so far.
std::string checkUndoAgainstTables(ChoiceSource &choices, const std::string &folder)
{
    const Schema schema = schemaFrom(choices);
    const std::string path = folder + "/undo-differential.db";
    // A file left by an earlier case would make CREATE TABLE fail, and the catch below would then
    // drop the case as a refused schema.
    std::filesystem::remove(path);
    try {
        createDatabase(path, schema.script);
    } catch (const std::exception &) {
        return {}; // a schema the engine refuses is no case
    }
    db::HistoryFile history(db::HistoryFile::Opening::Temporary);
    history.setKeepInexactActions(true); // as the window keeps them
    // Declared after the history it points to, so it is destroyed first.
    db::TFDConnection connection;
    connection.SetHistory(&history);
    const std::string connectionString = "OpenMode=ReadWrite; " + db::connectionStringFor(path);

    std::string report = "schema: " + schema.script + "\n";
    std::vector<std::string> before; // the tables before each action that the history holds
    // Captures report by reference, so a failure shows all that was added up to that moment.
    const auto failed = [&](const std::string &what) { return what + "\n" + report; };
    for (unsigned i = 0, actions = 1 + choices.pick(4); i < actions; ++i) {
        // Both are taken before the action: the text to return to, and the history's length, which
        // tells afterwards whether the action was recorded.
        const std::string tables = snapshot(path);
        const std::size_t recorded = history.actions().size();
        try {
            connection.Open(connectionString);
            report += "action: " + act(choices, schema, connection) + "\n";
        } catch (const db::DatabaseError &error) {
            // A refused action does not fail the case, but it goes through the same check below
            // and may not have changed tables without a record.
            report += std::string("action failed: ") + error.what() + "\n";
        }
        // Closed before the tables are read again, since snapshot opens the file through its own
        // connection.
        connection.Close();
        if (history.actions().size() == recorded) {
            if (snapshot(path) != tables)
                return failed("an action that recorded nothing changed the tables");
            continue;
        }
        // Kept only for recorded actions, so the last entry belongs to the history's last action.
        // If the second of three actions records nothing, two texts are kept and two undos follow.
        before.push_back(tables);
    }
    while (!before.empty()) {
        // Read before the undo, because the catch below needs to know whether the action that was
        // tried had been recorded exactly.
        const std::optional<db::ActionSummary> action = history.lastAction();
        // A refused undo is held to more than equal rows: the whole file must be the same byte for
        // byte.
        const std::string bytes = fileBytes(path);
        try {
            connection.Open(connectionString);
            db::undoLastAction(history, connection);
            connection.Close();
        } catch (const db::DatabaseError &error) {
            connection.Close();
            if (fileBytes(path) != bytes)
                return failed(std::string("a refused undo changed the file: ") + error.what());
            if (action && !action->inexact.empty())
                return {}; // an action that could not be recorded exactly stands in the way, as it should
            return failed(std::string("the undo was refused: ") + error.what());
        }
        // Compared after every single undo, so a difference is reported at the step that caused it
        // and not only at the end.
        if (snapshot(path) != before.back())
            return failed("the undo left other rows than the tables held before the action:\nexpected:\n" +
                          before.back() + "found:\n" + snapshot(path));
        before.pop_back();
    }
    return {};
}

} // namespace rowsifter::test
