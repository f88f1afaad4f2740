/*
 * Exercises editing a result set through TFDQuery: which table and columns a statement lets the
 * user write, and what Post, Delete and Refresh do to the file and to the rows shown. Apart from
 * the first, the tests share a fixture: load builds a new database file and connects to it, open
 * runs a statement, the test moves and edits, and rows closes the connection and reads the file
 * back. A test that goes on editing after rows must therefore open the connection again. Changes
 * that must fail mostly go through expectRefused, which compares the file's bytes before and after
 * and checks that the pending state survives.
 */
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/dataset/EditTarget.h"
#include "db/dataset/RowChange.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "db/engine/Transaction.h"

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rowsifter::db {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::TempDir;

// The name comes from the text alone, with no database open, and is returned without its quotes or
// schema. A FROM inside a string, a comment, a scalar subquery or IS NOT DISTINCT FROM does not
// count, while a parenthesised source after the real FROM is entered, so "(SELECT * FROM inner_t)
// AS s" gives inner_t. A common table expression is not looked into: its own name, c, is the
// answer.
TEST(UpdateTable, IsTheFirstTableAfterTheStatementsOwnFrom)
{
    const std::pair<const char *, const char *> cases[] = {
        {"SELECT * FROM t", "t"},
        {"select a from \"my \"\"odd\"\" t\" x where 1", "my \"odd\" t"},
        {"SELECT * FROM main.t", "t"},
        {"SELECT * FROM \"main\" . \"t\"", "t"},
        {"SELECT * FROM [a b]", "a b"},
        {"SELECT * FROM `c``d`", "c`d"},
        {"SELECT * FROM 表 WHERE 1", "表"},
        {"SELECT * FROM t1, t2", "t1"},
        {"SELECT * FROM t1 JOIN t2 ON t1.id = t2.id", "t1"},
        {"SELECT * FROM (SELECT * FROM inner_t) AS s", "inner_t"},
        {"SELECT * FROM (t1 JOIN t2 USING (id))", "t1"},
        {"SELECT * FROM ((SELECT * FROM inner_t)) AS s", "inner_t"},
        {"SELECT * FROM ((t1) JOIN t2 USING (id))", "t1"},
        {"SELECT * FROM 't' x", "t"},
        {"SELECT * FROM 'main'.'t'", "t"},
        {"SELECT a IS NOT DISTINCT FROM b FROM t", "t"},
        {"SELECT window FROM t window w AS (ORDER BY id)", "t"},
        {"SELECT (SELECT x FROM other) AS y FROM t", "t"},
        {"SELECT 'FROM x' FROM t", "t"},
        {"SELECT * /* FROM x */ FROM t -- FROM y", "t"},
        {"WITH c AS (SELECT * FROM base) SELECT * FROM c", "c"},
        {"SELECT \"f\" FROM \"t\" tempTable WHERE tempTable.\"f\" IN (SELECT value FROM temp.g)", "t"},
        {"SELECT 1", ""},
        {"VALUES (1)", ""},
        {"PRAGMA table_info(t)", ""},
        {"SELECT 1; SELECT * FROM t", ""},
    };
    for (const auto &[statement, table] : cases)
        EXPECT_EQ(updateTableOf(statement), table) << statement;
}

// Keeps the events in the order they arrive, so a test can act first and look for an event
// afterwards.
class RecordingObserver : public DataSetObserver {
public:
    void dataSetChanged(DataSetEvent event) override { events.push_back(event); }
    std::vector<DataSetEvent> events;
};

// Gives each test its own directory, connection and query. The usual order is load, open, edits on
// query, then rows; expectRefused does its own closing and reopening around a change that must
// fail.
class EditTest : public ::testing::Test {
protected:
    void load(const std::string &script)
    {
        // The counter gives each load a file of its own, edit1.db, then edit2.db. A test can so
        // load twice and create a table t both times without meeting the first one. From here on
        // path means the newest file, which is the one rows and expectRefused read.
        path = dir.file("edit" + std::to_string(++files) + ".db");
        test::createDatabase(path, script);
        connection.Open(connectionStringFor(path));
    }

    void open(const std::string &sql)
    {
        // Setting the text ends a pending edit without posting it, so a test that wants its change
        // kept has to call Post before the next open.
        query.SQL().Text(sql);
        query.Open();
    }

    // The file's rows, read by another connection once this one lets go of the file.
    std::vector<std::string> rows(const std::string &sql)
    {
        // The connection stays closed afterwards. A further call of rows is fine, but ExecSQL or
        // open needs connection.Open or load first, which is why some loops below end by opening
        // it again.
        connection.Close();
        std::vector<std::string> lines;
        for (const test::TextRow &row : test::queryRows(path, sql)) {
            // A row becomes one line with its cells joined by a bar and NULL spelled out: the
            // values 2, 'dflt', NULL give "2|dflt|NULL". A stored text 'NULL' would look the same,
            // so tests should not use it as data.
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i ? "|" : "") + row[i].value_or("NULL");
            lines.push_back(line);
        }
        return lines;
    }

    // Expects `change` to fail with a message containing `message`, the file untouched and the
    // query still holding its pending change.
    void expectRefused(const std::function<void()> &change, const std::string &message)
    {
        // Both readings of the bytes are made with the connection closed, so that they compare the
        // file in the same condition.
        connection.Close();
        const std::string before = test::fileBytes(path);
        connection.Open(connectionStringFor(path));
        // Runs the text that the query already holds, so the caller sets it beforehand with open
        // or SQL().Text. Running it again also drops the earlier position and any pending edit;
        // whatever row or value the change depends on has to be set up in prepare, not before the
        // call.
        open(query.SQL().Text());
        // The comma makes prepare run first and the state be read after it, so the state compared
        // later is Edit or Insert when prepare started one. An empty prepare is skipped, since
        // calling an empty std::function throws. It keeps its value between calls: a test must
        // replace or clear it when the next refusal needs another setup.
        const DataSetState state = prepare ? (prepare(), query.State()) : query.State();
        try {
            change();
            // Records the failure without leaving the function, so the checks of state,
            // transaction and file below still run after a change that was wrongly accepted.
            ADD_FAILURE() << "the change was accepted";
        } catch (const DatabaseError &error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
        }
        EXPECT_EQ(query.State(), state) << "the pending change stays";
        // A write that began a transaction for itself must have ended it when it failed. This also
        // means that the helper does not suit a test holding its own transaction; such a test
        // checks its refusal by hand.
        EXPECT_FALSE(connection.InTransaction());
        connection.Close();
        EXPECT_EQ(test::fileBytes(path), before) << "the file changed";
    }

    TempDir dir;
    int files = 0;
    std::string path;
    TFDConnection connection;
    TFDQuery query{connection};
    std::function<void()> prepare; // puts the query's row into the state the refused change needs
};

// An UPDATE OF trigger fires when its column is named in the SET list, even if the value stays the
// same. A log with the single entry "b" therefore shows that the statement named b and left a out.
// The two rows agree in a and b, so it takes the id to change the second and spare the first.
TEST_F(EditTest, OneChangedCellWritesOneUpdateOfThatColumnForThatRowOnly)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a, b); INSERT INTO t VALUES (1, 'x', 'y'), (2, 'x', 'y');"
         "CREATE TABLE log(c); CREATE TRIGGER la AFTER UPDATE OF a ON t BEGIN INSERT INTO log VALUES ('a'); END;"
         "CREATE TRIGGER lb AFTER UPDATE OF b ON t BEGIN INSERT INTO log VALUES ('b'); END;");
    open("SELECT * FROM t");
    query.Next();
    query.SetFieldValue(2, std::string("new"));
    EXPECT_EQ(query.State(), DataSetState::Edit);
    EXPECT_TRUE(query.Modified());
    query.Post();
    EXPECT_EQ(query.State(), DataSetState::Browse);
    EXPECT_THAT(rows("SELECT * FROM t"), ElementsAre("1|x|y", "2|x|new"));
    EXPECT_THAT(rows("SELECT c FROM log"), ElementsAre("b"));
}

