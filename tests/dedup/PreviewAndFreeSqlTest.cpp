/*
 * Runs the preview, record count, finder, de-duplication and free SQL commands on small SQLite
 * files and checks what each leaves behind: the status line or error message, the state of the
 * shared query, and the rows in the file. The fixture holds one connection and one query, so a
 * test can see whether a later command replaced, closed or kept an earlier result. Many tests
 * close the connection before they read the file on their own. Transaction statements in free SQL
 * are tested at two levels: the text scan, which refuses before anything runs, and the engine's
 * authorizer, reached by calling runFreeText directly.
 */
#include "dedup/CountRecords.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/DeletionPlan.h"
#include "dedup/FindDuplicates.h"
#include "dedup/FreeSQL.h"
#include "dedup/PreviewTable.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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

// Gives each test its own file and an open connection. The query outlives each call of preview(),
// so tests inspect the rows, text and state that a command left in it.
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

    // The order of these members matters: path is built from dir, and query from connection.
    // Destruction goes the other way, so the query and the connection are gone before the folder
    // is.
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
    // The count covers the whole table, while only the first 50 rows are fetched at opening: big
    // reports 120 with 50 loaded. The case of the empty table has to stay last, since the check of
    // its columns after the loop reads the result it leaves.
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
    // A quote inside the name is doubled and a line break is kept, so the whole name stays one
    // identifier.
    EXPECT_EQ(previewStatement(connection, "a \"b\"\nc"), "SELECT * FROM \"a \"\"b\"\"\nc\"");
}

// An empty table name gives no result instead of an error, and the rows and text of the preview
// before it stay in the query.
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
    // Dropped after the fixture opened the file, so the failure comes from the engine when the
    // preview runs its statement.
    connection.ExecSQL("DROP TABLE big");
    try {
        preview("big");
        FAIL() << "reported success";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "no such table: big");
    }
    // The new text is already in the query when the statement fails, and the old rows are gone:
    // the box shows the statement that the error is about.
    EXPECT_EQ(query.SQL().Text(), "SELECT * FROM \"big\"");
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(connection.InTransaction());

    // With a transaction already open, the preview cannot begin its own. That step comes before it
    // touches the query, so the text is still the one from the failed preview of big.
    connection.StartTransaction();
    EXPECT_THROW(preview("users"), db::DatabaseError) << "a failure to begin";
    EXPECT_EQ(query.SQL().Text(), "SELECT * FROM \"big\"") << "untouched";
}

TEST_F(CommandTest, CountCountsEveryRowWhateverTheField)
{
    preview("users");
    // sparse holds 333 NULLs among its 1000 rows, so a count(v) would give 667. The expected 1000
    // shows that rows are counted, not values.
    EXPECT_THAT(statusText(CountRecords(connection, "sparse", "v").value()), MatchesRegex("总数据:1000 耗时[0-9]+毫秒"));
    // The field only has to be non-empty: it is not looked up in the table, and even a name that
    // is no column gives the count.
    EXPECT_THAT(statusText(CountRecords(connection, "big", "not a column").value()), MatchesRegex("总数据:120 耗时[0-9]+毫秒"));
    EXPECT_EQ(CountRecords(connection, "users", ""), std::nullopt);
    EXPECT_TRUE(query.Active()) << "the preview stays";

    // Unlike an empty field, an empty table name goes to the engine, whose message shows that the
    // name was qualified with main.
    try {
        CountRecords(connection, "", "v");
        FAIL() << "no table, yet a count";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "no such table: main.");
    }
}

