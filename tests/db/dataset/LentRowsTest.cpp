// Rows of a statement read on another thread while the query keeps showing those it holds: the
// statement's rows in its order whatever is read there, nothing read or written through the
// query meanwhile, and a stop or a failure that keeps the rows read before it.
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/ProgressObserver.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rowsifter::db {
namespace {

// Matches far apart: each packet of rows steps over thousands of the table's.
constexpr const char *kSlow = "SELECT id, v FROM t WHERE id % 97 = 0";

class LentRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("lent.db");
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000)
            INSERT INTO t SELECT i, 'v' || i FROM n;
        )sql");
        connection.Open(connectionStringFor(path));
        expected = test::queryColumn(path, "SELECT id FROM t WHERE id % 97 = 0 ORDER BY id");
    }

    void open(const std::string &sql)
    {
        query.SQL().Text(sql);
        query.Open();
        ASSERT_TRUE(query.ReadsSlowly());
    }

    // Reads the loan on a thread of its own, as the window's worker does, and takes it back.
    void readElsewhere(SourceLoan loan)
    {
        std::thread worker([&loan] { loan.read(); });
        worker.join();
        failure = loan.failure();
        query.TakeRowsBack(std::move(loan));
    }

    std::string idAt(std::size_t position) { return toText(query.RowAt(position).front()); }

    test::TempDir dir;
    std::string path;
    TFDConnection connection;
    TFDQuery query{connection};
    std::vector<std::string> expected;
    std::exception_ptr failure;
};

TEST_F(LentRowsTest, RowsReadElsewhereAreTheStatementsRowsInItsOrder)
{
    open(kSlow);
    ASSERT_GT(expected.size(), 5000u); // more than the cache holds
    readElsewhere(query.LendRowsAhead(false));
    EXPECT_EQ(query.FetchedCount(), 100u); // the first packet, and the next
    EXPECT_TRUE(query.CanFetchMore());

    // To the end: the rows reached are all; the last ones are held, the first ones too (the
    // packet of the current row stays), those between are read again when shown.
    readElsewhere(query.LendRowsAhead(true));
    ASSERT_FALSE(failure);
    EXPECT_FALSE(query.CanFetchMore());
    ASSERT_EQ(query.FetchedCount(), expected.size());
    ASSERT_NE(query.HeldRowAt(expected.size() - 1), nullptr);
    EXPECT_EQ(idAt(expected.size() - 1), expected.back());
    EXPECT_EQ(idAt(0), expected[0]);
    const std::size_t middle = expected.size() / 2;
    ASSERT_EQ(query.HeldRowAt(middle), nullptr);
    readElsewhere(query.LendRowsAround(middle));
    ASSERT_NE(query.HeldRowAt(middle), nullptr);
    EXPECT_EQ(idAt(middle), expected[middle]);
    for (const std::size_t position : {std::size_t{0}, middle - 1, middle + 1, expected.size() - 2})
        EXPECT_EQ(idAt(position), expected[position]) << position;
}

TEST_F(LentRowsTest, WhileTheRowsAreLentTheQueryShowsWhatItHoldsAndReadsAndWritesNothing)
{
    open(kSlow);
    query.MoveTo(10);
    const std::string before = test::fileBytes(path);
    SourceLoan loan = query.LendRowsAhead(true);
    EXPECT_TRUE(query.RowsLent());
    EXPECT_FALSE(query.CanFetchMore());
    EXPECT_FALSE(query.FieldWritable(1));
    EXPECT_EQ(query.FetchedCount(), 50u);
    ASSERT_NE(query.HeldRowAt(49), nullptr);
    EXPECT_EQ(idAt(49), expected[49]);
    query.MoveTo(20); // moving among the rows held reads nothing
    query.Next();
    EXPECT_EQ(query.RecNo(), 21u);

    const std::vector<std::pair<const char *, std::function<void()>>> refused = {
        {"Edit", [&] { query.Edit(); }},
        {"Insert", [&] { query.Insert(); }},
        {"Append", [&] { query.Append(); }},
        {"Delete", [&] { query.Delete(); }},
        {"SetFieldValue", [&] { query.SetFieldValue(1, Value{std::string("x")}); }},
        {"RecordCount", [&] { query.RecordCount(); }},
        {"Refresh", [&] { query.Refresh(); }},
        {"Next past the rows fetched", [&] {
             query.MoveTo(49);
             query.Next();
         }},
        {"Last", [&] { query.Last(); }},
    };
    for (const auto &[name, call] : refused) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError &error) {
            EXPECT_STREQ(error.what(), "the rows are being read");
        }
        EXPECT_EQ(query.State(), DataSetState::Browse);
    }
    EXPECT_EQ(query.RecNo(), 49u);
    readElsewhere(std::move(loan));
    EXPECT_EQ(test::fileBytes(path), before);
    EXPECT_EQ(query.RecNo(), 49u);
    EXPECT_EQ(query.FetchedCount(), expected.size());
    query.Edit(); // taken back, the query edits again
    EXPECT_EQ(query.State(), DataSetState::Edit);
}

// Interrupts the connection at the n-th report of progress: in the middle of a read.
class InterruptAt : public ProgressObserver {
public:
    InterruptAt(TFDConnection &connection, int report) : m_connection(connection), m_left(report) {}
    void progressed(const ProgressState &) override
    {
        if (--m_left == 0)
            m_connection.Interrupt();
    }

private:
    TFDConnection &m_connection;
    int m_left;
};

TEST_F(LentRowsTest, AStopKeepsTheRowsReadAndTheRestIsReadAfterward)
{
    open(kSlow);
    InterruptAt stop(connection, 20);
    connection.SetProgressObserver(&stop);
    readElsewhere(query.LendRowsAhead(true));
    connection.SetProgressObserver(nullptr);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        EXPECT_TRUE(error.interrupted()) << error.what();
    }
    const std::size_t kept = query.FetchedCount();
    EXPECT_GT(kept, 50u);
    EXPECT_LT(kept, expected.size());
    EXPECT_TRUE(query.CanFetchMore());
    // The statement read part way is let go; then the connection answers without closing.
    query.ReleaseStatement();
    ASSERT_TRUE(connection.EndInterruption());
    readElsewhere(query.LendRowsAhead(true));
    ASSERT_FALSE(failure);
    ASSERT_EQ(query.FetchedCount(), expected.size());
    EXPECT_EQ(idAt(kept - 1), expected[kept - 1]);
    EXPECT_EQ(idAt(expected.size() - 1), expected.back());
}

TEST_F(LentRowsTest, AFailureKeepsTheRowsBeforeItAndEndsTheRows)
{
    // Row 300 of the result fails: an integer overflow.
    open("SELECT id, CASE WHEN id = 97 * 300 THEN abs(-9223372036854775807 - 1) ELSE v END FROM t WHERE id % 97 = 0");
    readElsewhere(query.LendRowsAhead(true));
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "integer overflow");
    }
    EXPECT_EQ(query.FetchedCount(), 299u);
    EXPECT_FALSE(query.CanFetchMore());
    EXPECT_EQ(idAt(298), expected[298]);
}

TEST_F(LentRowsTest, ALoanOfAResultSinceClosedIsDropped)
{
    open(kSlow);
    SourceLoan loan = query.LendRowsAhead(false);
    query.Close();
    open(kSlow);
    readElsewhere(std::move(loan));
    EXPECT_FALSE(query.RowsLent());
    EXPECT_EQ(query.FetchedCount(), 50u);
    EXPECT_EQ(idAt(49), expected[49]);
}

} // namespace
} // namespace rowsifter::db