// Whether a row is modified is judged by its values, not by whether SetFieldValue was called.
// Three ways of leaving an edit are tried: Post with nothing set, a move after setting the value
// already there, and a move after setting "z" and then "y" again.
TEST_F(EditTest, AnUnchangedRowWritesNothingWhetherPostedOrLeft)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (1, 'x'), (2, 'y');");
    open("SELECT * FROM t");
    query.Edit();
    query.Post();
    query.SetFieldValue(1, std::string("x")); // the value it has
    EXPECT_FALSE(query.Modified());
    query.Next(); // dropped without a word
    EXPECT_EQ(query.State(), DataSetState::Browse);
    query.SetFieldValue(1, std::string("z"));
    query.SetFieldValue(1, std::string("y")); // and back
    query.First();
    // The two rows were put in before this connection was opened, so its count starts at zero and
    // a single needless UPDATE would show here.
    EXPECT_EQ(connection.TotalChanges(), 0);
}

// A column that was not set has to stay out of the INSERT, because naming it with NULL would store
// NULL in place of its default. The third row sets b alone and still gets "dflt" in a; the second
// sets nothing and is made of defaults entirely.
TEST_F(EditTest, InsertsWriteTheGivenColumnsOrARowOfDefaultsAndReadTheKeyBack)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, a DEFAULT 'dflt', b);"
         "INSERT INTO t(a, b) VALUES ('x', 1);");
    open("SELECT * FROM t");
    query.Insert();
    EXPECT_EQ(query.State(), DataSetState::Insert);
    EXPECT_EQ(query.RecordCount(), 2) << "the new row counts";
    query.Post();
    // Insert put the new row ahead of the current one, so it is at position 0 although its key is
    // the higher one. The key was never set, so the 2 must have been read back after the write.
    EXPECT_EQ(query.RowAt(0)[0], Value{std::int64_t{2}}) << "the key the engine gave";

    query.Append();
    query.SetFieldValue(2, std::int64_t{7});
    query.Last(); // moving posts
    EXPECT_EQ(query.RowAt(query.FetchedCount() - 1)[0], Value{std::int64_t{3}});
    EXPECT_THAT(rows("SELECT * FROM t ORDER BY id"), ElementsAre("1|x|1", "2|dflt|NULL", "3|dflt|7"));
}

TEST_F(EditTest, OfTwoIdenticalRowsWithoutKeyNeitherIsDeletedOrChanged)
{
    load("CREATE TABLE t(a, b); INSERT INTO t VALUES ('same', 1), ('same', 1), ('other', 2);");
    open("SELECT a, b FROM t");
    // The result shows no row number, so the first row can be looked up by its values alone, and
    // ('same', 1) matches two rows. The count in the message is the number of rows the DELETE
    // touched; it must then be undone for the bytes to come out equal.
    expectRefused([this] { query.Delete(); }, "Delete command deleted [2] instead of [1] record. Possible reasons: "
                                              "update table does not have PK or row identifier, record has been "
                                              "changed/deleted by another user");
    prepare = [this] { query.SetFieldValue(1, std::int64_t{5}); };
    expectRefused([this] { query.Post(); }, "Update command updated [2] instead of [1] record.");
    EXPECT_THAT(rows("SELECT * FROM t"), ElementsAre("same|1", "same|1", "other|2"));
}

TEST_F(EditTest, APreviewReadByRowNumberChangesExactlyTheRowShownEvenAfterATrigger)
{
    // The table's preview reads its rows by row number, and a write finds its row by it.
    load("CREATE TABLE t(a, b); INSERT INTO t VALUES ('same', 1), ('same', 1), ('other', 2);");
    open("SELECT * FROM t");
    query.Next();
    // The current row is the second of the twins, row number 2. After it becomes ('same', 5),
    // First and Delete remove row number 1, which leaves 2 and 3; matching by values could not
    // have told the twins apart.
    query.SetFieldValue(1, std::int64_t{5});
    query.Post();
    query.First();
    query.Delete();
    EXPECT_THAT(rows("SELECT rowid, * FROM t"), ElementsAre("2|same|5", "3|other|2"));

    // A trigger that changes the row behind the grid: the row is read back after each write,
    // so the next write still finds it, and only it.
    load("CREATE TABLE d(name VARCHAR(20), stamp VARCHAR(30), qty INTEGER);"
         "INSERT INTO d VALUES ('x', '2024-01-01', 1), ('y', '2024-01-01', 1);"
         "CREATE TRIGGER d_stamp AFTER UPDATE OF name, qty ON d BEGIN "
         "UPDATE d SET stamp = strftime('%Y-%m-%d %H:%M:%f', 'now') WHERE rowid = new.rowid; END;");
    for (const char *statement : {"SELECT * FROM d", "SELECT name, stamp, qty FROM d"}) {
        SCOPED_TRACE(statement);
        // Puts row 1 back to its first values, since the round before left it as ('y', a time, 5).
        // The trigger fires on this update too but changes stamp again, so the statement is opened
        // after it to read what is really there.
        connection.ExecSQL("UPDATE d SET name = 'x', stamp = '2024-01-01', qty = 1 WHERE rowid = 1");
        open(statement);
        // Once posted, rows 1 and 2 agree in name and qty and differ in stamp alone. If the grid
        // still held the old stamp, a next write that searched by ('y', '2024-01-01', 1) would hit
        // row 2 instead of row 1.
        query.SetFieldValue(0, std::string("y"));
        query.Post();
        // The trigger writes the current time, which no test can know beforehand, so the check is
        // that the old stamp is gone.
        EXPECT_NE(query.RowAt(0)[1], Value{std::string("2024-01-01")}) << "the grid shows what the trigger wrote";
        query.SetFieldValue(2, std::int64_t{5});
        query.Post();
        EXPECT_THAT(rows("SELECT name, qty FROM d"), ElementsAre("y|5", "y|1"));
        connection.Open(connectionStringFor(path));
    }
}

TEST_F(EditTest, ARowChangedBehindTheGridIsNotFoundAndNothingChanges)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (1, 'x');");
    open("SELECT * FROM t");
    // Changes the key through the connection, so the query is not told and still shows id 1. The
    // Post then looks for id 1, finds no row and must fail, with the edit left open and the row 9
    // untouched.
    connection.ExecSQL("UPDATE t SET id = 9");
    query.SetFieldValue(1, std::string("y"));
    EXPECT_THROW(query.Post(), DatabaseError);
    EXPECT_EQ(query.State(), DataSetState::Edit);
    EXPECT_THAT(rows("SELECT * FROM t"), ElementsAre("9|x"));
}