// SQLite looks up an unqualified name in the temporary schema first, so a temporary t would hide
// the file's t. The commands must then write main. before the name; the other tests show that the
// preview leaves it out when nothing hides the table.
TEST_F(CommandTest, EveryCommandTakesTheTableOfTheFileWhateverTemporaryTableOrViewHasItsName)
{
    const struct {
        const char *name;
        const char *temporary;
        std::int64_t temporaryRows;
    } cases[] = {
        {"a temporary table",
         "CREATE TEMP TABLE t(id INTEGER PRIMARY KEY, f VARCHAR(10));"
         "INSERT INTO temp.t VALUES (7, 'x'), (8, 'x'), (9, 'x'), (10, 'x');",
         4},
        {"a temporary view", "CREATE TEMP VIEW t AS SELECT 7 AS id, 'x' AS f UNION ALL SELECT 8, 'x';", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Temporary tables and views last as long as their connection, so closing drops those of
        // the case before. ExecSQL below opens the connection again by itself.
        connection.Close();
        test::createDatabase(path, "DROP TABLE IF EXISTS t; CREATE TABLE t(id INTEGER PRIMARY KEY, f VARCHAR(10));"
                                   "INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b');");
        connection.ExecSQL(c.temporary);

        EXPECT_THAT(preview("t").value(), MatchesRegex("总数据:3 耗时[0-9]+毫秒"));
        EXPECT_EQ(query.SQL().Text(), "SELECT * FROM main.\"t\"") << "the text that the box receives";
        EXPECT_EQ(previewStatement(connection, "T"), "SELECT * FROM main.\"T\"") << "as the engine, ASCII case aside";
        // The temporary rows start at id 7, so a 1 here can only come from the file's table.
        EXPECT_EQ(query.RowAt(0).front(), db::Value{std::int64_t{1}});
        EXPECT_TRUE(query.Result()->readsByKey());
        EXPECT_THAT(statusText(CountRecords(connection, "t", "f").value()), MatchesRegex("总数据:3 耗时[0-9]+毫秒"));
        // Rows 1 and 2 share the value a, so the finder reports both, while the plan deletes only
        // one of them.
        EXPECT_EQ(FindDuplicates(connection, query, "t", "f").count, 2);
        EXPECT_EQ(PlanDeleteDuplicates(connection, "t", "f", std::nullopt).rows, 1);
        DeleteDuplicates(connection, query, "t", "f");
        // The temporary rows must all still be there: the deletion reached only the file, where id
        // 1 goes and ids 2 and 3 stay.
        EXPECT_EQ(connection.ExecSQLScalar("SELECT count(*) FROM temp.t"), db::Value{c.temporaryRows});
        connection.Close();
        EXPECT_EQ(test::queryColumn(path, "SELECT id FROM t"), (std::vector<std::string>{"2", "3"}));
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
    // The number is that of the whole result, 120, although only 50 rows are loaded at first.
    EXPECT_THAT(statusText(RunFreeSQL(query, "SELECT n\nFROM big")), MatchesRegex("共120 耗时[0-9]+毫秒"));
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);

    // A text that is executed reports 0, not the number of rows it changed: one user is deleted
    // here.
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
    // The first two texts are plain queries, but created_at contains create and "deleted items"
    // contains delete, so they are executed and refused for returning rows. DROP TABLE holds none
    // of the four words, so it is opened: the drop takes effect, and the call still fails because
    // there are no rows to show.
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
        // Opens a result before each case, so that the check of Active() below proves that the
        // failure closed it.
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

    // A blank text is refused before the connection opens: a file that cannot be opened does not
    // take the refusal's place.
    connection.SetConnectionString(db::connectionStringFor(dir.file("no such folder/x.db")));
    try {
        RunFreeSQL(query, " \n");
        ADD_FAILURE() << "no error";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "Command text must not be empty");
    }
    // Had the connection been tried first, the error would have been about the missing folder.
    EXPECT_FALSE(connection.Connected());
}

