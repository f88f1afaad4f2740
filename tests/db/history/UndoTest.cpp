#include "db/engine/Database.h"
#include "db/engine/Transaction.h"
#include "db/history/HistoryFile.h"
#include "db/history/RecordedAction.h"
#include "db/history/Undo.h"

#include "support/Snapshot.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>

namespace rowsifter::db {
namespace {

using test::createDatabase;
using test::fileBytes;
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
        Transaction transaction(database);
        RecordedAction action(history, database, kind, "main", table);
        database.execute(sql);
        ASSERT_TRUE(action.seal());
        transaction.commit();
        action.keep();
    }

    // Runs `sql` unrecorded, as free SQL would.
    void change(const std::string &sql) const { createDatabase(path, sql); }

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
        const char *sql;
    };
    const Case cases[] = {
        {"deletes, with a cascade and a trigger", "DELETE FROM t WHERE id IN (1, 2); DELETE FROM plain WHERE b = 2;"},
        {"updates of every kind of value", "UPDATE t SET f = 'z', r = 2, b = x'02', big = 3, n = NULL;"
                                           "UPDATE plain SET a = b, b = a; UPDATE w SET v = v * 10;"},
        {"a row given another number, its children following", "UPDATE t SET id = 100 WHERE id = 2;"
                                                               "UPDATE plain SET rowid = 50 WHERE rowid = 1;"},
        {"inserts", "INSERT INTO t(f) VALUES ('new'); INSERT INTO plain VALUES (1, 2); INSERT INTO w VALUES ('c', 0, 'z');"},
        {"a key that changes only its letter case", "UPDATE w SET k1 = upper(k1);"},
        {"keys that trade places", "UPDATE w SET k2 = 't' WHERE k1 = 'b' AND k2 = 'x';"
                                   "UPDATE w SET k2 = 'x' WHERE k1 = 'b' AND k2 = 'y';"
                                   "UPDATE w SET k2 = 'y' WHERE k1 = 'b' AND k2 = 't';"},
        {"a row added and deleted again, a row deleted and added again",
         "INSERT INTO plain VALUES ('gone', 0); DELETE FROM plain WHERE a = 'gone';"
         "DELETE FROM t WHERE id = 3; INSERT INTO t(id, f) VALUES (3, 'back');"},
        {"every row of every table", "DELETE FROM child; DELETE FROM t; DELETE FROM plain; DELETE FROM w;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseFolder;
        path = caseFolder.file("undo.db");
        createDatabase(path, kSchema);
        const std::string before = snapshot(path);
        record(c.sql);
        ASSERT_NE(snapshot(path), before);
        undo();
        EXPECT_EQ(snapshot(path), before);
        EXPECT_FALSE(history.lastAction());
    }
}

TEST_F(UndoTest, CountsTheRowsOfTheTableAndOfOthers)
{
    record("DELETE FROM t WHERE id IN (1, 2)");
    const ActionSummary summary = *history.lastAction();
    EXPECT_EQ(summary.deleted, 2);
    EXPECT_EQ(summary.others, 5); // three children and two lines of the log

    const UndoCounts counts = undo();
    EXPECT_EQ(counts.restoredInTable, 2);
    EXPECT_EQ(counts.restored, 5);
    EXPECT_EQ(counts.removed, 2); // the log's lines
}

TEST_F(UndoTest, TakesBackTheLastActionFirst)
{
    const std::string original = snapshot(path);
    record("DELETE FROM t WHERE id = 3");
    const std::string afterFirst = snapshot(path);
    record("UPDATE t SET f = 'second' WHERE id = 1", "t", ActionKind::RowEdit);
    ASSERT_EQ(history.actions().size(), 2u);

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
        const char *action;
        const char *since;
        const char *message;
        bool conflict; // a row no longer as the action left it, counted as such
    };
    const Case cases[] = {
        {"a deleted row's number taken again", "DELETE FROM t WHERE id IN (1, 3)",
         "INSERT INTO t(id, f) VALUES (3, 'new')", "1 row has changed since (the first: row 3 of t is there again)",
         true},
        {"a changed row changed again", "UPDATE t SET f = 'x' WHERE id = 1", "UPDATE t SET f = 'y' WHERE id = 1",
         "row 1 of t was changed", true},
        {"a changed row deleted since", "UPDATE t SET f = 'x' WHERE id = 4", "DELETE FROM t WHERE id = 4",
         "row 4 of t was deleted", true},
        {"an added row changed since", "INSERT INTO plain VALUES ('new', 0)", "UPDATE plain SET b = 1 WHERE a = 'new'",
         "row 5 of plain was changed", true},
        {"a row of a table without row number taken again", "DELETE FROM w WHERE k1 = 'a'",
         "INSERT INTO w VALUES ('A', 9, 'x')", "the row of w with key (a, x) is there again", true},
        {"a table with another column", "DELETE FROM t WHERE id = 3", "ALTER TABLE t ADD COLUMN z",
         "is not defined as it was", false},
        {"a table that is gone", "DELETE FROM plain WHERE b = 1", "DROP TABLE plain", "no longer there", false},
        {"a row that a new child refers to", "INSERT INTO t(id, f) VALUES (7, 'parent')",
         "INSERT INTO child VALUES (20, 7)", "FOREIGN KEY", false},
        {"a value that a new row took in a unique column", "DELETE FROM u WHERE id = 1",
         "INSERT INTO u VALUES (5, 'a')", "UNIQUE constraint failed: u.code", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseFolder;
        path = caseFolder.file("undo.db");
        createDatabase(path, kSchema);
        record(c.action);
        change(c.since);
        const std::string bytes = fileBytes(path);
        try {
            undo();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError &error) {
            EXPECT_EQ(dynamic_cast<const UndoConflict *>(&error) != nullptr, c.conflict);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(fileBytes(path), bytes);
        EXPECT_TRUE(history.lastAction()); // to try again once mended
        history.removeAction(history.lastAction()->id);
    }
}

TEST_F(UndoTest, KeepsNoRecordOfAChangeThatDidNotGoThrough)
{
    {
        Database database;
        connect(database);
        Transaction transaction(database);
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
    const UndoCounts counts = planUndoOfLastAction(history, database);
    database.close();
    EXPECT_EQ(counts.restoredInTable, 2);
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_TRUE(history.lastAction());
}

} // namespace
} // namespace rowsifter::db
