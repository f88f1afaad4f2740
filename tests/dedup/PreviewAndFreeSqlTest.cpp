#include "dedup/CountRecords.h"
#include "dedup/FreeSQL.h"
#include "dedup/PreviewTable.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rowsifter::dedup {
namespace {

using ::testing::MatchesRegex;
using test::TempDir;

// users(id, name, created_at) with 3 rows; big(n) with 120; empty(a, b) with none;
// sparse(v) with 1000, every third NULL.
constexpr const char *kSchema = R"sql(
    CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, created_at TEXT);
    INSERT INTO users VALUES (1, 'ann', '2026-01-01'), (2, 'bob', NULL), (3, 'cy', '2026-03-01');
    CREATE TABLE big(n);
    WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 120) INSERT INTO big SELECT i FROM s;
    CREATE TABLE empty(a, b);
    CREATE TABLE sparse(v);
    WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000)
    INSERT INTO sparse SELECT CASE WHEN i % 3 = 0 THEN NULL ELSE i END FROM s;
    CREATE TABLE "deleted items"(x);
    INSERT INTO "deleted items" VALUES (1);
)sql";

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::createDatabase(path, kSchema);
        connection.Open(db::connectionStringFor(path));
    }

    // The preview's status line, as the window shows it; nullopt when nothing happened.
    std::optional<std::string> preview(const std::string &table)
    {
        const std::optional<CommandResult> result = PreviewTable(connection, query, table);
        return result ? std::optional(statusText(*result)) : std::nullopt;
    }

    TempDir dir;
    std::string path = dir.file("commands.db");
    db::TFDConnection connection;
    db::TFDQuery query{connection};
};

TEST_F(CommandTest, PreviewOpensEveryRowAndCountsThemAll)
{
    struct Case {
        const char *table;
        int count;
        std::size_t fetched;
    };
    for (const Case &c : {Case{"users", 3, 3}, Case{"big", 120, 50}, Case{"empty", 0, 0}}) {
        SCOPED_TRACE(c.table);
        EXPECT_THAT(preview(c.table).value(),
                    MatchesRegex("总数据:" + std::to_string(c.count) + " 耗时[0-9]+毫秒"));
        EXPECT_EQ(query.SQL().Text(), std::string("SELECT * FROM \"") + c.table + "\"");
        ASSERT_TRUE(query.Active());
        EXPECT_EQ(query.Result()->fetchedCount(), c.fetched);
        EXPECT_FALSE(connection.InTransaction());
    }
    EXPECT_EQ(query.Result()->columns().size(), 2u) << "an empty table still shows its columns";
    EXPECT_EQ(previewStatement("a \"b\"\nc"), "SELECT * FROM \"a \"\"b\"\"\nc\"");
}

TEST_F(CommandTest, PreviewWithoutTableChangesNothing)
{
    preview("users");
    EXPECT_EQ(preview(""), std::nullopt);
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.SQL().Text(), "SELECT * FROM \"users\"");
}

TEST_F(CommandTest, PreviewThatFailsHandsBackTheError)
{
    preview("users");
    connection.ExecSQL("DROP TABLE big");
    try {
        preview("big");
        FAIL() << "reported success";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "no such table: big");
    }
    EXPECT_EQ(query.SQL().Text(), "SELECT * FROM \"big\"");
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(connection.InTransaction());

    connection.StartTransaction();
    EXPECT_THROW(preview("users"), db::DatabaseError) << "a failure to begin";
    EXPECT_EQ(query.SQL().Text(), "SELECT * FROM \"big\"") << "untouched";
}

TEST_F(CommandTest, CountCountsEveryRowWhateverTheField)
{
    preview("users");
    EXPECT_THAT(statusText(CountRecords(connection, "sparse", "v").value()), MatchesRegex("总数据:1000 耗时[0-9]+毫秒"));
    EXPECT_THAT(statusText(CountRecords(connection, "big", "not a column").value()), MatchesRegex("总数据:120 耗时[0-9]+毫秒"));
    EXPECT_EQ(CountRecords(connection, "users", ""), std::nullopt);
    EXPECT_TRUE(query.Active()) << "the preview stays";

    try {
        CountRecords(connection, "", "v");
        FAIL() << "no table, yet a count";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "no such table: ");
    }
}

TEST(UsesExecSQL, FindsTheFourWordsAnywhereFoldingOnlyAsciiCapitals)
{
    const std::pair<const char *, bool> cases[] = {
        {"delete from users where id = 1", true},
        {"DeLeTe FROM users", true},
        {"SELECT created_at FROM users", true},
        {"select * from updates", true},
        {"SELECT 1 -- insert later", true},
        {"select 'create'", true},
        {"DROP TABLE t", false},
        {"PRAGMA user_version = 3", false},
        {"SELECT * FROM users", false},
        {"SELECT 'ＤＥＬＥＴＥ'", false}, // full-width letters are not folded
        {"SELECT 'İNSERT'", false},     // nor is a capital outside A to Z
        {"", false},
    };
    for (const auto &[text, executed] : cases)
        EXPECT_EQ(UsesExecSQL(text), executed) << text;
}

TEST_F(CommandTest, FreeSqlOpensQueriesAndExecutesChanges)
{
    EXPECT_THAT(statusText(RunFreeSQL(query, "SELECT name FROM users")), MatchesRegex("共3 耗时[0-9]+毫秒"));
    EXPECT_EQ(query.Result()->fetchedCount(), 3u);
    EXPECT_THAT(statusText(RunFreeSQL(query, "SELECT n\nFROM big")), MatchesRegex("共120 耗时[0-9]+毫秒"));
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);

    EXPECT_THAT(statusText(RunFreeSQL(query, "delete from users where id = 1")), MatchesRegex("共0 耗时[0-9]+毫秒"));
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(connection.InTransaction()) << "committed at once";
    EXPECT_EQ(connection.ExecSQLScalar("SELECT count(*) FROM users"), db::Value{std::int64_t{2}});
}

TEST_F(CommandTest, FreeSqlFailuresAreThrownAsTheyCome)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"SELECT created_at FROM users", "Cannot execute a command that returns a result set. Use Open for such commands"},
        {"SELECT * FROM \"deleted items\"", "Cannot execute a command that returns a result set. Use Open for such commands"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT nope FROM users", "no such column: nope"},
        {"", "Command text must not be empty"},
        {"DROP TABLE empty", "The command was carried out and any change it made stays, but it returns no result set to show. Such commands are executed (ExecSQL), not opened"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        RunFreeSQL(query, "SELECT * FROM users");
        try {
            RunFreeSQL(query, c.text);
            ADD_FAILURE() << "no error";
        } catch (const db::DatabaseError &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_FALSE(query.Active());
    }
    EXPECT_EQ(connection.ExecSQLScalar("SELECT count(*) FROM sqlite_schema WHERE name = 'empty'"),
              db::Value{std::int64_t{0}})
        << "the dropped table stays dropped";
}

} // namespace
} // namespace rowsifter::dedup