TEST(RefuseTransactionControl, JudgesTheFirstWordOfEachStatementAsTheEngineSplitsThem)
{
    // Keywords count in either case, after comments, blanks and empty statements, and wherever a
    // statement begins, not just at the start of the text. The literals after \xBF are split in
    // two because a hex escape takes in as many hex digits as follow: the B and E of BEGIN would
    // otherwise become part of it.
    const char *refused[] = {
        "BEGIN",
        "begin; select * from users",
        "Begin Transaction",
        "BEGIN IMMEDIATE;",
        "SELECT 1; COMMIT",
        "end transaction",
        "ROLLBACK",
        "rollback to s1",
        "SAVEPOINT s1;",
        "release s1",
        "-- a note\n/* another */ begin",
        "SELECT ';';;\n\tBEGIN",
        "INSERT INTO users(name) VALUES ('x'); BEGIN; DELETE FROM users",
        // The trigger's body ends at its END; the BEGIN after it is a statement of its own.
        "CREATE TRIGGER t AFTER INSERT ON users BEGIN UPDATE users SET name = 'y'; END; BEGIN",
        "CREATE TRIGGER t AFTER INSERT ON users BEGIN SELECT CASE WHEN 1 THEN 2 END; END;\nsavepoint s",
        // The engine reads a byte-order mark where a word may begin as a blank.
        "\xEF\xBB\xBF" "BEGIN; INSERT INTO users(name) VALUES ('x')",
        "SELECT 1;\xEF\xBB\xBF\xEF\xBB\xBF" "commit",
        "\xEF\xBB\xBF" "CREATE TRIGGER t AFTER INSERT ON users BEGIN DELETE FROM users; END;\xEF\xBB\xBF" "END",
        // The engine prepares the statement that EXPLAIN lists, and its authorizer sees it.
        "EXPLAIN BEGIN",
        "explain query plan ROLLBACK TO s",
    };
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        try {
            refuseTransactionControl(text);
            ADD_FAILURE() << "not refused";
        } catch (const db::DatabaseError &error) {
            // The pattern allows a single word before "is refused", so "rollback to s1" is
            // reported under one word here, where the engine's authorizer reports ROLLBACK TO.
            EXPECT_THAT(error.what(), MatchesRegex("[A-Z]+ is refused: free SQL cannot begin, end or name a "
                                                   "transaction or savepoint, since the tool manages transactions "
                                                   "itself"));
        }
    }

    // In these texts the words are not the first word of a statement: they stand in literals,
    // comments, quoted names, column names or a trigger's body. A byte-order mark in the middle of
    // a word belongs to that word, so x, the mark and end together make one name.
    const char *accepted[] = {
        "SELECT 'begin', \"end\" FROM t",
        "SELECT end, begin FROM t -- commit",
        "/* rollback */ SELECT 1",
        "UPDATE t SET note = 'COMMIT;' WHERE 1; SELECT 'SAVEPOINT s'",
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET note = 'x'; END",
        "CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES (1); DELETE FROM u; END; SELECT 1",
        "WITH begin(x) AS (SELECT 1) SELECT x FROM begin",
        "EXPLAIN QUERY PLAN SELECT 1",
        // A mark before a trigger: the semicolons of its body still end no statement.
        "\xEF\xBB\xBF" "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET note = 'x'; END",
        "SELECT 'x\xEF\xBB\xBF" "begin', x\xEF\xBB\xBF" "end FROM t",
        "\"begin\"",
        ";;",
        "",
    };
    for (const char *text : accepted)
        EXPECT_NO_THROW(refuseTransactionControl(text)) << text;
    // The engine reads no further than a NUL, nor does the test.
    constexpr char afterNul[] = "SELECT 1;\0BEGIN";
    // The length is given explicitly, since a view made from the bare pointer would end at the NUL
    // and leave BEGIN out of the test. sizeof is 16, and one less drops the terminator: 9
    // characters, the NUL and the 5 of BEGIN.
    EXPECT_NO_THROW(refuseTransactionControl(std::string_view(afterNul, sizeof afterNul - 1)));
}

