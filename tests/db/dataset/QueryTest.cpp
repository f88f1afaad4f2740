/*
 * Runs real SQL through a TFDQuery on a temporary SQLite file and checks what the query reports
 * while it is opened, moved, counted and edited. The fixture builds the tables and opens one
 * connection, which the query shares with the scalar reads that look at the database behind it.
 * Statement text goes in through the SQL lines, Open reads a first packet of 50 rows, and moves or
 * FetchNext bring later packets. Many expected numbers rest on that packet size: 120 rows fill two
 * packets and part of a third, while 30 rows fit in the first.
 */
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include "support/FaultyVfs.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace rowsifter::db {
namespace {

using test::TempDir;

// Keeps the events in order of arrival, so that a test can compare whole sequences. The query is a
// fixture member and outlives an observer declared in a test body, which is why such tests end
// with RemoveObserver.
class RecordingObserver : public DataSetObserver {
public:
    void dataSetChanged(DataSetEvent event) override { events.push_back(event); }
    std::vector<DataSetEvent> events;
};

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("query.db");
        // In t120 v equals id: the rows go in as 1 to 120 and the empty table's integer key
        // numbers them the same way. Tests can therefore tell a row's place from its value.
        test::createDatabase(path, R"sql(
            CREATE TABLE t120(id INTEGER PRIMARY KEY, v);
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
            INSERT INTO t120(v) SELECT i FROM n;
            CREATE TABLE t30 AS SELECT * FROM t120 WHERE id <= 30;
            CREATE TABLE log(v);
        )sql");
        connection.Open(connectionStringFor(path));
    }

    // Reads through the connection rather than the query, so the state of the query under test is
    // left alone. The table name is pasted into the statement as it is and must be a plain
    // identifier.
    std::int64_t count(const std::string &table)
    {
        return std::get<std::int64_t>(connection.ExecSQLScalar("SELECT count(*) FROM " + table));
    }

    // May be called while a result is open, since setting the text closes it first.
    void openText(const std::string &text)
    {
        query.SQL().Text(text);
        query.Open();
    }

    // The order of these members matters: the query is built on the connection, and destruction
    // runs backwards, so query and connection are gone before the directory that holds their file.
    TempDir dir;
    std::string path;
    TFDConnection connection;
    TFDQuery query{connection};
};

TEST_F(QueryTest, StatementLinesSplitAtAnyLineBreakAndJoinWithCrLf)
{
    SqlLines &sql = query.SQL();
    // A break ends a line instead of starting another, so the final "\r" adds no fourth, empty
    // line.
    sql.Text("SELECT v\r\nFROM t120\nWHERE id = 1\r");
    EXPECT_EQ(sql.Count(), 3u);
    EXPECT_EQ(sql.Text(), "SELECT v\r\nFROM t120\r\nWHERE id = 1");
    sql.Text("\r\n");
    // One empty line and no lines at all both read back as an empty text; the count tells them
    // apart.
    EXPECT_EQ(sql.Count(), 1u);
    EXPECT_EQ(sql.Text(), "");
    sql.Clear();
    sql.Add("SELECT 1");
    sql.Add("");
    // The separator stands between lines, so an added empty line shows up as a trailing CRLF.
    EXPECT_EQ(sql.Text(), "SELECT 1\r\n");
}

TEST_F(QueryTest, EveryChangeOfTheLinesClosesTheQueryEvenTheSameText)
{
    RecordingObserver observer;
    query.AddObserver(observer);
    for (int change = 0; change < 3; ++change) {
        openText("SELECT v FROM t30");
        ASSERT_TRUE(query.Active());
        if (change == 0)
            query.SQL().Text("SELECT v FROM t30");
        else if (change == 1)
            query.SQL().Add("");
        else
            query.SQL().Clear();
        EXPECT_FALSE(query.Active()) << change;
        EXPECT_EQ(query.RecordCount(), 0);
    }
    // Each change is announced before it happens, then told.
    const std::vector<DataSetEvent> openedThenClosed{DataSetEvent::AboutToReset, DataSetEvent::Opened,
                                                     DataSetEvent::AboutToReset, DataSetEvent::Closed};
    // Three rounds of four events. From the second round on, openText sets the text of a query
    // that is already closed, and the total leaves no room for an event from that.
    EXPECT_EQ(observer.events.size(), 12u);
    EXPECT_EQ(std::vector<DataSetEvent>(observer.events.end() - 4, observer.events.end()), openedThenClosed);
    query.RemoveObserver(observer);
}

