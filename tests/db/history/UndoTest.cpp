/*
 * Runs SQL on small database files while an action records the changes, takes the action back, and
 * compares the file with what it was. A snapshot shows how the tables read, and the raw bytes show
 * that a refusal or a dry run left the file alone. The usual path is to record an action, change
 * the file unrecorded where a case needs it, and then undo. The helpers that record and undo each
 * use a connection of their own, while one history lives as long as the test, so tests that loop
 * over cases empty it after each one.
 */
#include "db/engine/Database.h"
#include "db/engine/Transaction.h"
#include "db/history/HistoryFile.h"
#include "db/history/RecordedAction.h"
#include "db/history/Undo.h"

#include "support/Snapshot.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rowsifter::db {
namespace {

using test::createDatabase;
using test::fileBytes;
using test::queryInteger;
using test::snapshot;

// Every kind of row the record must bring back exactly: integer keys and row numbers without a
// declared key, a WITHOUT ROWID table with a composite text key under NOCASE, generated columns
// (one virtual before stored ones), blobs, NULLs, reals such as 0.1 and -0.0, integers beyond
// 2^53, a text of digits; a child table whose rows a cascade takes, and a log that a trigger
// writes.
constexpr const char *kSchema = R"sql(
CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT COLLATE NOCASE, g AS (f || '!') VIRTUAL, r REAL, b BLOB, big INTEGER,
               s AS (length(f)) STORED, n);
INSERT INTO t(id, f, r, b, big, n) VALUES
  (1, 'a', 0.1, x'00ff', 9007199254740993, NULL),
  (2, 'A', -0.0, x'', -9007199254740993, '12'),
  (3, 'b', 1e300, NULL, 0, 12),
  (4, NULL, NULL, x'01', 1, 1.5);
CREATE TABLE plain(a, b);
INSERT INTO plain VALUES ('x', 1), ('x', 2), (NULL, x'aa'), ('y', 2.0);
CREATE TABLE w(k1 TEXT COLLATE NOCASE, v, k2 TEXT, PRIMARY KEY (k1, k2)) WITHOUT ROWID;
INSERT INTO w VALUES ('a', 1, 'x'), ('b', 2, 'x'), ('b', 3, 'y');
CREATE TABLE child(id INTEGER PRIMARY KEY, tid INTEGER REFERENCES t(id) ON DELETE CASCADE ON UPDATE CASCADE);
INSERT INTO child VALUES (10, 1), (11, 2), (12, 2);
CREATE TABLE u(id INTEGER PRIMARY KEY, code TEXT UNIQUE);
INSERT INTO u VALUES (1, 'a'), (2, 'b');
CREATE TABLE log(what, at);
CREATE TRIGGER logged AFTER DELETE ON t BEGIN INSERT INTO log VALUES ('deleted', old.id); END;
)sql";

// Members are built in the order they are declared: path asks folder for its file name, so folder
// has to come first. Tests that loop over cases point path at a new file each time, and the
// helpers follow because they read path when they are called.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override { createDatabase(path, kSchema); }

    void connect(Database &database) const
    {
        ConnectionParams params;
        params.set("Database", path);
        database.setParams(params);
    }

    // Runs `sql` as one recorded action on `table`, committed.
    void record(const std::string &sql, const std::string &table = "t", ActionKind kind = ActionKind::Deduplication)
    {
        Database database;
        connect(database);
        // The action has to exist before the SQL runs, is sealed while the transaction is still
        // open, and is kept only once the commit has gone through, so a failed commit leaves no
        // record. On an early exit the action is destroyed before the transaction, and both before
        // the database they were given.
        Transaction transaction(database);
        RecordedAction action(history, database, kind, "main", table);
        database.execute(sql);
        // ASSERT_TRUE returns from this helper alone: if nothing was recorded, commit and keep are
        // skipped, but the calling test runs on with the failure noted.
        ASSERT_TRUE(action.seal());
        transaction.commit();
        action.keep();
    }

    // Runs `sql` unrecorded, as free SQL would.
    void change(const std::string &sql) const { createDatabase(path, sql); }

    // Takes back the newest action in the history, whichever table it was made on, over a
    // connection that had no part in recording it.
    UndoCounts undo()
    {
        Database database;
        connect(database);
        return undoLastAction(history, database);
    }

    test::TempDir folder;
    std::string path = folder.file("undo.db");
    HistoryFile history{HistoryFile::Opening::Temporary};
};