TEST_F(CommandTest, FreeSqlThatWouldBeginOrEndATransactionRunsNothing)
{
    // Has columns named like the keywords, for the texts at the end that must run although they
    // contain those words.
    connection.ExecSQL("CREATE TABLE t(id INTEGER PRIMARY KEY, \"end\", begin)");
    connection.Close(); // the file as another program sees it: nothing cached, nothing locked
    const std::string before = test::fileBytes(path);
    // In the second text the DELETE comes before the refused statement and must not run either:
    // the scan judges the whole text first. In the third, the trigger's own END is accepted and
    // the extra END after it is refused.
    for (const char *text : {"begin; select * from users", "DELETE FROM users; savepoint s1; DELETE FROM big",
                             "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM users; END; END",
                             "\xEF\xBB\xBF" "BEGIN; INSERT INTO users(name) VALUES ('eve')", "EXPLAIN BEGIN"}) {
        SCOPED_TRACE(text);
        RunFreeSQL(query, "SELECT * FROM users");
        EXPECT_THROW(RunFreeSQL(query, text), db::DatabaseError);
        // The refusal comes before the query is touched, unlike the failures in
        // FreeSqlFailuresAreThrownAsTheyCome, which close it.
        EXPECT_TRUE(query.Active()) << "the rows shown before stay";
        EXPECT_EQ(query.SQL().Text(), "SELECT * FROM users");
        EXPECT_EQ(query.RecordCount(), 3);
        EXPECT_FALSE(connection.InTransaction());
        // Releases the file before its bytes are compared. The next round's RunFreeSQL connects
        // again by itself.
        connection.Close();
        EXPECT_EQ(test::fileBytes(path), before);
    }

    // Words that only look like the statements run as they are.
    RunFreeSQL(query, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET \"end\" = 'begin;'; END;"
                      "INSERT INTO t(begin) VALUES ('commit')");
    EXPECT_THAT(statusText(RunFreeSQL(query, "SELECT end, begin FROM t")), MatchesRegex("共1 耗时[0-9]+毫秒"));
    EXPECT_EQ(query.Result()->fetchedCount(), 1u);
    connection.Close();
    // The inserted row has no value for "end"; the trigger then fills it with begin; so both words
    // are stored as data.
    EXPECT_EQ(test::queryRows(path, "SELECT \"end\", begin FROM t"),
              (std::vector<test::TextRow>{{"begin;", "commit"}}));
}