TEST_F(QueryTest, RefusesABlankCommandText)
{
    for (const char *text : {"", "  \r\n\t", "-- only a comment\n/* and another */"}) {
        query.SQL().Text(text);
        // Both ways of running must refuse, and with the same message, so each text is tried
        // through Open and through ExecSQL.
        const std::function<void()> runs[] = {[this] { query.Open(); }, [this] { query.ExecSQL(); }};
        for (const auto &run : runs) {
            try {
                run();
                FAIL() << "accepted [" << text << "]";
            } catch (const DatabaseError &error) {
                EXPECT_STREQ(error.what(), "Command text must not be empty");
            }
        }
    }
}

TEST_F(QueryTest, OpenRunsStatementsUntilOneYieldsColumns)
{
    // The first DELETE takes ids 101 to 120 and leaves 100 rows for the SELECT. Had the last
    // DELETE run, at the open or at the close, the count below would be 0.
    openText("DELETE FROM t120 WHERE id > 100;\nSELECT v FROM t120;\nDELETE FROM t120");
    EXPECT_EQ(query.RecordCount(), 100);
    query.Close();
    EXPECT_EQ(count("t120"), 100) << "statements after the query do not run";
}

TEST_F(QueryTest, OpenWithoutAResultRunsTheStatementThenFailsAndStaysClosed)
{
    query.SQL().Text("DELETE FROM t30");
    try {
        query.Open();
        FAIL();
    } catch (const DatabaseError &error) {
        // The message has to say that the change stays, because a user who reads it as a plain
        // failure might run the command again.
        EXPECT_STREQ(error.what(), "The command was carried out and any change it made stays, but it returns no result set to show. Such commands are executed (ExecSQL), not opened");
    }
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(count("t30"), 0);
}

TEST_F(QueryTest, ExecSQLRefusesQueriesBeforeAnythingRuns)
{
    // The refusal must look past leading comments, letter case and a WITH clause. EXPLAIN DELETE
    // counts as a query because it yields the program's steps and deletes nothing.
    for (const char *text : {"SELECT * FROM t30", "  -- note\n/* c */ select 1", "EXPLAIN DELETE FROM t30",
                             "VALUES (1)", "WITH x AS (SELECT 1) SELECT * FROM x",
                             "SELECT 1; DELETE FROM t30"}) {
        query.SQL().Text(text);
        try {
            query.ExecSQL();
            FAIL() << "executed " << text;
        } catch (const DatabaseError &error) {
            EXPECT_STREQ(error.what(),
                         "Cannot execute a command that returns a result set. Use Open for such commands");
        }
    }
    // The last text in the list holds a real DELETE after its SELECT; all 30 rows are still there,
    // so nothing of it ran.
    EXPECT_EQ(count("t30"), 30);
}

TEST_F(QueryTest, ExecSQLRunsChangingStatementsAndThosePragmasThatYieldRows)
{
    // Starts with WITH like a refused text above, but its main statement is a DELETE, so it has to
    // run. Ids 1 to 10 go and 20 rows stay.
    query.SQL().Text("WITH gone AS (SELECT id FROM t30 WHERE id <= 10) DELETE FROM t30 WHERE id IN gone");
    query.ExecSQL();
    EXPECT_EQ(count("t30"), 20);

    query.SQL().Text("PRAGMA table_info(t30)");
    EXPECT_NO_THROW(query.ExecSQL());

    query.SQL().Text("DELETE FROM t30 WHERE id <= 15; PRAGMA user_version; DELETE FROM t30");
    query.ExecSQL();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.RecordCount(), 0);
    EXPECT_EQ(count("t30"), 15) << "the run stops after the statement that yields columns";
}

TEST_F(QueryTest, RecordCountCountsUnfetchedRowsWithoutFetchingThem)
{
    openText("SELECT v FROM t120");
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);
    EXPECT_EQ(query.RecordCount(), 120);
    // Counting must not move the cursor or pull in packets: 50 rows are fetched before and after,
    // though the answer is 120.
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);
    EXPECT_EQ(query.RecNo(), 0u);
    query.FetchNext();
    query.Last();
    EXPECT_EQ(query.RecordCount(), 120);

    openText("SELECT v FROM t30");
    EXPECT_EQ(query.RecordCount(), 30);
}