TEST_F(UndoTest, PutsBackEveryRowExactly)
{
    struct Case {
        const char *name;
        const char *table; // the action's
        const char *sql;
    };
    // The trade of columns turns ('x', 1) into (1, 'x'). The keys that trade places go by way of
    // 't', since a direct swap would meet the other row's key; afterwards (b, y) holds v 2 and (b,
    // x) holds v 3, so each key to put back is still taken by the other row. Upper-casing k1 gives
    // a key that NOCASE holds equal to the old one, yet the old letters have to come back.
    const Case cases[] = {
        {"deletes, with a cascade and a trigger", "t", "DELETE FROM t WHERE id IN (1, 2)"},
        {"deletes of rows without a declared key", "plain", "DELETE FROM plain WHERE b = 2"},
        {"updates of every kind of value", "t", "UPDATE t SET f = 'z', r = 2, b = x'02', big = 3, n = NULL"},
        {"values that trade columns", "plain", "UPDATE plain SET a = b, b = a"},
        {"updates of a table without row numbers", "w", "UPDATE w SET v = v * 10"},
        {"a row given another number, its children following", "t", "UPDATE t SET id = 100 WHERE id = 2"},
        {"a row without a declared key given another number", "plain", "UPDATE plain SET rowid = 50 WHERE rowid = 1"},
        {"an insert", "t", "INSERT INTO t(f) VALUES ('new')"},
        {"an insert without a declared key", "plain", "INSERT INTO plain VALUES (1, 2)"},
        {"an insert without row numbers", "w", "INSERT INTO w VALUES ('c', 0, 'z')"},
        {"a key that changes only its letter case", "w", "UPDATE w SET k1 = upper(k1)"},
        {"keys that trade places", "w", "UPDATE w SET k2 = 't' WHERE k1 = 'b' AND k2 = 'x';"
                                        "UPDATE w SET k2 = 'x' WHERE k1 = 'b' AND k2 = 'y';"
                                        "UPDATE w SET k2 = 'y' WHERE k1 = 'b' AND k2 = 't';"},
        {"a row added and deleted again, a row deleted and added again", "t",
         "INSERT INTO t(id, f) VALUES (50, 'gone'); DELETE FROM t WHERE id = 50;"
         "DELETE FROM t WHERE id = 3; INSERT INTO t(id, f) VALUES (3, 'back');"},
        {"every row of a table and its children", "t", "DELETE FROM t"},
        {"every row of a table without row numbers", "w", "DELETE FROM w"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseFolder;
        path = caseFolder.file("undo.db");
        createDatabase(path, kSchema);
        const std::string before = snapshot(path);
        record(c.sql, c.table);
        // Without this, a statement that matched no row would pass, as the file would read the
        // same throughout.
        ASSERT_NE(snapshot(path), before);
        undo();
        EXPECT_EQ(snapshot(path), before);
        // A finished undo also drops its action from the history, so the next case starts with
        // none.
        EXPECT_FALSE(history.lastAction());
    }
}

TEST_F(UndoTest, CountsTheRowsOfTheTableAndOfOthers)
{
    record("DELETE FROM t WHERE id IN (1, 2)");
    const ActionSummary summary = *history.lastAction();
    EXPECT_EQ(summary.deleted, 2);
    EXPECT_EQ(summary.others, 5); // three children and two lines of the log

    // The restored count covers the action's own table as well: 2 rows of t and the children 10,
    // 11 and 12 make 5, of which restoredInTable counts the 2. The log's lines were added by the
    // action, so they are removed instead.
    const UndoCounts counts = undo();
    EXPECT_EQ(counts.restoredInTable, 2);
    EXPECT_EQ(counts.restored, 5);
    EXPECT_EQ(counts.removed, 2); // the log's lines
}

// Rows of other tables count as changed however they changed: children set to NULL by their
// key's action are counted and put back too.
TEST_F(UndoTest, ChildrenSetToNullCountAmongTheRowsOfOtherTables)
{
    createDatabase(path, "CREATE TABLE parent(id INTEGER PRIMARY KEY); INSERT INTO parent VALUES (1), (2);"
                         "CREATE TABLE kid(id INTEGER PRIMARY KEY, pid REFERENCES parent(id) ON DELETE SET NULL);"
                         "INSERT INTO kid VALUES (10, 1), (11, 1), (12, 2);");
    const std::string before = snapshot(path);
    record("DELETE FROM parent WHERE id = 1", "parent");
    // Kids 10 and 11 pointed to parent 1, while kid 12 points to parent 2 and stays out of the
    // count. With the parent itself, the undo below restores 3 rows, though the kids were only
    // updated.
    EXPECT_EQ(history.lastAction()->others, 2);
    const UndoCounts counts = undo();
    EXPECT_EQ(counts.restored, 3);
    EXPECT_EQ(snapshot(path), before);
}

TEST_F(UndoTest, TakesBackTheLastActionFirst)
{
    const std::string original = snapshot(path);
    record("DELETE FROM t WHERE id = 3");
    const std::string afterFirst = snapshot(path);
    record("UPDATE t SET f = 'second' WHERE id = 1", "t", ActionKind::RowEdit);
    ASSERT_EQ(history.actions().size(), 2u);

    // The history works as a stack. The first undo leaves row 3 still deleted, which is what
    // afterFirst shows, and the deduplication is then the last action. With both gone, a further
    // undo throws instead of quietly doing nothing.
    undo();
    EXPECT_EQ(snapshot(path), afterFirst);
    EXPECT_EQ(history.lastAction()->kind, ActionKind::Deduplication);
    undo();
    EXPECT_EQ(snapshot(path), original);
    EXPECT_THROW(undo(), DatabaseError);
}

TEST_F(UndoTest, RefusesWholeWhatChangedSinceOrCannotBeRestoredAsItWas)
{
    struct Case {
        const char *name;
        const char *table; // the action's
        const char *action;
        const char *since;
        const char *message;
        bool conflict; // a row no longer as the action left it, counted as such
    };
    // In the first case the action deleted rows 1 and 3 and only 3 was taken again: row 1 could
    // come back, yet the whole undo is refused. In table w the new key ('A', 'x') equals the
    // recorded (a, x) under NOCASE, and the message shows the recorded letters. Row 7 of t has
    // gained child 20, and the undo must fail on the foreign key rather than let ON DELETE CASCADE
    // take the child along.
    const Case cases[] = {
        {"a deleted row's number taken again", "t", "DELETE FROM t WHERE id IN (1, 3)",
         "INSERT INTO t(id, f) VALUES (3, 'new')", "1 row has changed since (the first: row 3 of t is there again)",
         true},
        {"a changed row changed again", "t", "UPDATE t SET f = 'x' WHERE id = 1", "UPDATE t SET f = 'y' WHERE id = 1",
         "row 1 of t was changed", true},
        {"a changed row deleted since", "t", "UPDATE t SET f = 'x' WHERE id = 4", "DELETE FROM t WHERE id = 4",
         "row 4 of t was deleted", true},
        {"an added row changed since", "plain", "INSERT INTO plain VALUES ('new', 0)", "UPDATE plain SET b = 1 WHERE a = 'new'",
         "row 5 of plain was changed", true},
        {"a row of a table without row number taken again", "w", "DELETE FROM w WHERE k1 = 'a'",
         "INSERT INTO w VALUES ('A', 9, 'x')", "the row of w with key (a, x) is there again", true},
        {"a table with another column", "t", "DELETE FROM t WHERE id = 3", "ALTER TABLE t ADD COLUMN z",
         "is not defined as it was", false},
        {"a table that is gone", "plain", "DELETE FROM plain WHERE b = 1", "DROP TABLE plain", "no longer there", false},
        {"a table made again with a column of another type", "plain", "DELETE FROM plain WHERE b = 1",
         "DROP TABLE plain; CREATE TABLE plain(a INTEGER, b); INSERT INTO plain VALUES ('x', 2), ('y', 2.0)",
         "is not defined as it was", false},
        {"a table without row numbers made again with another key", "w", "DELETE FROM w WHERE k1 = 'a'",
         "DROP TABLE w; CREATE TABLE w(k1 TEXT COLLATE NOCASE, v, k2 TEXT, PRIMARY KEY (k2, k1)) WITHOUT ROWID;"
         "INSERT INTO w VALUES ('b', 2, 'x'), ('b', 3, 'y')",
         "is not defined as it was", false},
        {"a row that a new child refers to", "t", "INSERT INTO t(id, f) VALUES (7, 'parent')",
         "INSERT INTO child VALUES (20, 7)", "FOREIGN KEY", false},
        {"a value that a new row took in a unique column", "u", "DELETE FROM u WHERE id = 1",
         "INSERT INTO u VALUES (5, 'a')", "UNIQUE constraint failed: u.code", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseFolder;
        path = caseFolder.file("undo.db");
        createDatabase(path, kSchema);
        record(c.action, c.table);
        change(c.since);
        // Read after the later change, so the comparison below covers that change too: a refused
        // undo must leave it in place.
        const std::string bytes = fileBytes(path);
        try {
            undo();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError &error) {
            // A pointer cast gives null for another type rather than throwing, so this tells
            // conflicts over changed rows from refusals over definitions and constraints, which
            // are DatabaseErrors too.
            EXPECT_EQ(dynamic_cast<const UndoConflict *>(&error) != nullptr, c.conflict);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(fileBytes(path), bytes);
        EXPECT_TRUE(history.lastAction()); // to try again once mended
        // The refused action stays in the history that the cases share, so it is taken out by hand
        // before the next case works on another file.
        history.removeAction(history.lastAction()->id);
    }
}

TEST_F(UndoTest, KeepsNoRecordOfAChangeThatDidNotGoThrough)
{
    {
        Database database;
        connect(database);
        Transaction transaction(database);
        // The scope ends with the action sealed but with neither commit nor keep called. Sealing
        // alone must not make an action show up in the history.
        RecordedAction action(history, database, ActionKind::Deduplication, "main", "t");
        database.execute("DELETE FROM t WHERE id = 1");
        ASSERT_TRUE(action.seal());
        // The commit fails: the action is not kept.
    }
    EXPECT_FALSE(history.lastAction());
    {
        Database database;
        connect(database);
        Transaction transaction(database);
        RecordedAction action(history, database, ActionKind::Deduplication, "main", "t");
        // No row of t has number 99, so the statement succeeds without changing anything, and seal
        // reports that by returning false.
        database.execute("DELETE FROM t WHERE id = 99");
        EXPECT_FALSE(action.seal()); // nothing changed, nothing to take back
    }
    EXPECT_FALSE(history.lastAction());
}

TEST_F(UndoTest, ThePlanChangesNothing)
{
    record("DELETE FROM t WHERE id IN (1, 2)");
    const std::string bytes = fileBytes(path);
    Database database;
    connect(database);
    // Gives the counts an undo would give, here the 2 rows of t, but the file keeps its bytes and
    // the action stays in the history.
    const UndoCounts counts = planUndoOfLastAction(history, database);
    database.close();
    EXPECT_EQ(counts.restoredInTable, 2);
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_TRUE(history.lastAction());
}

// Where the engine's pre-update hook reports values other than the table holds (a field that an
// added column's default fills, the columns beside a virtual generated one, a whole number in a
// REAL column), every row still reads back as it read before; and so do tables of more columns
// than one call of a function takes.
TEST_F(UndoTest, RowsReadBackAsTheyReadWhereTheEnginesReportOfThemIsWrong)
{
    struct Case {
        const char *name;
        const char *schema;
        const char *action;
        const char *table;
    };
    // Builds a table of 301 columns, the key and c0 to c299, with two rows that hold 0 to 299. The
    // action changes c0 and c299 in row 1 and deletes row 2, so an update and a delete both have
    // to bring back values at the far ends of a row.
    std::string wide = "CREATE TABLE wide(id INTEGER PRIMARY KEY";
    std::string wideValues;
    for (int i = 0; i < 300; ++i) {
        wide += ", c" + std::to_string(i);
        wideValues += ", " + std::to_string(i);
    }
    wide += "); INSERT INTO wide VALUES (1" + wideValues + "), (2" + wideValues + ");";
    // The cases hold bare pointers, so this string has to outlive the array that takes its
    // c_str().
    const std::string wideSql = wide;
    // ALTER TABLE ADD COLUMN does not rewrite stored rows: row 1 of the first case was stored as
    // (1, 'a') but reads as (1, 'a', 'active', 'x'), and has to come back with both defaults in
    // it. A 7 written to a REAL column reads as 7.0, so the undo must not mistake the added row
    // for one that was changed since.
    const Case cases[] = {
        {"rows stored before a column with a default was added",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1, 'a'), (2, 'a');"
         "ALTER TABLE t ADD COLUMN status TEXT DEFAULT 'active';"
         "ALTER TABLE t ADD COLUMN kind TEXT NOT NULL DEFAULT 'x';",
         "DELETE FROM t WHERE id = 1; UPDATE t SET f = 'b' WHERE id = 2", "t"},
        {"children a cascade deleted, stored before their table grew a column",
         "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2);"
         "CREATE TABLE c(id INTEGER PRIMARY KEY, tid REFERENCES t(id) ON DELETE CASCADE); INSERT INTO c VALUES (5, 1);"
         "ALTER TABLE c ADD COLUMN note NOT NULL DEFAULT 'kept';",
         "DELETE FROM t WHERE id = 1", "t"},
        {"a table without row numbers that grew a column",
         "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES ('a', 1), ('b', 2);"
         "ALTER TABLE w ADD COLUMN extra DEFAULT 3.5;",
         "DELETE FROM w WHERE k = 'a'", "w"},
        {"a virtual generated column before the row number's column",
         "CREATE TABLE t(v AS (f || '!') VIRTUAL, id INTEGER PRIMARY KEY, name TEXT, f TEXT);"
         "INSERT INTO t(id, name, f) VALUES (1, 'Alice', 'dup'), (2, 'Bob', 'dup');",
         "DELETE FROM t WHERE id = 1", "t"},
        {"a virtual generated column before a REAL one",
         "CREATE TABLE t(v AS (1) VIRTUAL, r REAL, f, k); INSERT INTO t(r, f, k) VALUES (1.5, 5, 'k'), (2, 5, 'k');",
         "DELETE FROM t WHERE r = 1.5", "t"},
        {"a child set to NULL, with a virtual generated column",
         "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);"
         "CREATE TABLE c(v AS (id * 2) VIRTUAL, id INTEGER PRIMARY KEY, tid REFERENCES t(id) ON DELETE SET NULL);"
         "INSERT INTO c(id, tid) VALUES (10, 1);",
         "DELETE FROM t WHERE id = 1", "t"},
        {"a table without row numbers with a virtual generated column first",
         "CREATE TABLE w(v AS (k || 'v') VIRTUAL, k TEXT COLLATE NOCASE, x, PRIMARY KEY (k)) WITHOUT ROWID;"
         "INSERT INTO w(k, x) VALUES ('a', 1), ('b', 2);",
         "DELETE FROM w WHERE k = 'A'; UPDATE w SET x = 3 WHERE k = 'b'", "w"},
        {"a whole number that a trigger writes into a REAL column",
         "CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);"
         "CREATE TABLE log(price REAL); CREATE TRIGGER logged AFTER DELETE ON t BEGIN INSERT INTO log VALUES (7); END;",
         "DELETE FROM t", "t"},
        {"a whole number inserted into a REAL column", "CREATE TABLE t(id INTEGER PRIMARY KEY, price REAL);",
         "INSERT INTO t(price) VALUES (7)", "t"},
        {"a trigger that writes through a view's INSTEAD OF trigger",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1, 'a'), (2, 'b');"
         "CREATE TABLE \"the log\"(x); CREATE VIEW lv AS SELECT x FROM \"the log\";"
         "CREATE TRIGGER through INSTEAD OF INSERT ON lv BEGIN INSERT INTO \"the log\" VALUES (new.x); END;"
         "CREATE TRIGGER noted AFTER DELETE ON t BEGIN INSERT INTO lv VALUES (old.f); END;",
         "DELETE FROM t WHERE id = 1", "t"},
        {"more columns than one call of a function takes", wideSql.c_str(),
         "UPDATE wide SET c0 = 'x', c299 = x'00' WHERE id = 1; DELETE FROM wide WHERE id = 2", "wide"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseFolder;
        path = caseFolder.file("undo.db");
        createDatabase(path, c.schema);
        const std::string before = snapshot(path);
        record(c.action, c.table);
        ASSERT_NE(snapshot(path), before);
        undo();
        EXPECT_EQ(snapshot(path), before);
        EXPECT_FALSE(history.lastAction());
    }
}

// Each write of the undo changes exactly the row it means to, whatever the table's own conflict
// clause says, and the dry run makes every check the undo makes: both refuse alike, and the file
// stays byte for byte as it was.
TEST_F(UndoTest, TheDryRunAndTheUndoRefuseAlikeWhereARestoredRowWouldMeetAnother)
{
    struct Case {
        const char *name;
        const char *table;
        const char *action;
        const char *since;
        const char *message;
    };
    // Putting (1, 'a') back beside (5, 'a') would, under the table's own clause, delete row 5 with
    // REPLACE or silently skip the restored row with IGNORE; both must end in the UNIQUE error
    // instead. The index on plain can be made only because the action removed ('x', 1): the 'x'
    // left in ('x', 2) is unique until the undo brings the other back. Child 10 refers to row 1 of
    // t, which is gone by then.
    const Case cases[] = {
        {"a value taken since, under ON CONFLICT REPLACE", "r", "DELETE FROM r WHERE id = 1",
         "INSERT INTO r VALUES (5, 'a')", "UNIQUE constraint failed: r.code"},
        {"a value taken since, under ON CONFLICT IGNORE", "g", "DELETE FROM g WHERE id = 1",
         "INSERT INTO g VALUES (5, 'a')", "UNIQUE constraint failed: g.code"},
        {"a unique index made since", "plain", "DELETE FROM plain WHERE b = 1", "CREATE UNIQUE INDEX once ON plain(a)",
         "UNIQUE constraint failed: plain.a"},
        {"a parent deleted since", "child", "DELETE FROM child WHERE id = 10", "DELETE FROM t WHERE id = 1",
         "FOREIGN KEY constraint failed"},
        {"a unique value taken since", "u", "DELETE FROM u WHERE id = 1", "INSERT INTO u VALUES (5, 'a')",
         "UNIQUE constraint failed: u.code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseFolder;
        path = caseFolder.file("undo.db");
        createDatabase(path, std::string(kSchema) +
                                 "CREATE TABLE r(id INTEGER PRIMARY KEY, code UNIQUE ON CONFLICT REPLACE);"
                                 "INSERT INTO r VALUES (1, 'a'), (2, 'b');"
                                 "CREATE TABLE g(id INTEGER PRIMARY KEY, code UNIQUE ON CONFLICT IGNORE);"
                                 "INSERT INTO g VALUES (1, 'a'), (2, 'b');");
        record(c.action, c.table);
        change(c.since);
        const std::string bytes = fileBytes(path);
        // The dry run goes first, and the real undo then meets the same file and the same action,
        // so the second round also depends on the first having left both alone.
        for (const bool dryRun : {true, false}) {
            SCOPED_TRACE(dryRun ? "dry run" : "undo");
            Database database;
            connect(database);
            try {
                dryRun ? planUndoOfLastAction(history, database) : undoLastAction(history, database);
                ADD_FAILURE() << "not refused";
            } catch (const DatabaseError &error) {
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            }
            database.close();
            EXPECT_EQ(fileBytes(path), bytes);
            EXPECT_TRUE(history.lastAction());
        }
        history.removeAction(history.lastAction()->id);
    }
}

TEST_F(UndoTest, ARecordIsAppliedOnlyToTheFileItWasMadeOn)
{
    record("DELETE FROM t WHERE id = 3");
    const std::string copy = folder.file("copy.db");
    // The copy has the same bytes, hence the same rows and definitions, so a refusal can only come
    // from its being another file.
    std::filesystem::copy_file(path, copy);
    const std::string bytes = fileBytes(copy);
    Database other;
    ConnectionParams params;
    params.set("Database", copy);
    other.setParams(params);
    for (const bool dryRun : {true, false}) {
        try {
            dryRun ? planUndoOfLastAction(history, other) : undoLastAction(history, other);
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError &error) {
            // The message names both files by their resolved paths, so the expected text goes
            // through canonical() too; the two would differ where the temporary folder is reached
            // through a link.
            EXPECT_EQ(std::string(error.what()), "cannot undo: the change was recorded on " +
                                                     std::filesystem::canonical(path).string() + ", and " +
                                                     std::filesystem::canonical(copy).string() +
                                                     " is another file; nothing was changed");
        }
    }
    other.close();
    EXPECT_EQ(fileBytes(copy), bytes);
    // A copy meant to take it (one restored from a backup, say) does.
    const std::string original = snapshot(path);
    // Applies the record made on path to the copy, over a Database that was closed above and
    // connects again with the parameters it was given.
    undoLastAction(history, other, OtherFile::Accept);
    other.close();
    // The snapshot of path was read without row 3, which the copy now has again.
    EXPECT_NE(snapshot(copy), original);
    EXPECT_EQ(queryInteger(copy, "SELECT count(*) FROM t WHERE id = 3"), 1);
}

TEST_F(UndoTest, AnActionThatCannotBeRecordedExactlyIsRefusedOrKeptWithoutItsRows)
{
    createDatabase(path, "CREATE TABLE r(id INTEGER PRIMARY KEY, code UNIQUE ON CONFLICT REPLACE);"
                         "INSERT INTO r VALUES (1, 'a'), (2, 'b');");
    const std::string bytes = fileBytes(path);
    // Follows the same steps as record(), but as a row edit on r and without asserting on seal().
    // An exception on the way skips commit() and keep(), so a refused change reaches neither the
    // file nor the history.
    const auto replace = [&] {
        Database database;
        connect(database);
        Transaction transaction(database);
        RecordedAction action(history, database, ActionKind::RowEdit, "main", "r");
        database.execute("UPDATE r SET code = 'a' WHERE id = 2"); // deletes row 1, firing no trigger
        action.seal();
        transaction.commit();
        action.keep();
    };
    try {
        replace();
        ADD_FAILURE() << "not refused";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot record the changes exactly, so they were not made: a row of r changed without firing its "
                  "triggers (a row that a REPLACE conflict deleted, say), so its values cannot be recorded exactly");
    }
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_FALSE(history.lastAction());

    // The window's history keeps such an action, which stands in the way of an undo.
    history.setKeepInexactActions(true);
    replace();
    ASSERT_TRUE(history.lastAction());
    EXPECT_NE(history.lastAction()->inexact, "");
    // Only row 2 is left, now holding 'a': this time the change was committed although its record
    // is inexact.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM r"), 1);
    const std::string replaced = fileBytes(path);
    EXPECT_THROW(undo(), DatabaseError);
    EXPECT_EQ(fileBytes(path), replaced);
}

// The record forgets the action as the rows come back: one that cannot be written refuses the
// undo before any row is restored; one of another format is not read at all.
TEST_F(UndoTest, ARecordThatCannotBeWrittenOrReadRefusesBeforeAnyRowComesBack)
{
    const std::string recordPath = folder.file("t.undo");
    {
        // The record goes to a file of its own here. The block closes it along with the database,
        // so the bytes are read afterwards from finished files and the record can be opened again
        // as an existing one.
        HistoryFile file(HistoryFile::Opening::NewFile, recordPath);
        Database database;
        connect(database);
        Transaction transaction(database);
        RecordedAction action(file, database, ActionKind::Deduplication, "main", "t");
        database.execute("DELETE FROM t WHERE id = 3");
        ASSERT_TRUE(action.seal());
        transaction.commit();
        action.keep();
    }
    const std::string bytes = fileBytes(path);
    const std::string recordBytes = fileBytes(recordPath);
    {
        HistoryFile file(HistoryFile::Opening::ExistingFile, recordPath);
        file.store().execute("PRAGMA query_only = ON"); // as a file the user may not write
        Database database;
        connect(database);
        try {
            undoLastAction(file, database);
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError &error) {
            // The database itself is writable; the failure comes from the record, which the undo
            // has to write as well, and the engine's message arrives without anything added.
            EXPECT_EQ(std::string(error.what()), "attempt to write a readonly database");
        }
        database.close();
        EXPECT_TRUE(file.lastAction());
    }
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_EQ(fileBytes(recordPath), recordBytes);

    // The format number is kept in the record's user_version. Writing 7 there makes the
    // constructor below throw and name that number, before an undo is even asked for.
    createDatabase(recordPath, "PRAGMA user_version = 7");
    try {
        HistoryFile file(HistoryFile::Opening::ExistingFile, recordPath);
        ADD_FAILURE() << "read";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(std::string(error.what()), "a record of changes in a format this program does not read (7)");
    }
}

// An undo leaves the connection as it found it, and a database that broke a foreign key before
// the action may still take it back.
TEST_F(UndoTest, TheConnectionIsAsItWasAroundAnUndo)
{
    // With enforcement off, child 13 gets a parent 99 that does not exist. The undo further down
    // has to succeed all the same, so it cannot demand that the whole database be free of broken
    // references.
    change("PRAGMA foreign_keys = OFF; INSERT INTO child VALUES (13, 99);"); // broken before the action
    record("DELETE FROM t WHERE id = 1");
    const std::string before = fileBytes(path);
    Database database;
    connect(database);
    // The undo refuses to run inside a transaction that its caller opened, and the action survives
    // the refusal. Once the test has rolled back, the same connection can carry out the undo.
    database.beginTransaction();
    try {
        undoLastAction(history, database);
        ADD_FAILURE() << "not refused";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(std::string(error.what()), "cannot undo while a transaction is open");
    }
    database.rollback();
    EXPECT_TRUE(history.lastAction());

    undoLastAction(history, database);
    // Child 10 was the one child of row 1, taken by the cascade, and is back beside its parent.
    EXPECT_EQ(std::get<std::int64_t>(database.scalar("SELECT count(*) FROM child WHERE tid = 1")), 1);
    // Triggers fire again and foreign keys hold again on the same connection.
    database.execute("DELETE FROM t WHERE id = 4");
    // Counts the lines for row 4 alone, so it shows that the trigger fired once for this delete.
    EXPECT_EQ(std::get<std::int64_t>(database.scalar("SELECT count(*) FROM log WHERE at = 4")), 1);
    // No row of t has number 1000, so the insert would go through if the undo had left foreign
    // keys unenforced.
    EXPECT_THROW(database.execute("INSERT INTO child VALUES (30, 1000)"), DatabaseError);
    database.close();
    EXPECT_NE(fileBytes(path), before);
}

} // namespace
} // namespace rowsifter::db