// The second line, with the text scan out of the way: the engine's authorizer refuses the
// statements however they are written, before they run, and lets the program's own transactions
// and savepoints through again afterwards.
TEST_F(CommandTest, WithoutTheTextScanTheEngineRefusesTransactionStatementsBeforeTheyRun)
{
    const struct {
        const char *text;
        // The name that the authorizer gives to the operation, which can differ from the word
        // written: END is reported as COMMIT. No savepoint s exists, yet RELEASE s fails with the
        // refusal and not with an unknown savepoint, which shows that the statement is stopped
        // before it runs.
        const char *refused;
    } cases[] = {
        {"\xEF\xBB\xBF" "BEGIN; INSERT INTO users(name) VALUES ('eve')", "BEGIN"},
        {"/* first */ begin immediate", "BEGIN"},
        {"END", "COMMIT"},
        {"rollback", "ROLLBACK"},
        {"SAVEPOINT s", "SAVEPOINT"},
        {"RELEASE s", "RELEASE"},
        {"ROLLBACK TO s", "ROLLBACK TO"},
        {"EXPLAIN BEGIN", "BEGIN"},
    };
    connection.Close();
    const std::string before = test::fileBytes(path);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            runFreeText(query, c.text);
            ADD_FAILURE() << "not refused";
        } catch (const db::DatabaseError &error) {
            EXPECT_EQ(error.what(), std::string(c.refused) + " is refused: free SQL cannot begin, end or name a "
                                                            "transaction or savepoint, since the tool manages "
                                                            "transactions itself");
        }
        EXPECT_FALSE(query.Active());
        EXPECT_FALSE(connection.InTransaction());
        connection.Close();
        EXPECT_TRUE(test::fileBytes(path) == before) << "the file changed";
    }

    // What ran before the refused statement stays; nothing after it runs.
    EXPECT_THROW(runFreeText(query, "INSERT INTO users(name) VALUES ('dan'); BEGIN; INSERT INTO users(name) "
                                    "VALUES ('eve')"),
                 db::DatabaseError);
    // The INSERT of dan before the BEGIN was committed by itself, so no transaction is left open;
    // the list of names at the end holds dan and not eve.
    EXPECT_FALSE(connection.InTransaction());
    // A trigger's BEGIN ... END is no transaction.
    runFreeText(query, "CREATE TRIGGER tr AFTER INSERT ON empty BEGIN INSERT INTO big VALUES (0); END");

    // The program's own transactions and savepoints work again, after a refusal and a success.
    runFreeText(query, "SELECT 1");
    // These would throw if the refusal outlasted the run of the free text.
    connection.StartTransaction();
    connection.Rollback();
    ASSERT_TRUE(preview("users"));
    // Field 1 is name, and the query stands on the first row after opening, so ann becomes zoe.
    query.SetFieldValue(1, std::string("zoe")); // written inside a savepoint
    query.Post();
    connection.Close();
    EXPECT_EQ(test::queryColumn(path, "SELECT name FROM users"), (std::vector<std::string>{"zoe", "bob", "cy", "dan"}));
}

// VACUUM runs its own BEGIN and ATTACH, which the refusal of the user's transactions lets pass;
// a VACUUM INTO that fails leaves no file, and one that another made before stays.
TEST_F(CommandTest, VacuumRunsAndAFailedVacuumIntoLeavesNoFile)
{
    // SQLite refuses VACUUM inside a transaction, so the DELETE before it has to be committed by
    // the time it runs. Ten rows of big remain, the number that the copy is checked for.
    runFreeText(query, "DELETE FROM big WHERE n > 10; VACUUM");
    const std::string copy = dir.file("copy.db");
    // Opened, as a text without the four words is: carried out, then it says it yields no rows.
    EXPECT_THROW(runFreeText(query, "VACUUM INTO '" + copy + "'"), db::DatabaseError);
    EXPECT_EQ(test::queryInteger(copy, "SELECT count(*) FROM big"), 10);

    // An existing file is refused by the engine and left as it was.
    const std::string bytes = test::fileBytes(copy);
    // Both calls throw, so the exception alone does not tell a finished copy from a refused one;
    // comparing the bytes shows that this second call left the file as it was.
    EXPECT_THROW(runFreeText(query, "VACUUM INTO '" + copy + "'"), db::DatabaseError);
    EXPECT_TRUE(test::fileBytes(copy) == bytes);

    // Stopped once its file is there, the copy goes; the statements before it stay done.
    runFreeText(query, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 100000) "
                       "INSERT INTO sparse SELECT i FROM s");
    const std::string stopped = dir.file("stopped.db");
    // Interrupts as soon as the target file exists, which places the stop inside the VACUUM INTO
    // and not in the INSERT before it. The 100000 rows added above make the copying long enough
    // for progress to be reported while it goes on.
    struct StopOnceMade : db::ProgressObserver {
        void progressed(const db::ProgressState &) override
        {
            if (std::filesystem::exists(target))
                connection->Interrupt();
        }
        db::TFDConnection *connection = nullptr;
        std::string target;
    } stopper;
    stopper.connection = &connection;
    stopper.target = stopped;
    connection.SetProgressObserver(&stopper);
    try {
        // The word INSERT has this text executed instead of opened, so a finished VACUUM INTO
        // would not throw for want of rows, and ADD_FAILURE would report it.
        runFreeText(query, "INSERT INTO empty VALUES (1, 2); VACUUM INTO '" + stopped + "'");
        ADD_FAILURE() << "not stopped";
    } catch (const db::DatabaseError &error) {
        EXPECT_TRUE(error.interrupted()) << error.what();
    }
    // The observer is a local object while the connection belongs to the fixture, so the pointer
    // is taken back before stopper goes out of scope.
    connection.SetProgressObserver(nullptr);
    EXPECT_FALSE(std::filesystem::exists(stopped));
    connection.Close();
    // The one row inserted before the stopped VACUUM INTO was committed on its own.
    EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM empty"), 1);
}