TEST_F(EditTest, AWriteNeedsEveryColumnFromTheTableToStillHoldTheValueShown)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(20), n); "
         "INSERT INTO t VALUES (1, 'p', NULL), (2, 'q', 2), (3, 'r', 3);");

    // A row changed behind the grid since it was read: its key still finds it, its other
    // columns do not, and nothing is written.
    for (const char *statement : {"SELECT * FROM t", "SELECT id, v, n FROM t"}) {
        SCOPED_TRACE(statement);
        open(statement);
        query.Next();
        connection.ExecSQL("UPDATE t SET v = 'changed behind' WHERE id = 2");
        // Taken after the change made behind the grid, so that a difference can come from the Post
        // alone.
        const std::string before = test::fileBytes(path);
        // Edits n while it was v that changed. The write has to compare the columns it does not
        // set as well: the id 2 still matches, v no longer equals 'q', and so zero rows are
        // updated.
        query.SetFieldValue(2, std::int64_t{20});
        try {
            query.Post();
            ADD_FAILURE() << "the write went through";
        } catch (const DatabaseError &error) {
            EXPECT_THAT(error.what(), HasSubstr("Update command updated [0] instead of [1] record"));
        }
        EXPECT_EQ(query.State(), DataSetState::Edit);
        EXPECT_EQ(test::fileBytes(path), before);
        // Restores the value so that the second statement starts from the same row as the first.
        connection.ExecSQL("UPDATE t SET v = 'q' WHERE id = 2");
    }

    // A result that shows another row's value under a column of the table, as a disguise that
    // no reading of the statement caught would: the second defence alone refuses the write.
    connection.Open(connectionStringFor(path));
    open("SELECT a.id, a.v, b.v AS bv FROM t a JOIN t b ON b.id = a.id + 1");
    EditTarget disguised = editTargetOf(connection, *query.Result());
    ASSERT_FALSE(disguised.readOnlyReason.empty()) << "the scan sees this one";
    disguised.readOnlyReason.clear();
    // Clearing the reason and marking the columns as written lets the write go ahead as if the
    // check of the statement had seen nothing, which leaves the comparison of values as the one
    // thing that can stop it.
    for (EditColumn &column : disguised.columns)
        column.written = column.fromTable;
    // The first row shows id 1, v 'p' and bv 'q', where bv is the v of row 2. With all three
    // columns taken as those of one row, the search asks for id 1 with v equal to both 'p' and
    // 'q'. No row can satisfy that, hence "[0] instead of [1]".
    const Row shown = query.RowAt(0);
    Row changed = shown;
    changed[2] = std::string("ZZ");
    const std::string before = test::fileBytes(path);
    try {
        postUpdate(connection, disguised, shown, changed, std::nullopt);
        ADD_FAILURE() << "the write went through";
    } catch (const DatabaseError &error) {
        EXPECT_THAT(error.what(), HasSubstr("Update command updated [0] instead of [1] record"));
    }
    connection.Close();
    EXPECT_EQ(test::fileBytes(path), before);
}

TEST_F(EditTest, AColumnOfTheTableShownTwiceIsWrittenThroughNeither)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(20), a); INSERT INTO t VALUES (1, 'p', 'x'), (2, 'q', 'y');"
         "CREATE TABLE u(id INTEGER PRIMARY KEY, t_id, a); INSERT INTO u VALUES (10, 1, 'u1'), (11, 2, 'u2');");
    open("SELECT id, v, v AS v2, a FROM t");
    EXPECT_TRUE(query.FieldWritable(0));
    EXPECT_FALSE(query.FieldWritable(1));
    EXPECT_FALSE(query.FieldWritable(2));
    EXPECT_TRUE(query.FieldWritable(3));
    // Both cells stand for one stored value, and an edit of one would leave the other
    // contradicting it. Neither can be written, and the reason names the two result columns; id
    // and a of the same row stay writable, and the edit of a below goes through.
    for (std::size_t column : {1u, 2u}) {
        EXPECT_THAT(query.FieldReadOnlyReason(column), HasSubstr("shows the column v of t, which the result set shows 2 times (v, v2)"));
        EXPECT_THROW(query.SetFieldValue(column, std::string("A")), DatabaseError);
    }
    query.SetFieldValue(3, std::string("x2"));
    query.Post();

    // A column of the same name in another table of a join is that table's: never written.
    open("SELECT t.id, t.a, u.a FROM t JOIN u ON u.t_id = t.id");
    EXPECT_TRUE(query.FieldWritable(1));
    EXPECT_FALSE(query.FieldWritable(2));
    EXPECT_THROW(query.SetFieldValue(2, std::string("changed")), DatabaseError);
    query.Next();
    query.SetFieldValue(1, std::string("y2"));
    query.Post();
    EXPECT_THAT(rows("SELECT t.a || '/' || u.a FROM t JOIN u ON u.t_id = t.id"), ElementsAre("x2/u1", "y2/u2"));
}

TEST_F(EditTest, OnlyColumnsOfTheFirstTableAreWrittenAndTheOthersAreReadOnly)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (1, 'x');"
         "CREATE TABLE u(id INTEGER PRIMARY KEY, t_id, z); INSERT INTO u VALUES (5, 1, 'zz');"
         "CREATE TABLE g(id INTEGER PRIMARY KEY, a, twice AS (a || a));  INSERT INTO g(a) VALUES ('q');");
    // Grouping by the key of t makes each result row stand for one row of t, so a write can still
    // find it through t.id even though the statement joins and counts.
    open("SELECT t.a, u.z, count(*) AS n, t.id FROM t JOIN u ON u.t_id = t.id GROUP BY t.id");
    EXPECT_TRUE(query.FieldWritable(0));
    EXPECT_FALSE(query.FieldWritable(1)) << "a joined table's column";
    EXPECT_FALSE(query.FieldWritable(2)) << "an expression";
    EXPECT_TRUE(query.FieldWritable(3));
    EXPECT_THROW(query.SetFieldValue(1, std::string("no")), DatabaseError);
    query.SetFieldValue(0, std::string("y"));
    query.Post();
    open("SELECT * FROM g");
    EXPECT_FALSE(query.FieldWritable(2)) << "a generated column";
    EXPECT_THAT(rows("SELECT a FROM t"), ElementsAre("y"));
    EXPECT_THAT(rows("SELECT z FROM u"), ElementsAre("zz"));
}

TEST_F(EditTest, TheFindersResultEditsTheChosenTable)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b');");
    // Lists the rows whose f occurs at least twice, here ids 1 and 2. The table appears again
    // inside the WHERE, but as a filter that supplies no shown value, so the result must remain
    // editable.
    open("SELECT \"f\" FROM \"t\" tempTable WHERE tempTable.\"f\" IN (SELECT \"f\" FROM \"t\" GROUP BY \"f\" HAVING count(*) >= 2)");
    // Without a key the row is found by its one written column, which both rows share.
    query.SetFieldValue(0, std::string("c"));
    EXPECT_THROW(query.Post(), DatabaseError);
    query.Cancel();
    open("SELECT id, f FROM \"t\" tempTable WHERE tempTable.f = 'a'");
    // The same rows now carry their id. The edit finds id 1 alone and leaves id 2 with "a", where
    // the statement before would have hit both.
    query.SetFieldValue(1, std::string("c"));
    query.Post();
    EXPECT_THAT(rows("SELECT * FROM t"), ElementsAre("1|c", "2|a", "3|b"));
}

TEST_F(EditTest, APendingChangeIsDroppedWhenAnotherStatementReplacesTheResult)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (1, 'x');");
    open("SELECT * FROM t");
    query.SetFieldValue(1, std::string("lost"));
    // Setting the text is enough to drop the edit: the query is not opened again before the state
    // is checked. Even an identical text counts as a replacement.
    query.SQL().Text("SELECT * FROM t");
    EXPECT_EQ(query.State(), DataSetState::Browse);
    EXPECT_THAT(rows("SELECT a FROM t"), ElementsAre("x"));
}