TEST_F(QueryTest, RecordCountOfStatementsThatCannotBeWrappedInACount)
{
    // Seventy columns make table_info yield 70 rows and give EXPLAIN a step for each column read,
    // so both results run past the first packet and the count cannot come from fetched rows alone.
    connection.ExecSQLScalar("CREATE TABLE wide(" + [] {
        std::string columns = "c0";
        for (int i = 1; i < 70; ++i)
            columns += ", c" + std::to_string(i);
        return columns;
    }() + ")");
    // The last two texts end in a line comment, which would swallow a closing bracket put on the
    // same line after it.
    for (const char *text : {"PRAGMA table_info(wide)", "EXPLAIN SELECT * FROM wide",
                             "SELECT v FROM t120; -- trailing comment", "SELECT v FROM t120 -- no semicolon"}) {
        openText(text);
        const auto counted = query.RecordCount();
        EXPECT_EQ(query.Result()->fetchedCount(), 50u) << text;
        query.FetchAll();
        // Compared with a full fetch instead of a fixed number, as the length of an EXPLAIN
        // listing depends on the engine.
        EXPECT_EQ(counted, static_cast<std::int64_t>(query.Result()->fetchedCount())) << text;
    }
}

TEST_F(QueryTest, AChangingStatementThatYieldsRowsRunsOnlyOnce)
{
    openText("INSERT INTO log SELECT v FROM t120 RETURNING v");
    // Counting by running the statement a second time would insert again and leave 240 rows in the
    // log.
    EXPECT_EQ(query.RecordCount(), 120);
    EXPECT_EQ(count("log"), 120);
}

TEST_F(QueryTest, RecordCountIsZeroWhenClosedAfterExecSQLAndAfterAFailedOpen)
{
    EXPECT_EQ(query.RecordCount(), 0);
    query.SQL().Text("DELETE FROM log");
    query.ExecSQL();
    EXPECT_EQ(query.RecordCount(), 0);
    query.SQL().Text("SELECT nope FROM t30");
    EXPECT_THROW(query.Open(), DatabaseError);
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.RecordCount(), 0);
}

TEST_F(QueryTest, MovesFetchPacketsOnDemandAndKeepTheBeginningAndEndFlags)
{
    RecordingObserver observer;
    query.AddObserver(observer);
    openText("SELECT v FROM t120 ORDER BY id");
    EXPECT_TRUE(query.Bof());
    EXPECT_FALSE(query.Eof());

    // Position 49 is the last row of the first packet, so the step to 50 has to fetch the second
    // one, which makes 100 rows.
    query.MoveTo(49);
    query.Next();
    EXPECT_EQ(query.RecNo(), 50u);
    EXPECT_EQ(query.Result()->fetchedCount(), 100u);
    EXPECT_FALSE(query.Bof());

    query.Last();
    EXPECT_EQ(query.RecNo(), 119u);
    // Last sets the end flag while the cursor stands on a real row, number 119. A further Next
    // changes nothing, and Prior clears the flag.
    EXPECT_TRUE(query.Eof());
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.RecNo(), 119u);

    query.Prior();
    EXPECT_FALSE(query.Eof());
    query.First();
    EXPECT_TRUE(query.Bof());
    query.Prior();
    EXPECT_TRUE(query.Bof());
    EXPECT_EQ(query.RecNo(), 0u);
    EXPECT_NE(std::find(observer.events.begin(), observer.events.end(), DataSetEvent::RowsFetched),
              observer.events.end());

    openText("SELECT v FROM t120 WHERE 0");
    // With no rows, both flags hold at once.
    EXPECT_TRUE(query.Bof());
    EXPECT_TRUE(query.Eof());
    query.RemoveObserver(observer);
}