// The run stops after the first statement that yields result columns. A text with statements
// after it fails, saying where the run stopped and how many statements it left, and keeps the
// changes made up to there; blanks, comments and empty statements after it are no statements.
TEST_F(CommandTest, FreeSqlWithStatementsLeftAfterTheOneThatYieldsRowsFailsAndKeepsWhatRan)
{
    // The first and third texts contain one of the four words and are executed; the second has
    // none and is opened. Both ways must stop at the same point and give the same message.
    // Statements are counted from 1, and in the second text the comment between DROP TABLE big and
    // SELECT 2 adds nothing to the two left over.
    const struct {
        const char *name;
        const char *text;
        const char *message; // empty when the run succeeds
        const char *check;   // a statement on the file afterwards, and its value
        const char *value;
    } cases[] = {
        {"executed", "INSERT INTO users(name) VALUES ('dan'); SELECT 1; INSERT INTO users(name) VALUES ('eve')",
         "the run stopped after statement 2, which returns rows: 1 statement after it was not run, and the changes "
         "made up to there stay",
         "SELECT group_concat(name) FROM users", "ann,bob,cy,dan"},
        {"opened", "DROP TABLE empty; SELECT name FROM users; DROP TABLE big;\n-- and then\nSELECT 2;",
         "the run stopped after statement 2, which returns rows: 2 statements after it were not run, and the "
         "changes made up to there stay",
         "SELECT group_concat(name) FROM sqlite_schema WHERE name IN ('empty', 'big')", "big"},
        {"returning", "DELETE FROM users WHERE id = 3 RETURNING id; DELETE FROM users",
         "the run stopped after statement 1, which returns rows: 1 statement after it was not run, and the changes "
         "made up to there stay",
         "SELECT group_concat(name) FROM users", "ann,bob"},
        {"nothing after it", "INSERT INTO users(name) VALUES ('dan'); SELECT name FROM users; -- done\n;;", "",
         "SELECT group_concat(name) FROM users", "ann,bob,cy,dan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A file for each case, since the texts drop tables and delete users that the next case
        // expects to find.
        const std::string file = dir.file(std::string(c.name) + ".db");
        test::createDatabase(file, kSchema);
        connection.Open(db::connectionStringFor(file));
        if (*c.message == '\0') {
            // The text contains INSERT, so it is executed: the status shows 0 although its SELECT
            // yields names. The comment and the empty statement after that SELECT do not count as
            // statements left over.
            EXPECT_THAT(statusText(RunFreeSQL(query, c.text)), MatchesRegex("共0 耗时[0-9]+毫秒")) << "executed";
        } else {
            try {
                RunFreeSQL(query, c.text);
                ADD_FAILURE() << "reported success";
            } catch (const db::DatabaseError &error) {
                EXPECT_STREQ(error.what(), c.message);
            }
            EXPECT_FALSE(query.Active());
        }
        EXPECT_FALSE(connection.InTransaction());
        connection.Close();
        // Tells what ran from what did not: in the opened case the list holds big alone, because
        // empty was dropped before the stop and the drop of big came after it.
        EXPECT_EQ(test::queryColumn(file, c.check), std::vector<std::string>{c.value});
    }
}

} // namespace
} // namespace rowsifter::dedup