TEST_F(EditTest, RefreshPostsRunsTheReadingStatementsAgainAndFindsTheRowByItsKey)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) INSERT INTO t SELECT i, i FROM n;"
         "CREATE TABLE runs(x);");
    open("INSERT INTO runs VALUES (1); SELECT * FROM t ORDER BY id DESC");
    // With 120 rows in falling order, id 1 is at position 119 and id 2 at 118, counted from zero.
    // Deleting the ids above 100 takes away 20 rows in front of it, so after the refresh id 2 is
    // at 98.
    query.Last();
    query.Prior(); // id 2
    query.SetFieldValue(1, std::string("edited"));
    connection.ExecSQL("DELETE FROM t WHERE id > 100");
    // The pending edit has to be written before the rows are read again, or "edited" would be
    // lost. Of the two statements in the text the SELECT alone may run again, which the count of
    // runs below checks.
    query.Refresh();
    EXPECT_EQ(query.State(), DataSetState::Browse);
    EXPECT_EQ(query.RecNo(), 98u) << "id 2, found again after fewer rows";
    EXPECT_EQ(query.RowAt(98)[1], Value{std::string("edited")});
    EXPECT_EQ(connection.ExecSQLScalar("SELECT count(*) FROM runs"), Value{std::int64_t{1}})
        << "the INSERT ran once, when the text was opened";
}

TEST_F(EditTest, RefreshSearchingForTheCurrentRowStopsAtAnInterrupt)
{
    // Read by key, each packet is a statement of its own, too short for the engine to notice.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO t SELECT i, i FROM n;");
    open("SELECT * FROM t");
    // Makes the last of the 20,000 rows the current one, the worst case for a refresh that looks
    // for its row from the start packet by packet.
    query.Last();
    // The request comes before Refresh starts. SQLite ignores an interrupt while no statement is
    // running, so the search itself has to notice the request between its packets to end with this
    // error.
    connection.Interrupt();
    try {
        query.Refresh();
        ADD_FAILURE() << "searched every row";
    } catch (const DatabaseError &error) {
        EXPECT_EQ(std::string(error.what()), "interrupted");
    }
}

TEST_F(EditTest, RefreshOfAChangingStatementWritesNothingAndKeepsTheRows)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, v);");
    // This result comes from a statement that writes. Running it again to refresh would add ids 2,
    // 3 and 4 in the three presses below, so Refresh has to leave both the table and the rows
    // shown as they are.
    open("replace into t(v) values ('n') returning id, v");
    ASSERT_EQ(query.FetchedCount(), 1u);
    const std::int64_t changes = connection.TotalChanges();
    for (int press = 0; press < 3; ++press)
        query.Refresh();
    EXPECT_EQ(connection.TotalChanges(), changes);
    EXPECT_TRUE(query.Active());
    ASSERT_EQ(query.FetchedCount(), 1u);
    EXPECT_EQ(query.RowAt(0), (Row{std::int64_t{1}, std::string("n")})) << "the rows stay as they were";
    EXPECT_THAT(rows("SELECT id FROM t"), ElementsAre("1")) << "no duplicate per refresh";
}

// The value of one column in every row the query shows, as text.
std::vector<std::string> columnShown(TFDQuery &query, std::size_t column)
{
    // Covers the rows fetched so far, so it equals the whole result only once that has been read
    // to its end. NULL comes out as empty text, which is what the insert case below expects for n.
    std::vector<std::string> values;
    for (std::size_t i = 0; i < query.FetchedCount(); ++i)
        values.push_back(toText(query.RowAt(i)[column]));
    return values;
}

TEST_F(EditTest, InAPreviewTheRowsThatTriggersChangedAreReadAgainAndThoseTheyDeletedLeave)
{
    // Each case pairs a trigger with the edit that sets it off and the ids and n values that the
    // grid must show afterwards. A row renumbered from 4 to 0 moves to the front and one added as
    // 10 goes to the end, but the row the user inserts stays where it was put: 5 comes between 1
    // and 2.
    const struct {
        const char *name;
        const char *trigger;
        std::function<void(TFDQuery &)> change;
        std::vector<std::string> ids;
        std::vector<std::string> n;
    } cases[] = {
        {"a delete whose trigger deletes another row",
         "CREATE TRIGGER td BEFORE DELETE ON t WHEN old.id = 2 BEGIN DELETE FROM t WHERE id = 3; END;",
         [](TFDQuery &q) { q.Next(); q.Delete(); }, {"1", "4"}, {"10", "40"}},
        {"an update whose trigger changes another row",
         "CREATE TRIGGER tu AFTER UPDATE OF v ON t BEGIN UPDATE t SET n = 99 WHERE id = 4; END;",
         [](TFDQuery &q) { q.SetFieldValue(1, std::string("changed")); q.Post(); },
         {"1", "2", "3", "4"}, {"10", "20", "30", "99"}},
        {"an update whose trigger adds a row",
         "CREATE TRIGGER ta AFTER UPDATE OF v ON t BEGIN INSERT INTO t VALUES (10, 'added', 100); END;",
         [](TFDQuery &q) { q.SetFieldValue(1, std::string("changed")); q.Post(); },
         {"1", "2", "3", "4", "10"}, {"10", "20", "30", "40", "100"}},
        {"an update whose trigger renumbers another row to the front",
         "CREATE TRIGGER tr AFTER UPDATE OF v ON t BEGIN UPDATE t SET id = 0 WHERE id = 4; END;",
         [](TFDQuery &q) { q.SetFieldValue(1, std::string("changed")); q.Post(); },
         {"0", "1", "2", "3"}, {"40", "10", "20", "30"}},
        {"an insert whose trigger deletes a row after it",
         "CREATE TRIGGER ti AFTER INSERT ON t BEGIN DELETE FROM t WHERE id = 4; END;",
         [](TFDQuery &q) { q.Next(); q.Insert(); q.SetFieldValue(0, std::int64_t{5}); q.Post(); },
         {"1", "5", "2", "3"}, {"10", "", "20", "30"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10), n INTEGER);"
                         "INSERT INTO t VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40);") +
             c.trigger);
        open("SELECT * FROM t");
        c.change(query);
        EXPECT_EQ(columnShown(query, 0), c.ids);
        EXPECT_EQ(columnShown(query, 2), c.n);
        EXPECT_EQ(query.RecordCount(), static_cast<std::int64_t>(c.ids.size()));
        EXPECT_EQ(query.RowsChangedByTriggers(), 0u) << "nothing is left for the user to refresh";
        // Every row shown is found by what it shows: deleting them all leaves the table empty.
        query.First();
        // Ends because each Delete that succeeds takes a row out of the grid. A row whose shown
        // values no longer match the table would make Delete throw and fail the test, so reaching
        // an empty table shows that the rows were all up to date.
        while (query.FetchedCount() > 0)
            query.Delete();
        EXPECT_THAT(rows("SELECT count(*) FROM t"), ElementsAre("0"));
    }
}

