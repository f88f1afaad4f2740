// The rows of large results through the bounded cache: the same rows in the same order as the
// statement yields them, wherever the reading jumps, with edits made among them.
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/dataset/RowCache.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace rowsifter::db {
namespace {

constexpr int kRows = 12000; // three times the cache's bound

// Two runs of five rows fill a cache bounded at ten, and the third forces one out. Rows 0 to 4 are
// the oldest run and would go first, but the pin holds them, so rows 5 to 9 go instead and ten
// rows remain. The pin is tried on the first, a middle and the last row of its run, since it must
// keep the run whole from each of them.
TEST(RowCache, KeepsTheRunOfThePinnedRowWhereverInTheRunItStands)
{
    // Each row holds its own position as its value, so a row found under the wrong position fails
    // the comparison below.
    const auto run = [](std::int64_t first) {
        std::vector<Row> rows;
        for (std::int64_t i = first; i < first + 5; ++i)
            rows.push_back(Row{i});
        return rows;
    };
    for (const std::size_t pinned : {0u, 2u, 4u}) {
        SCOPED_TRACE(pinned);
        RowCache cache(10);
        cache.store(0, run(0), {});
        cache.pin(pinned);
        cache.store(5, run(5), {});
        cache.store(10, run(10), {}); // past the bound: the oldest run that is not pinned goes
        ASSERT_NE(cache.find(pinned), nullptr);
        EXPECT_EQ((*cache.find(pinned))[0], Value{static_cast<std::int64_t>(pinned)});
        EXPECT_EQ(cache.find(5), nullptr);
        EXPECT_NE(cache.find(10), nullptr);
        EXPECT_EQ(cache.heldRows(), 10u);
    }
}

// Gives each test a fresh file and an open connection. The tests compare what the query shows with
// a plain read of the same file through the test helpers.
class QueryCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("cursor.db");
        // Of 12000 ids, multiples of 3, the 1714 divisible by 7 go, leaving 10286 rows whose ids
        // can't be worked out from their positions. In covered, a falls as the rowid rises, so a
        // walk of the index and a walk of the table give opposite orders and can't be mistaken for
        // each other.
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000)
            INSERT INTO t SELECT i * 3, 'v' || i FROM n;
            DELETE FROM t WHERE id % 7 = 0; -- gaps in the row numbers
            CREATE TABLE nokey(a, b);
            INSERT INTO nokey SELECT v, id FROM t;
            CREATE TABLE covered(a, b); CREATE INDEX covered_ab ON covered(a, b);
            INSERT INTO covered SELECT 100000 - id, v FROM t;
            -- Index entries taken as far narrower than the table's rows: the plan walks the index.
            ANALYZE; UPDATE sqlite_stat1 SET stat = '12000 1 1 sz=10' WHERE idx = 'covered_ab';
            CREATE TABLE wr(k INTEGER PRIMARY KEY, v) WITHOUT ROWID;
            INSERT INTO wr SELECT id, v FROM t;
            CREATE VIEW tv AS SELECT * FROM t;
        )sql");
        // Opened only after the script, because SQLite loads the planner's statistics with the
        // schema: the altered sqlite_stat1 row counts for connections opened later.
        connection.Open(connectionStringFor(path));
    }

    void open(const std::string &sql)
    {
        query.SQL().Text(sql);
        query.Open();
    }

    // The first column of every row shown, reading the positions in `order`.
    std::vector<std::string> shown(const std::vector<std::size_t> &order)
    {
        std::vector<std::string> values(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            values[i] = toText(query.RowAt(order[i]).front());
        return values;
    }

    // The counterpart of shown(): the values expected at the same positions, taken from the
    // reference list.
    std::vector<std::string> inOrder(const std::vector<std::size_t> &order, const std::vector<std::string> &all)
    {
        std::vector<std::string> values;
        for (const std::size_t position : order)
            values.push_back(all[position]);
        return values;
    }

    // Members are destroyed in reverse order: the query goes before the connection it refers to,
    // and the connection before the directory of its file.
    test::TempDir dir;
    std::string path;
    TFDConnection connection;
    TFDQuery query{connection};
};