TEST_F(QueryTest, ASortingResultIsReadOnceAndLaterPacketsComeFromItsCopy)
{
    // 5000 rows, more than the cache holds; f runs through 0 to 4999 in another order than id.
    connection.ExecSQL("CREATE TABLE s(id INTEGER PRIMARY KEY, f INTEGER, x);"
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                       "INSERT INTO s SELECT i + 1, (i * 7919) % 5000, CASE i % 5 WHEN 0 THEN 1 WHEN 1 THEN '1' "
                       "WHEN 2 THEN x'01' WHEN 3 THEN 1.5 ELSE NULL END FROM n;"
                       "UPDATE s SET f = 'text' WHERE f = 4999");
    const auto copies = [this] {
        return std::get<std::int64_t>(connection.ExecSQLScalar(
            "SELECT count(*) FROM temp.sqlite_master WHERE name LIKE 'rowsifter_copied_rows_%'"));
    };
    // Column 1 is f. Sorted by f, position and value agree until a row is deleted.
    const auto f = [this](std::size_t position) { return query.RowAt(position)[1]; };
    openText("SELECT * FROM s ORDER BY f");
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);
    EXPECT_EQ(query.RecordCount(), 5000) << "known from the copy";
    EXPECT_EQ(f(0), Value{std::int64_t{0}});
    // Ten neighbours in f order cover each of the five storage classes twice, since i % 5 runs
    // through all its values as f counts up.
    for (std::size_t position = 0; position < 10; ++position) {
        // Each value keeps the storage class that the statement gave it: 1, '1', x'01', 1.5, NULL.
        const Row &row = query.RowAt(position);
        EXPECT_EQ(row[2], connection.ExecSQLScalar("SELECT x FROM s WHERE id = " + toText(row[0]))) << position;
    }

    // The grid's edits still reach the table by the result's origin columns, and a deleted row
    // leaves the rows after it one place up.
    query.MoveTo(2);
    query.Delete();
    EXPECT_EQ(query.RecordCount(), 4999);
    // The row with f = 2 is gone, so from position 2 on f is the position plus one: 3 here and
    // 4998 at position 4997.
    EXPECT_EQ(f(2), Value{std::int64_t{3}});
    EXPECT_EQ(connection.ExecSQLScalar("SELECT count(*) FROM s WHERE f = 2"), Value{std::int64_t{0}});
    query.Last();
    EXPECT_EQ(query.RecNo(), 4998u);
    EXPECT_EQ(f(4998), Value{std::string("text")}) << "a text sorts after the integers";
    query.MoveTo(4997);
    query.SetFieldValue(2, Value{std::string("edited")});
    query.Post();
    EXPECT_EQ(connection.ExecSQLScalar("SELECT x FROM s WHERE f = 4998"), Value{std::string("edited")});

    // Read again now, the statement would give other rows: the packets read again after the
    // cache let them go are the copy's.
    connection.ExecSQL("UPDATE s SET f = -f WHERE typeof(f) = 'integer'");
    // One read in each packet walks the whole result, which pushes the first packets out of the
    // cache.
    for (std::size_t position = 0; position < 4999; position += 50)
        query.RowAt(position);
    query.First();
    // Run again, the statement would sort the negated values first and give -4997 here.
    EXPECT_EQ(f(1), Value{std::int64_t{1}});
    EXPECT_EQ(f(4997), Value{std::int64_t{4998}});

    // A closed result's copy goes as the next one is made, on the thread that makes it.
    query.Close();
    openText("SELECT f FROM s ORDER BY x");
    EXPECT_EQ(copies(), 1);
    query.Close();
    connection.Close();
    // Temporary tables belong to their connection, so reopening it must find no copies.
    connection.Open();
    EXPECT_EQ(copies(), 0) << "and with the connection";
}

TEST_F(QueryTest, EveryFormOfAStatementThatSortsIsCopiedWithItsRowsInItsOrder)
{
    for (const char *text : {"WITH c AS (SELECT v FROM t120) SELECT v FROM c ORDER BY -v",
                             "SELECT v FROM t120 UNION SELECT v * 1000 FROM t30",
                             "SELECT v % 7, count(*) FROM t120 GROUP BY 1",
                             "SELECT DISTINCT v % 13 FROM t120",
                             "SELECT v FROM t120 ORDER BY -v LIMIT 70;",
                             "SELECT v FROM t120 ORDER BY -v -- a comment, no line break after it"}) {
        SCOPED_TRACE(text);
        // The query's Open has to bring the connection back, as nothing else here does.
        connection.Close(); // no copy left from before
        openText(text);
        query.Last();
        std::vector<std::string> shown;
        for (std::size_t position = 0; position < query.Result()->fetchedCount(); ++position)
            shown.push_back(toText(query.RowAt(position)[0]));
        // The expected rows are read from the file by a separate helper, so order and content are
        // checked against the engine's own answer.
        EXPECT_EQ(shown, test::queryColumn(path, text));
        EXPECT_EQ(query.RecordCount(), static_cast<std::int64_t>(shown.size()));
        EXPECT_EQ(connection.ExecSQLScalar(
                      "SELECT count(*) FROM temp.sqlite_master WHERE name LIKE 'rowsifter_copied_rows_%'"),
                  Value{std::int64_t{1}})
            << "read from a copy";
    }
}