TEST_F(EditTest, InAPreviewOfManyRowsEveryRowKeepsItsPlaceWhenTriggersChangeRowsNearAndFar)
{
    // 10,000 rows, of which the grid reads the first and the last packets: the rows in between
    // are reached but were never read. The trigger deletes, changes and adds rows among the
    // rows read, among those never read, and past them.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, v, n);"
         "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 10000) "
         "INSERT INTO t SELECT i, 'v', i FROM k WHERE i <> 6000;"
         "CREATE TRIGGER far AFTER UPDATE OF v ON t WHEN new.v = 'go' BEGIN "
         "DELETE FROM t WHERE id IN (3, 5000, 5001, 9990); UPDATE t SET n = -1 WHERE id IN (4, 7000, 9999);"
         "INSERT INTO t VALUES (6000, 'new', 6000), (20000, 'new', 20000); END;");
    open("SELECT * FROM t");
    query.Last();
    ASSERT_EQ(query.RowAt(query.RecNo())[0], Value{std::int64_t{10000}}) << "the last packet is read, as a grid shows it";
    query.First();
    query.Next(); // id 2
    query.SetFieldValue(1, std::string("go"));
    query.Post();
    // The row right behind the edited one, id 3, was deleted, and so were rows farther on. The
    // current row must still be id 2 at position 1.
    EXPECT_EQ(query.RecNo(), 1u);
    EXPECT_EQ(query.RowAt(1)[0], Value{std::int64_t{2}});

    // Builds the expected rows from the trigger's effects. The table starts with 9,999 rows, as
    // 6000 is left out; four are deleted and two are added, 6000 in its place by key and 20000 at
    // the end, which makes 9,997.
    std::vector<std::string> expectedIds;
    std::vector<std::string> expectedN;
    for (int id = 1; id <= 10000; ++id) {
        if (id == 3 || id == 5000 || id == 5001 || id == 9990)
            continue;
        expectedIds.push_back(std::to_string(id));
        expectedN.push_back(id == 4 || id == 7000 || id == 9999 ? "-1" : std::to_string(id));
    }
    expectedIds.push_back("20000");
    expectedN.push_back("20000");
    query.Last();
    ASSERT_EQ(query.RecordCount(), static_cast<std::int64_t>(expectedIds.size()));
    ASSERT_EQ(query.FetchedCount(), expectedIds.size());
    // From the last row back, so that the rows held since before the change are met first.
    for (std::size_t i = expectedIds.size(); i-- > 0;) {
        // Stops at the first mismatch, since one misplaced row would shift the others and report
        // thousands of failures. The loop tests i before lowering it, so the unsigned index runs
        // down to 0 without wrapping round.
        ASSERT_EQ(toText(query.RowAt(i)[0]), expectedIds[i]) << "at " << i;
        ASSERT_EQ(toText(query.RowAt(i)[2]), expectedN[i]) << "at " << i;
    }
}

TEST_F(EditTest, AResultReadByStatementCountsTheRowsThatTriggersChangedUntilItIsReadAgain)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10), n INTEGER);"
         "INSERT INTO t VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40);"
         // Row 4 twice, row 1 (the row written) besides: one other row.
         "CREATE TRIGGER tu AFTER UPDATE OF v ON t BEGIN UPDATE t SET n = n + 1 WHERE id = 4;"
         "UPDATE t SET n = n + 1 WHERE id IN (4, new.id); END;"
         "CREATE TRIGGER td BEFORE DELETE ON t BEGIN DELETE FROM t WHERE id = old.id + 1; END;");
    RecordingObserver observer;
    query.AddObserver(observer);
    open("SELECT id, v, n FROM t");
    query.SetFieldValue(1, std::string("changed"));
    query.Post();
    // The trigger touches row 4 twice and the edited row once. Rows are counted once each and the
    // edited row is left out, which gives 1.
    EXPECT_EQ(query.RowsChangedByTriggers(), 1u);
    EXPECT_THAT(observer.events, Contains(DataSetEvent::OtherRowsChanged));
    EXPECT_EQ(query.RowAt(0)[2], Value{std::int64_t{11}}) << "the row written is read back";
    // In the file row 4 went from 40 to 42, but a result read by statement is not patched; it is
    // the count that tells the user it is out of date.
    EXPECT_EQ(query.RowAt(3)[2], Value{std::int64_t{40}}) << "the others stay as they were read";
    query.Next();
    query.Delete(); // id 2, and with it id 3
    // The count adds up over writes: row 4 from the update and row 3 from the delete. SQLite does
    // not fire a trigger recursively by default, so the removal of id 3 does not go on to remove
    // id 4, which is still there after the refresh.
    EXPECT_EQ(query.RowsChangedByTriggers(), 2u);

    query.Refresh();
    EXPECT_EQ(query.RowsChangedByTriggers(), 0u);
    EXPECT_EQ(columnShown(query, 0), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(columnShown(query, 2), (std::vector<std::string>{"11", "42"}));
    // The observer is a local of the test and is destroyed before the fixture's query, so it has
    // to be taken off the list first.
    query.RemoveObserver(observer);
}

TEST_F(EditTest, AfterAWriteTheRowIsReadBackWholeByItsNewKey)
{
    // A table without row number: the new key of an insert, or of a key changed, finds the
    // row. A generated column is never written, but its value changes with the row.
    load("CREATE TABLE w(k INTEGER PRIMARY KEY, v VARCHAR(10), status DEFAULT 'new', twice AS (v || v)) WITHOUT ROWID;"
         "INSERT INTO w(k, v) VALUES (1, 'a');"
         "CREATE TABLE r(id INTEGER PRIMARY KEY, v VARCHAR(10), twice AS (v || v) STORED);"
         "INSERT INTO r(id, v) VALUES (1, 'a');");
    open("SELECT * FROM w");
    query.Append();
    query.SetFieldValue(0, std::int64_t{7});
    query.SetFieldValue(1, std::string("x"));
    query.Post();
    EXPECT_EQ(query.RowAt(1), (Row{std::int64_t{7}, std::string("x"), std::string("new"), std::string("xx")}));
    query.First();
    // The write has to find the row by its old key 1, and the reading after it by the new key 5.
    // Without a row number there is nothing else that stays the same across the change.
    query.SetFieldValue(0, std::int64_t{5});
    query.SetFieldValue(1, std::string("b"));
    query.Post();
    EXPECT_EQ(query.RowAt(0), (Row{std::int64_t{5}, std::string("b"), std::string("new"), std::string("bb")}));
    // Each row found by what it shows.
    query.SetFieldValue(2, std::string("seen"));
    query.Post();
    query.Next();
    query.Delete();
    EXPECT_THAT(rows("SELECT k, v, status, twice FROM w"), ElementsAre("5|b|seen|bb"));

    connection.Open(connectionStringFor(path));
    // The same table is edited through both ways of reading, the whole table and a chosen list of
    // columns. The stored generated column must follow the edit each time, so "p" gives "pp" and
    // "q" gives "qq".
    const std::pair<const char *, const char *> edits[] = {
        {"SELECT * FROM r", "p"},
        {"SELECT id, v, twice FROM r WHERE id > 0", "q"},
    };
    for (const auto &[statement, v] : edits) {
        SCOPED_TRACE(statement);
        open(statement);
        query.SetFieldValue(1, std::string(v));
        query.Post();
        EXPECT_EQ(query.RowAt(0)[2], Value{std::string(v) + v});
    }
}