TEST_F(QueryCursorTest, EveryWayOfReadingShowsTheStatementsRowsInItsOrderInBoundedMemory)
{
    // The reference reads the first column alone and must yield the same order as the statement.
    // byKey is expected only for plain reads of a table in rowid order: wr and the view have no
    // rowid, and the others come in another order.
    const struct {
        const char *statement;
        const char *reference;
        bool byKey;
    } cases[] = {
        {"SELECT * FROM t", "SELECT id FROM t", true},
        {"SELECT * FROM nokey", "SELECT a FROM nokey", true},
        {"SELECT * FROM covered", "SELECT a FROM covered", false}, // the plan walks the index
        {"SELECT * FROM wr", "SELECT k FROM wr", false},
        {"SELECT * FROM tv", "SELECT id FROM t", false},
        {"SELECT * FROM t ORDER BY v DESC", "SELECT id FROM t ORDER BY v DESC", false},
    };
    // A fixed seed, so that a failing order of jumps comes up again on the next run.
    std::mt19937 random(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        const std::vector<std::string> all = test::queryColumn(path, c.reference);
        open(c.statement);
        EXPECT_EQ(query.Result()->readsByKey(), c.byKey);
        EXPECT_EQ(query.FetchedCount(), 50u);
        query.Last();
        ASSERT_EQ(query.FetchedCount(), all.size());
        EXPECT_EQ(query.RecNo(), all.size() - 1);
        EXPECT_EQ(toText(query.RowAt(all.size() - 1).front()), all.back());

        std::vector<std::size_t> order(all.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = order.size() - 1 - i; // from the last row back to the first
        // Far more rows than the cache holds, so going back from the end makes the query read
        // again rows it has dropped.
        EXPECT_EQ(shown(order), inOrder(order, all));
        std::shuffle(order.begin(), order.end(), random);
        order.resize(300); // far jumps both ways
        EXPECT_EQ(shown(order), inOrder(order, all));
        EXPECT_LE(query.Result()->heldRows(), 4100u) << "the cache keeps its bound";
        EXPECT_EQ(query.RecordCount(), static_cast<std::int64_t>(all.size()));
    }
}

TEST_F(QueryCursorTest, EditsStayWhereTheUserMadeThemWhateverIsReadAgain)
{
    for (const char *statement : {"SELECT * FROM t", "SELECT * FROM t WHERE id > 0"}) {
        SCOPED_TRACE(statement);
        // Runs on the file already there. On the second pass it also clears the first pass's
        // traces: the row with id 999999 goes and every v is reset, so the count of 'edited' and
        // 'new' below starts from none.
        test::createDatabase(path, "DELETE FROM t WHERE id > 30000; UPDATE t SET v = 'v' || id");
        connection.Open(connectionStringFor(path));
        std::vector<std::string> expected = test::queryColumn(path, "SELECT id FROM t");
        open(statement);

        query.MoveTo(10);
        query.SetFieldValue(1, std::string("edited"));
        query.Post();
        query.Insert(); // before row 10
        query.SetFieldValue(1, std::string("new"));
        query.Post();
        // The id was left unset and SQLite chose it, so it is taken from the row shown.
        expected.insert(expected.begin() + 10, toText(query.RowAt(10).front()));
        query.MoveTo(3);
        query.Delete();
        expected.erase(expected.begin() + 3);
        // One row inserted and one deleted before it cancel out, so position 20 is again the row
        // first read there, id 72.
        query.MoveTo(20);
        query.SetFieldValue(0, std::int64_t{999999}); // a new key moves it to the end of a scan
        query.Post();
        expected[20] = "999999";

        // Reading on to the end passes the keys where the moved row now stands in the table, yet
        // it must stay at position 20 only.
        query.Last();
        ASSERT_EQ(query.FetchedCount(), expected.size()) << "no row shows twice";
        EXPECT_EQ(query.RecordCount(), static_cast<std::int64_t>(expected.size()));
        std::vector<std::size_t> order(expected.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = order.size() - 1 - i;
        EXPECT_EQ(shown(order), inOrder(order, expected));
        // Row 3 went, so the new row stands at 9, the edited one after it.
        EXPECT_EQ(toText(query.RowAt(9)[1]), "new");
        EXPECT_EQ(toText(query.RowAt(10)[1]), "edited");

        // The file holds exactly the changes.
        connection.Close();
        EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM t WHERE v IN ('edited', 'new')"), 2);
        EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM t"), static_cast<long long>(expected.size()));
    }
}

TEST_F(QueryCursorTest, RowsOfAChangingStatementAreAllKeptAndTheStatementRunsOnce)
{
    // The rows returned are gone from the table, so a dropped one could not be read again: all
    // 5714 must be held, past the usual bound. A second run would delete nothing and return no
    // rows.
    open("DELETE FROM t WHERE id < 20000 RETURNING id");
    const std::int64_t count = query.RecordCount();
    EXPECT_GT(count, 4100);
    EXPECT_EQ(toText(query.RowAt(0).front()), "3");
    query.Last();
    query.First();
    EXPECT_EQ(toText(query.RowAt(0).front()), "3");
    EXPECT_EQ(query.FetchedCount(), static_cast<std::size_t>(count));
    connection.Close();
    EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM t WHERE id < 20000"), 0);
}

} // namespace
} // namespace rowsifter::db