TEST_F(QueryTest, APacketThatFailsPartwayAnnouncesTheRowsItRead)
{
    RecordingObserver observer;
    query.AddObserver(observer);
    // Row 56 overflows: the second packet reads rows 51 to 55, then fails.
    openText("SELECT CASE WHEN v > 55 THEN abs(-9223372036854775808) ELSE v END FROM t120 ORDER BY id");
    // Drops the events of the opening, so that the comparison below sees just those of the failing
    // packet.
    observer.events.clear();
    EXPECT_THROW(query.FetchNext(), DatabaseError);
    EXPECT_EQ(query.Result()->fetchedCount(), 55u);
    EXPECT_EQ(observer.events, std::vector<DataSetEvent>{DataSetEvent::RowsFetched});
    // The failure ends the result: a packet cannot be resumed after the row that broke it.
    EXPECT_FALSE(query.CanFetchMore());
    query.RemoveObserver(observer);
}

TEST_F(QueryTest, ACountThatFailsIsHandedBackNotCountedAgainRowByRow)
{
    connection.ExecSQL("CREATE TABLE wide(v, pad);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                       "INSERT INTO wide SELECT i, zeroblob(500) FROM n");
    // The connection is reopened after the faulty file layer exists so that its reads pass through
    // it; the check on Read calls proves that they do. It is closed again at the end, before that
    // layer goes out of scope.
    connection.Close();
    test::FaultyVfs vfs;
    connection.Open(connectionStringFor(path));
    openText("SELECT v FROM wide WHERE v % 2 = 0");
    ASSERT_GT(vfs.calls(test::FaultyVfs::Operation::Read), 0);
    // The count reads pages that the first packet did not; the first of those reads fails.
    vfs.failNth(test::FaultyVfs::Operation::Read, 1);
    try {
        query.RecordCount();
        FAIL() << "the failed count was swallowed";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "disk I/O error");
    }
    vfs.clear();
    EXPECT_EQ(query.RecordCount(), 1000) << "counted afresh once the file reads again";
    query.Close();
    connection.Close();
}

TEST_F(QueryTest, ACountStatementSetOnAnOpenQueryStopsTheProgramInEveryBuild)
{
    // In this style the child process runs the test again from its start, so it opens its own
    // query before it reaches the fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    openText("SELECT v FROM t30");
    EXPECT_DEATH(query.SetRecordCountSQL("SELECT 30"), "SetRecordCountSQL after the statement text, before Open");
}

TEST_F(QueryTest, ReadingStraightThroughHoldsOnlyThePacketAtHand)
{
    // Set before Open, so that the first packet is already read in this mode.
    query.FetchOptions().Unidirectional = true;
    openText("SELECT v FROM t120 ORDER BY id");
    EXPECT_EQ(query.RecordCount(), 120);
    std::size_t mostHeld = 0;
    std::vector<std::string> firsts;
    std::size_t read = 0;
    do {
        // Takes the first row of each packet by its absolute position, before the next fetch may
        // let that packet go.
        firsts.push_back(std::to_string(read) + ":" + toText(query.RowAt(read).front()));
        read = query.FetchedCount();
        mostHeld = std::max(mostHeld, query.Result()->heldRows());
    } while (query.FetchNext() > 0);
    EXPECT_LE(mostHeld, 100u);
    EXPECT_EQ(firsts, (std::vector<std::string>{"0:1", "50:51", "100:101"}));
    // The fetched count keeps growing to 120 even though at most 100 rows were held at a time.
    EXPECT_EQ(query.Result()->fetchedCount(), 120u);
    EXPECT_EQ(query.RecordCount(), 120);
}

} // namespace
} // namespace rowsifter::db