TEST_F(EditTest, TheEnginesRefusalsLeaveTheFileAndThePendingChange)
{
    load("CREATE TABLE p(id INTEGER PRIMARY KEY);  INSERT INTO p VALUES (1);"
         "CREATE TABLE t(id INTEGER PRIMARY KEY, u UNIQUE, n NOT NULL DEFAULT 0, c CHECK (c > 0),"
         " p REFERENCES p(id));"
         "INSERT INTO t VALUES (1, 'a', 0, 1, 1), (2, 'b', 0, 1, 1);"
         "CREATE VIEW v AS SELECT * FROM t;");
    open("SELECT * FROM t");
    // Each value breaks one constraint of the first row: 'b' is the u of row 2, n may not be NULL,
    // c must be above 0, and p has no row 99. The last case also needs foreign keys to be enforced
    // on the connection, which SQLite leaves off by default.
    const struct {
        std::size_t column;
        Value value;
        const char *message;
    } cases[] = {
        {1, std::string("b"), "UNIQUE constraint failed: t.u"},
        {2, std::monostate{}, "NOT NULL constraint failed: t.n"},
        {3, std::int64_t{-1}, "CHECK constraint failed"},
        {4, std::int64_t{99}, "FOREIGN KEY constraint failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The function refers to c, so it may run only within this round. It is replaced at the
        // top of the next round and again after the loop, before expectRefused uses it.
        prepare = [&] { query.SetFieldValue(c.column, c.value); };
        expectRefused([this] { query.Post(); }, c.message);
    }

    query.SQL().Text("SELECT * FROM v");
    // Over a view a new row can still be started; it is Post that refuses it. The state to be kept
    // is therefore Insert, whereas Delete needs no setup and prepare is cleared for it.
    prepare = [this] { query.Insert(); };
    expectRefused([this] { query.Post(); }, "the update table v is a view");
    prepare = {};
    expectRefused([this] { query.Delete(); }, "the update table v is a view");
    open("SELECT * FROM v");
    for (std::size_t column = 0; column < 5; ++column)
        EXPECT_THAT(query.FieldReadOnlyReason(column), HasSubstr("the update table v is a view"));

    query.SQL().Text("SELECT 1 AS one");
    prepare = [this] { query.Insert(); };
    expectRefused([this] { query.Post(); }, "Cannot generate update query. Update table undefined");
}

TEST_F(EditTest, ANewRowShowsWhatTheEngineFilledInSoALaterChangeFindsIt)
{
    load("CREATE TABLE t(name, status DEFAULT 'new', stamp); INSERT INTO t VALUES ('bob', NULL, NULL);"
         "CREATE TRIGGER s AFTER INSERT ON t BEGIN UPDATE t SET stamp = 'set' WHERE rowid = new.rowid; END;");
    open("SELECT name, status, stamp FROM t");
    query.Append();
    // The name repeats that of the row already there, whose other columns are NULL. If the grid
    // kept the new row as typed, bob with two empty cells, the Delete below would match the old
    // row and remove the wrong one; it works because the default 'new' and the trigger's 'set'
    // were read back.
    query.SetFieldValue(0, std::string("bob"));
    query.Post();
    EXPECT_EQ(query.RowAt(1), (Row{std::string("bob"), std::string("new"), std::string("set")}));
    // Found by all its values, which are now those the table holds: the old bob stays.
    query.Delete();
    EXPECT_THAT(rows("SELECT name, status, stamp FROM t"), ElementsAre("bob|NULL|NULL"));

    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (1, 'x');");
    open("SELECT count(*) AS n FROM t");
    prepare = [this] { query.Insert(); };
    // The one column shown is a count, so no value of the new row could go to t. The insert is
    // refused rather than writing a row of defaults that the user never saw.
    expectRefused([this] { query.Post(); }, "Cannot generate insert query. No field of the result set comes from the "
                                            "update table t");
}

TEST_F(EditTest, ChangesGoToTheDatabaseTheRowsCameFrom)
{
    const std::string other = dir.file("other.db");
    test::createDatabase(other, "CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (5, 'attached');");
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (5, 'main');");
    // Three tables named t now exist, in main, in the attached bak and among the temporary ones,
    // each with an id 5. A bare t means the temporary one in SQLite, so the write has to name the
    // schema that the rows were read from.
    connection.ExecSQL("ATTACH '" + other + "' AS bak; CREATE TEMP TABLE t(id INTEGER PRIMARY KEY, a);"
                       "INSERT INTO temp.t VALUES (5, 'temp')");
    for (const char *schema : {"bak", "main", "temp"}) {
        SCOPED_TRACE(schema);
        open(std::string("SELECT * FROM ") + schema + ".t");
        query.SetFieldValue(1, std::string("changed ") + schema);
        query.Post();
    }
    // Read through the same connection instead of rows, because the attachment and the temporary
    // table end when that connection closes.
    open("SELECT (SELECT a FROM bak.t) || ',' || (SELECT a FROM main.t) || ',' || (SELECT a FROM temp.t)");
    EXPECT_EQ(query.RowAt(0)[0], Value{std::string("changed bak,changed main,changed temp")});
}

TEST_F(EditTest, ARowThatCannotBeTracedToOneRowOfTheTableCannotBeChanged)
{
    load("CREATE TABLE a(id INTEGER PRIMARY KEY, v); INSERT INTO a VALUES (1, 'a1'), (2, 'a2');"
         "CREATE TABLE b(id INTEGER PRIMARY KEY, v); INSERT INTO b VALUES (1, 'b1'), (2, 'b2');"
         "CREATE VIEW va AS SELECT id, v FROM a; CREATE VIEW vab AS SELECT id, v FROM a UNION SELECT id, v FROM b;"
         "CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(20), window INTEGER);"
         "INSERT INTO t VALUES (1, 'p', 1), (2, 'q', 2), (3, 'r', 3);"
         "CREATE TABLE u(id INTEGER PRIMARY KEY, tid INTEGER, window INTEGER);"
         "INSERT INTO u VALUES (10, 1, 1), (11, 2, 2);"
         "CREATE VIEW vt AS SELECT * FROM t;");
    // In these results a shown value may come from another table or from a second reading of the
    // same one. Joining a to va on w.id = a.id + 1, for example, shows id 1 beside 'a2', and a
    // write found by id 1 would overwrite 'a1'. The reason is a piece of the expected message, so
    // a refusal for some other cause fails the case.
    const struct {
        const char *statement;
        const char *reason;
    } readOnly[] = {
        {"select id, v from a union all select id, v from b", "UNION, INTERSECT or EXCEPT"},
        {"SELECT id, v FROM a EXCEPT SELECT id, v FROM b ORDER BY id DESC", "UNION, INTERSECT or EXCEPT"},
        {"SELECT * FROM (SELECT id, v FROM a UNION ALL SELECT id, v FROM b) ORDER BY v DESC", "UNION, INTERSECT"},
        {"SELECT * FROM (SELECT * FROM (SELECT id, v FROM b INTERSECT SELECT id, 'b' || id FROM a))", "UNION, INTERSECT"},
        {"SELECT y.id, y.v FROM a x JOIN a y ON y.id = x.id + 1", "reads the update table a more than once"},
        {"SELECT a.id, s.v FROM a JOIN (SELECT id + 1 AS id, v FROM a) s USING (id)", "more than once"},
        {"WITH c AS (SELECT id + 1 AS id, v FROM a) SELECT a.id, c.v FROM a JOIN c USING (id)", "more than once"},
        {"SELECT a.id, w.v FROM a JOIN va w ON w.id = a.id + 1", "more than once"},
        {"SELECT a.id, w.v FROM a, vab w WHERE w.id = a.id AND w.v LIKE 'b%'", "UNION, INTERSECT"},
        {"SELECT id, (SELECT v FROM a AS x WHERE x.id = 1) AS v FROM a", "more than once"},
        {"SELECT id, (SELECT * FROM (SELECT x.v FROM a x WHERE x.id = 1)) v FROM a", "more than once"},
        // Disguises of a second instance: a CTE named like the table, over the table or a view of
        // it; the table's name as a string; brackets around a subquery; a column named like a
        // keyword; a CTE that is or is not materialized.
        {"with t as (select * from main.t) select a.id, a.v, b.v as bv from t a join t b on b.id = a.id + 1",
         "reads the update table t more than once"},
        {"with t as (select * from vt) select a.id, a.v, b.v as bv from t a join t b on b.id = a.id + 1",
         "more than once"},
        {"select a.id, a.v, b.v as bv from t a join 't' b on b.id = a.id + 1", "more than once"},
        {"select id, v, ((select x.v from t x where x.id = t.id + 1)) as nv from t", "more than once"},
        {"select a.id, a.v, b.v as bv from t a join u on u.window = a.window join t b on b.id = a.id + 1",
         "more than once"},
        {"with c as materialized (select id + 1 as id, v from t) select t.id, c.v from t join c using (id)",
         "more than once"},
        {"with c as not materialized (select id + 1 as id, v from t) select t.id, c.v from t join c using (id)",
         "more than once"},
    };
    // Each statement is tried in three ways, by deleting, by setting a cell and by posting a new
    // row, and all three must give the same reason.
    for (const auto &c : readOnly) {
        SCOPED_TRACE(c.statement);
        query.SQL().Text(c.statement);
        prepare = [this] { query.Last(); }; // the row that another table's row or instance gave
        expectRefused([this] { query.Delete(); }, c.reason);
        open(c.statement);
        query.Last();
        for (std::size_t column = 0; column < query.Result()->columns().size(); ++column)
            EXPECT_FALSE(query.FieldWritable(column)) << column;
        try {
            query.SetFieldValue(1, std::string("changed"));
            ADD_FAILURE() << "a cell was changed";
        } catch (const DatabaseError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
        // Refusing changes to existing rows is not enough: a new row started from such a result
        // must be refused too.
        prepare = [this] {
            query.Last();
            query.Insert();
        };
        expectRefused([this] { query.Post(); }, c.reason);
        prepare = {};
    }

    // Rows traced to one instance stay changeable, whatever filters or joins other tables.
    const char *changeable[] = {
        "SELECT * FROM a WHERE id IN (SELECT id FROM a WHERE v = 'a2')",
        "SELECT a.id, a.v, u.v AS other FROM a JOIN (SELECT id, v FROM b UNION SELECT id, v FROM b) u USING (id) "
        "WHERE a.id = 2",
        "WITH c AS (SELECT id FROM a WHERE id = 2) SELECT * FROM a WHERE id IN c",
        "SELECT id, v, (SELECT count(*) FROM a) AS n, (SELECT max(v) FROM a) FROM a WHERE id = 2",
    };
    // Grows by one plus sign per statement, because setting a value that is already there would
    // write nothing and prove nothing. The first statement filters on v = 'a2' and so has to run
    // first; after the four edits row 2 of a holds "a2++++", while b, which the second statement
    // joins, is unchanged.
    std::string expected = "a2";
    for (const char *statement : changeable) {
        SCOPED_TRACE(statement);
        open(statement);
        ASSERT_EQ(query.FetchedCount(), 1u);
        EXPECT_TRUE(query.FieldWritable(1));
        expected += "+";
        query.SetFieldValue(1, expected);
        query.Post();
    }
    EXPECT_THAT(rows("SELECT v FROM a UNION ALL SELECT v FROM b"), ElementsAre("a1", "a2++++", "b1", "b2"));
}

TEST_F(EditTest, AConflictIsRefusedEvenWhereTheTableWouldReplaceTheOtherRow)
{
    // With these clauses SQLite would settle a conflict by itself: it would delete the row in the
    // way, or put the default 0 in place of a NULL in n. For an edit in a grid that means another
    // row vanishing without a word, so the conflict must surface as an error and both rows must
    // survive.
    load("CREATE TABLE r(id INTEGER PRIMARY KEY ON CONFLICT REPLACE, code VARCHAR(10) UNIQUE ON CONFLICT REPLACE,"
         " n NOT NULL ON CONFLICT REPLACE DEFAULT 0);"
         "INSERT INTO r VALUES (1, 'A', 1), (2, 'B', 2);");
    query.SQL().Text("SELECT * FROM r");
    const struct {
        const char *name;
        std::function<void()> change;
        const char *message;
    } cases[] = {
        {"update to another row's code", [this] { query.SetFieldValue(1, std::string("B")); }, "UNIQUE constraint failed: r.code"},
        {"update to another row's key", [this] { query.SetFieldValue(0, std::int64_t{2}); }, "UNIQUE constraint failed: r.id"},
        {"insert with another row's code",
         [this] {
             query.Insert();
             query.SetFieldValue(1, std::string("A"));
         },
         "UNIQUE constraint failed: r.code"},
        {"insert with another row's key",
         [this] {
             query.Insert();
             query.SetFieldValue(0, std::int64_t{1});
             query.SetFieldValue(1, std::string("C"));
         },
         "UNIQUE constraint failed: r.id"},
        {"NULL into a NOT NULL column", [this] { query.SetFieldValue(2, std::monostate{}); }, "NOT NULL constraint failed: r.n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare = c.change;
        expectRefused([this] { query.Post(); }, c.message);
    }
    EXPECT_THAT(rows("SELECT * FROM r"), ElementsAre("1|A|1", "2|B|2"));
}

TEST_F(EditTest, ATwoColumnKeyFindsExactlyTheRowThatSharesItsFirstColumnWithOthers)
{
    load("CREATE TABLE k(a, b, v, PRIMARY KEY (a, b)); INSERT INTO k VALUES (1, 1, 'x'), (1, 2, 'y'), (1, 3, 'z');"
         "CREATE TABLE w(a, b, v, PRIMARY KEY (a, b)) WITHOUT ROWID; INSERT INTO w SELECT * FROM k;");
    // The three rows share a = 1, so a search by the first key column alone would match them all.
    // Table w has no row number to fall back on, which leaves the two key columns together to
    // single out (1, 2) for the update and (1, 3) for the delete.
    for (const char *table : {"k", "w"}) {
        SCOPED_TRACE(table);
        open(std::string("SELECT * FROM ") + table);
        query.Next(); // (1, 2)
        query.SetFieldValue(2, std::string("changed"));
        query.Post();
        query.Next(); // (1, 3)
        query.Delete();
    }
    EXPECT_THAT(rows("SELECT * FROM k"), ElementsAre("1|1|x", "1|2|changed"));
    EXPECT_THAT(rows("SELECT * FROM w"), ElementsAre("1|1|x", "1|2|changed"));
}

TEST_F(EditTest, LaterPacketsDoNotBringBackARowThatTheGridHolds)
{
    // Goes in front of an INSERT and supplies the numbers 1 to 120, enough that one packet does
    // not hold the whole table.
    const std::string rows120 =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) ";
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, v); " + rows120 + "INSERT INTO t SELECT i, 'v' || i FROM n;"
         "CREATE TABLE k(v, w); " + rows120 + "INSERT INTO k SELECT 'v' || i, i FROM n;"
         "CREATE TABLE s(id INTEGER PRIMARY KEY, v); CREATE INDEX sv ON s(v); " + rows120 +
         "INSERT INTO s SELECT i, i FROM n;");
    const auto idsOf = [this](std::size_t column) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < query.FetchedCount(); ++i)
            ids.push_back(toText(query.RowAt(i)[column]));
        return ids;
    };
    const auto count = [](const std::vector<std::string> &ids, const std::string &id) {
        return std::count(ids.begin(), ids.end(), id);
    };

    // A new row, which a scan of the table meets again at its end.
    open("SELECT * FROM t");
    query.Insert();
    query.SetFieldValue(1, std::string("new"));
    query.Post();
    // Guards the test itself: if the whole table had been read at once, there would be no later
    // packet to bring the row back.
    ASSERT_TRUE(query.CanFetchMore());
    query.Last();
    EXPECT_EQ(count(idsOf(0), "121"), 1);
    EXPECT_EQ(query.RecordCount(), 121);
    EXPECT_EQ(query.FetchedCount(), 121u);

    // A row whose key moved it ahead of the scan.
    open("SELECT * FROM t");
    EXPECT_EQ(query.RecordCount(), 121);
    query.Next();
    // Row 2 becomes 500, past the end of the table, while the scan has not got that far. Reading
    // on meets it a second time, and it must be recognised so that the total stays at 121.
    query.SetFieldValue(0, std::int64_t{500});
    query.Post();
    query.Last();
    EXPECT_EQ(count(idsOf(0), "500"), 1);
    EXPECT_EQ(query.FetchedCount(), 121u);
    EXPECT_EQ(query.RecordCount(), 121);

    // A row moved ahead in the order of an index the statement walks.
    open("SELECT id, v FROM s WHERE v > 0");
    // The key does not change here, but the statement can walk the index on v, where 1000 sorts
    // after all the others. The scan then comes to id 1 again at its end.
    query.SetFieldValue(1, std::int64_t{1000});
    query.Post();
    query.Last();
    EXPECT_EQ(count(idsOf(0), "1"), 1);
    EXPECT_EQ(query.FetchedCount(), 120u);

    // Without a key the row is told apart by its values, which no other row of the table has.
    open("SELECT * FROM k");
    query.Insert();
    query.SetFieldValue(0, std::string("new"));
    query.Post();
    query.Last();
    EXPECT_EQ(count(idsOf(0), "new"), 1);
    EXPECT_EQ(query.FetchedCount(), 121u);

    // Read through a statement, a new row equal to a row of a later packet cannot be told apart
    // from it, so it is not held back: the row already in the table still shows, none is lost.
    open("SELECT v, w FROM k");
    query.Insert();
    query.SetFieldValue(0, std::string("v100"));
    query.SetFieldValue(1, std::int64_t{100});
    query.Post();
    query.Last();
    {
        const std::vector<std::string> shown = idsOf(0);
        // Two is the least that shows nothing was lost: the row just added and the equal one that
        // was already in the table. A third showing, the new row met again by the scan, is
        // accepted, because showing a row twice does less harm than hiding one.
        EXPECT_GE(count(shown, "v100"), 2) << "the row of the later packet still shows";
        for (int i = 1; i <= 120; ++i)
            EXPECT_EQ(count(shown, "v" + std::to_string(i)) > 0, true) << i;
    }

    // A key in the last column, by row number and through a statement: the row whose key moved
    // it to the end shows once, and no other row drops out.
    load("CREATE TABLE z(v, id INTEGER PRIMARY KEY); " + rows120 + "INSERT INTO z SELECT 'v' || i, i FROM n;");
    std::int64_t newKey = 500;
    for (const char *statement : {"SELECT * FROM z", "SELECT v, id FROM z"}) {
        SCOPED_TRACE(statement);
        open(statement);
        query.Next();
        // The table keeps the change of the first round, so each round needs an unused key: 501,
        // then 502. The rows 1 to 120 stay at 120 in number because a moved key neither adds nor
        // removes a row.
        query.SetFieldValue(1, ++newKey);
        query.Post();
        query.Last();
        const std::vector<std::string> keys = idsOf(1);
        EXPECT_EQ(count(keys, std::to_string(newKey)), 1);
        EXPECT_EQ(query.FetchedCount(), 120u);
        EXPECT_EQ(count(idsOf(0), "v2"), 1);
    }
}

TEST_F(EditTest, ARequiredColumnLeftEmptyStopsThePostAndNamesTheColumn)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, note);");
    open("SELECT * FROM t");
    query.Insert();
    query.SetFieldValue(2, std::string("n"));
    try {
        query.Post();
        FAIL();
    } catch (const RequiredFieldError &error) {
        // Column id is declared NOT NULL and is empty as well, but it is not the one named: as an
        // INTEGER PRIMARY KEY it gets its value from the engine. The error gives the position in
        // the result, counted from zero, so 1 means name.
        EXPECT_STREQ(error.what(), "Field 'name' must have a value");
        EXPECT_EQ(error.column(), 1u);
    }
    EXPECT_EQ(query.State(), DataSetState::Insert);
    // The new row is still pending with its note, so filling in the missing name is enough for the
    // second Post.
    query.SetFieldValue(1, std::string("ann"));
    query.Post();
    EXPECT_THAT(rows("SELECT * FROM t"), ElementsAre("1|ann|n")) << "the key needs no value: the engine gives it";
}

TEST_F(EditTest, ALockHeldByAnotherProgramRefusesTheChange)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, a); INSERT INTO t VALUES (1, 'x');");
    open("SELECT * FROM t"); // reading keeps a shared lock; the other program may still reserve
    // BEGIN IMMEDIATE takes the write lock without changing anything: others may go on reading,
    // but a second writer is turned away. The holder lives until the end of the test, so the lock
    // is still held during the checks.
    const test::LockingProcess holder(path, "BEGIN IMMEDIATE");
    const std::string before = test::fileBytes(path);
    query.SetFieldValue(1, std::string("y"));
    try {
        query.Post();
        FAIL() << "written past the other program's lock";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "database is locked");
    }
    EXPECT_EQ(query.State(), DataSetState::Edit);
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(test::fileBytes(path), before);
}

TEST_F(EditTest, InsideARunningTransactionARefusedChangeKeepsTheTransaction)
{
    load("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 1), (1, 1), (2, 2);");
    Transaction transaction(connection);
    connection.ExecSQL("INSERT INTO t VALUES (3, 3)");
    open("SELECT a, b FROM t");
    // The current row has a twin, so the delete touches two rows and must be undone. Just that
    // step may be taken back; the transaction and the row (3, 3) inserted in it have to stay.
    EXPECT_THROW(query.Delete(), DatabaseError);
    EXPECT_TRUE(connection.InTransaction());
    query.Last();
    // The last row is the uncommitted (3, 3). Had the refusal rolled back the whole transaction,
    // this row would be gone and the Delete would fail; had it undone nothing, the pair (1, 1)
    // would be missing from the final rows.
    query.Delete();
    transaction.commit();
    EXPECT_THAT(rows("SELECT * FROM t"), ElementsAre("1|1", "1|1", "2|2"));
}

TEST_F(EditTest, ValuesOfEveryStorageClassAndOddNamesRoundTrip)
{
    load("CREATE TABLE \"表 \"\"x\"\"\"(\"编 号\" INTEGER PRIMARY KEY, \"it's\", r REAL, b BLOB, t TEXT);"
         "INSERT INTO \"表 \"\"x\"\"\" VALUES (1, NULL, 1.5, x'00ff', 'text');");
    open("SELECT * FROM \"表 \"\"x\"\"\"");
    // Written as a subtraction because the lowest 64-bit integer has no literal of its own: the
    // digits without the minus sign are already too large for the signed type.
    query.SetFieldValue(1, std::int64_t{-9223372036854775807 - 1});
    query.SetFieldValue(2, 0.1);
    // Starts with a zero byte, so the value would come back empty if it were handled as text that
    // ends there.
    query.SetFieldValue(3, Blob{{0, 1, 2}});
    query.SetFieldValue(4, std::string("中文 'quoted'"));
    query.Post();
    // Found by the new values now that they are written.
    query.SetFieldValue(1, std::monostate{});
    // The search now compares the values of the first Post, among them the lowest integer, 0.1 and
    // the blob. Each has to come back exactly as it was stored, or the row would not be found.
    query.Post();
    EXPECT_THAT(rows("SELECT \"编 号\", \"it's\", typeof(r), r, hex(b), t FROM \"表 \"\"x\"\"\""),
                ElementsAre("1|NULL|real|0.1|000102|中文 'quoted'"));
    connection.Open(connectionStringFor(path));
    open("SELECT * FROM \"表 \"\"x\"\"\"");
    // The row now holds a NULL. In SQL a comparison with = NULL is never true, so the search has
    // to test for NULL in another way to find the row and delete it.
    query.Delete();
    EXPECT_THAT(rows("SELECT count(*) FROM \"表 \"\"x\"\"\""), ElementsAre("0"));
}

} // namespace
} // namespace rowsifter::db
