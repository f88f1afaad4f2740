/*
 * Runs the duplicate finder on database files built from SQL scripts and compares its count, the
 * rows it lists and the state it leaves behind with expected values. A fixture makes a new file
 * per script and opens one connection on it; the finder fills the fixture's query, and the test
 * then reads the rows from that query. The count and the rows are checked apart, because the first
 * packet of a result holds fifty rows and the rest arrives only with a fetch to the end. The
 * failure tests look at the message, at whether the query is still open and at whether a
 * transaction was left behind. Status texts and tick arithmetic are tested without a database.
 */
#include "dedup/FindDuplicates.h"
#include "dedup/CommandResult.h"
#include "dedup/TickCount.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace rowsifter::dedup {
namespace {

using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAreArray;
using test::TempDir;

TEST(StatusText, HasNoBlanksButTheOneBeforeTheDuration)
{
    // The braces give command, count and milliseconds in that order, so 12 and 35 end up as
    // 重复数据:12 and 耗时35毫秒.
    EXPECT_EQ(statusText({Command::FindDuplicates, 12, 35}), "重复数据:12 耗时35毫秒");
    EXPECT_EQ(statusText({Command::CountRecords, 1000, 0}), "总数据:1000 耗时0毫秒");
    EXPECT_EQ(statusText({Command::PreviewTable, 8, 16}), "总数据:8 耗时16毫秒");
    // A negative duration keeps its sign and is not raised to zero.
    EXPECT_EQ(statusText({Command::RunFreeSQL, 0, -5}), "共0 耗时-5毫秒");
    // A finished deletion shows no count: the 0 passed here appears nowhere in the text.
    EXPECT_EQ(statusText({Command::DeleteDuplicates, 0, 120}), "去重完成 耗时120毫秒");
}

TEST(TickCount, DurationsAreRightAcrossTheWrapOfTheCounter)
{
    EXPECT_EQ(elapsedMs(100, 135), 35);
    // 0xFFFFFFF0 lies 16 ticks before the 32-bit counter wraps and 0x10 lies 16 after it, so 32 ms
    // have passed. Subtracting in a wider type would give a huge negative number instead.
    EXPECT_EQ(elapsedMs(0xFFFFFFF0u, 0x10u), 32);
    // The 32-bit difference has to be read as signed: 3 - 5 is 0xFFFFFFFE unsigned, which is -2.
    EXPECT_EQ(elapsedMs(5, 3), -2);
    // Two readings in a row may fall in the same tick, so zero has to be accepted.
    const std::uint32_t first = GetTickCount();
    EXPECT_GE(elapsedMs(first, GetTickCount()), 0);
}

// Turns the first column of the query's result into texts. The fetch to the end comes first, since
// FetchedCount covers only the rows loaded so far. A NULL becomes "<NULL>", so one that is listed
// by mistake shows up in the failure message.
std::vector<std::string> fetchAllValues(db::TFDQuery &query)
{
    query.FetchAll();
    std::vector<std::string> values;
    for (std::size_t i = 0; i < query.FetchedCount(); ++i) {
        const db::Row &row = query.RowAt(i);
        values.push_back(db::isNull(row.at(0)) ? "<NULL>" : db::toText(row.at(0)));
    }
    return values;
}

// Googletest builds a new fixture for each test, so file, connection and query are not shared
// between tests. Within one test they are: loading a second script reuses the same connection and
// query.
class FinderTest : public ::testing::Test {
protected:
    // A new file for each script, as the connection keeps its file locked.
    void load(const std::string &script)
    {
        path = dir.file("finder" + std::to_string(++files) + ".db");
        test::createDatabase(path, script);
        // Some tests load several scripts, so this also has to move a connection that is already
        // open to the new file.
        connection.Open(db::connectionStringFor(path));
    }

    // For scripts whose table is t and whose searched field is f. Only the status text is
    // returned; the rows stay in the query, where the caller inspects them.
    std::string run(const std::string &script)
    {
        load(script);
        return statusText(FindDuplicates(connection, query, "t", "f"));
    }

    // The order of the members matters. The query is built from the connection and so has to
    // follow it, and destruction runs backwards: query, then connection, then the directory with
    // the files.
    TempDir dir;
    int files = 0;
    std::string path;
    db::TFDConnection connection;
    db::TFDQuery query{connection};
};

TEST_F(FinderTest, ListsEveryRowWhoseValueOccursTwiceOrMore)
{
    struct Case {
        const char *name;
        const char *rows; // VALUES for t(f), or "" for none
        std::vector<std::string> listed;
        // Declared without a type, the column has no affinity, so 1, 1.0, '1' and x'31' are stored
        // as the four different things they are.
        const char *declaration = "f";
    };
    // The last two cases show what affinity does. Untyped, integer 1 equals real 1.0, while the
    // text '1' and the blob x'31' are of other storage classes, so two rows are listed. As TEXT,
    // the integer 1 is turned into '1' on insertion and pairs up with the text beside it.
    const Case cases[] = {
        {"empty table", "", {}},
        {"all distinct", "('a'),('b'),('c')", {}},
        {"one value three times", "('a'),('b'),('a'),('c'),('a')", {"a", "a", "a"}},
        {"NULLs are never listed", "(NULL),(NULL),('x')", {}},
        {"NULLs beside a duplicate", "(NULL),(NULL),('x'),('x')", {"x", "x"}},
        {"letter case differs by default", "('A'),('a')", {}},
        {"letter case under NOCASE", "('A'),('a'),('b')", {"A", "a"}, "f TEXT COLLATE NOCASE"},
        {"integer and real are equal", "(1),(1.0),('1'),(x'31')", {"1", "1"}},
        {"text affinity makes them text", "(1),('1'),(2)", {"1", "1"}, "f TEXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, ") +
                             c.declaration + ");";
        // VALUES needs at least one row in SQL, so the empty table gets no INSERT at all.
        if (*c.rows)
            script += std::string("INSERT INTO t(f) VALUES ") + c.rows + ";";
        const std::string status = run(script);
        // The count must match exactly, but the duration differs from run to run, so it is any
        // number of digits.
        EXPECT_THAT(status, MatchesRegex("重复数据:" + std::to_string(c.listed.size()) + " 耗时[0-9]+毫秒"));
        // The result carries the searched field alone; the table's id is not part of it.
        EXPECT_EQ(query.Result()->columns().size(), 1u);
        EXPECT_EQ(query.Result()->columns().at(0).name, "f");
        // No order was asked of the finder, so the values are compared as a multiset: three times
        // "a" must come three times.
        EXPECT_THAT(fetchAllValues(query), UnorderedElementsAreArray(c.listed));
        EXPECT_FALSE(connection.InTransaction());
    }
}

TEST_F(FinderTest, UnderAMatchModeListsTheRowsWhoseKeysRepeatWithTheirOwnValues)
{
    using db::MatchMode;
    // Eighteen rows chosen so that the modes disagree: letter case, full-width letters and outer
    // blanks matter only to Exact, word order and punctuation also to Normalized. Column g stays
    // NULL throughout and must not affect a search on f.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f, g);"
         "INSERT INTO t(f) VALUES ('Straße'),('STRASSE'),('ＡＢＣ'),('abc '),('朝阳区 北京市'),('北京市，朝阳区'),"
         "(NULL),(NULL),(''),('  '),('-'),(1),('1'),(' 1'),(2),(2.0),(x'00'),(x'00');");
    struct Case {
        MatchMode mode;
        std::vector<std::string> listed; // the values as stored, not the keys
    };
    // Normalized lists 12 of the 18 rows: the two NULLs, the two word orders, '-' and the integer
    // 1 drop out. The integer stays alone because '1' and ' 1' share a text key and numbers are
    // kept apart from texts. Fingerprint lists 15, since the word orders now agree and '-' joins
    // '' and '  ' under one key; the NULLs and the integer 1 are still missing.
    const Case cases[] = {
        {MatchMode::Exact, {"2", "2", "\\x00", "\\x00"}},
        {MatchMode::Normalized,
         {"Straße", "STRASSE", "ＡＢＣ", "abc ", "", "  ", "1", " 1", "2", "2", "\\x00", "\\x00"}},
        {MatchMode::Fingerprint,
         {"Straße", "STRASSE", "ＡＢＣ", "abc ", "朝阳区 北京市", "北京市，朝阳区", "", "  ", "-", "1", " 1", "2", "2",
          "\\x00", "\\x00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(db::matchModeName(c.mode));
        const std::string status = statusText(FindDuplicates(connection, query, "t", {"f"}, c.mode));
        EXPECT_THAT(status, MatchesRegex("重复数据:" + std::to_string(c.listed.size()) + " 耗时[0-9]+毫秒"));
        query.FetchAll();
        std::vector<std::string> values;
        for (std::size_t i = 0; i < query.FetchedCount(); ++i) {
            const db::Value &value = query.RowAt(i).at(0);
            // Blobs are written as \x and hex digits, so the single byte 00 reads \x00 and can be
            // compared with the expected list as text.
            values.push_back(std::holds_alternative<db::Blob>(value) ? "\\x" + db::hexDigits(std::get<db::Blob>(value))
                                                                     : db::toText(value));
        }
        EXPECT_THAT(values, UnorderedElementsAreArray(c.listed));
    }

    // Several fields: each text by its key, and a NULL in any of them is never listed.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t(f, g) VALUES ('A',NULL),('a',NULL),"
         "('A','x'),(' a','X '),('a','y');");
    // Only ('A','x') and (' a','X ') agree in both keys. The row ('a','y') has the same key in f
    // but stands alone in g.
    EXPECT_THAT(statusText(FindDuplicates(connection, query, "t", {"f", "g"}, MatchMode::Normalized)),
                MatchesRegex("重复数据:2 耗时[0-9]+毫秒"));
    query.FetchAll();
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < query.FetchedCount(); ++i)
        rows.push_back(db::toText(query.RowAt(i).at(0)) + "|" + db::toText(query.RowAt(i).at(1)));
    EXPECT_THAT(rows, UnorderedElementsAreArray({"A|x", " a|X "}));
}

TEST_F(FinderTest, CountsAllRowsWhileTheFirstPacketHoldsFifty)
{
    // Sixty equal rows exceed the first packet by ten, and the single row has to stay out of the
    // count.
    const std::string status = run("CREATE TABLE t(id INTEGER PRIMARY KEY, f);"
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
                                   "INSERT INTO t(f) SELECT 'same' FROM n;"
                                   "INSERT INTO t(f) VALUES ('single');");
    EXPECT_THAT(status, MatchesRegex("重复数据:60 耗时[0-9]+毫秒"));
    // This has to be checked before anything fetches further, as a fetch to the end would raise
    // the number to 60.
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);
    EXPECT_EQ(query.RecordCount(), 60);
}

// Every row of the query's result as its values joined by "|", NULL as "<NULL>".
std::vector<std::string> fetchAllRows(db::TFDQuery &query)
{
    query.FetchAll();
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < query.FetchedCount(); ++i) {
        const db::Row &row = query.RowAt(i);
        std::string text;
        // The separator goes before every value but the first, so ('a', 1) becomes a|1. This i
        // counts columns and hides the row index, which is not needed once row is bound.
        for (std::size_t i = 0; i < row.size(); ++i)
            text += (i ? "|" : "") + (db::isNull(row.at(i)) ? std::string("<NULL>") : db::toText(row.at(i)));
        rows.push_back(text);
    }
    return rows;
}

TEST_F(FinderTest, OverSeveralFieldsListsOnlyRowsEqualInAllOfThem)
{
    struct Case {
        const char *name;
        const char *rows; // VALUES for t(f, g)
        std::vector<std::string> listed;
        const char *declaration = "f, g";
    };
    // In the third case the first and last rows are equal in both fields. The second shares only
    // 'a' with them and the third only 1, so two of the four rows are listed. In the last case
    // NOCASE on f joins 'a' and 'A', while g still tells 'x' from 'X'.
    const Case cases[] = {
        {"equal in the first field only", "('a',1),('a',2)", {}},
        {"equal in the second field only", "('a',1),('b',1)", {}},
        {"equal in both beside rows equal in one", "('a',1),('a',2),('b',1),('a',1)", {"a|1", "a|1"}},
        {"a NULL in either field is never listed", "('a',NULL),('a',NULL),(NULL,1),(NULL,1),(NULL,NULL),(NULL,NULL)",
         {}},
        {"integer and real are equal, text is not", "('a',1),('a',1.0),('a','1')", {"a|1", "a|1"}},
        {"each field keeps its collation", "('a','x'),('A','x'),('a','X')", {"a|x", "A|x"}, "f COLLATE NOCASE, g"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, ") + c.declaration + "); INSERT INTO t(f, g) VALUES " +
             c.rows + ";");
        const CommandResult result = FindDuplicates(connection, query, "t", std::vector<std::string>{"f", "g"});
        EXPECT_EQ(result.count, static_cast<std::int64_t>(c.listed.size()));
        // Stops the test here if the number of columns is wrong, because the next line reads the
        // second one.
        ASSERT_EQ(query.Result()->columns().size(), 2u);
        EXPECT_EQ(query.Result()->columns().at(1).name, "g");
        EXPECT_THAT(fetchAllRows(query), UnorderedElementsAreArray(c.listed));
        EXPECT_FALSE(connection.InTransaction());
    }
}

TEST_F(FinderTest, OverSeveralFieldsTheCountBeyondTheFirstPacketIsTheRowsListed)
{
    // Thirty values of f, each in two rows that share g (once in capitals, equal under the
    // collation) and in one row that does not; then groups with a NULL, which no count includes.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT COLLATE NOCASE, g);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
         "INSERT INTO t(f, g) SELECT 'k' || i, 1 FROM n UNION ALL SELECT 'K' || i, 1 FROM n "
         "UNION ALL SELECT 'k' || i, 2 FROM n;"
         "INSERT INTO t(f, g) VALUES ('x', NULL), ('x', NULL), (NULL, 1), (NULL, 1);");
    const CommandResult result = FindDuplicates(connection, query, "t", std::vector<std::string>{"f", "g"});
    // Thirty values times two rows with g = 1 make 60. Grouping by f alone would give 92: the
    // thirty rows with g = 2 and both 'x' rows would come in as well.
    EXPECT_EQ(result.count, 60);
    EXPECT_EQ(query.Result()->fetchedCount(), 50u) << "the count did not come from the rows fetched";
    const std::vector<std::string> listed = fetchAllRows(query);
    // Once everything is fetched, the announced count and the number of rows must agree; until
    // then they may differ, as above with 60 and 50.
    EXPECT_EQ(static_cast<std::int64_t>(listed.size()), query.RecordCount());
    // That all sixty rows end in |1 shows that no row with g = 2 took the place of a right one.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string &row) { return row.ends_with("|1"); }),
              60);
}

TEST_F(FinderTest, ByGroupTheRowsOfAGroupStandTogetherOrderedByTheKeepByColumn)
{
    using db::MatchMode;
    // Stored so that groups interleave, and with ts in another order than id within them.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT COLLATE NOCASE, ts TEXT);"
         "INSERT INTO t(f, ts) VALUES ('B','03'),('a ','02'),('b','01'),('A','05'),('a','04'),('Ａ','06'),('c','07'),"
         "('C!','00'),(NULL,'08'),(NULL,'09');");
    struct Case {
        MatchMode mode;
        std::vector<std::string> listed; // in this order
    };
    // Within a group, ts decides: 'a ' (02), 'a' (04), 'A' (05), 'Ａ' (06). Exact keeps 'a ' and
    // 'Ａ' out of that group, leaving 'a' and 'A'. The groups themselves do not follow ts: 'C!' has
    // the smallest value, 00, and still comes last under Fingerprint, where it joins 'c'.
    const Case cases[] = {
        {MatchMode::Exact, {"a", "A", "b", "B"}}, // under the column's collation
        {MatchMode::Normalized, {"a ", "a", "A", "Ａ", "b", "B"}},
        {MatchMode::Fingerprint, {"a ", "a", "A", "Ａ", "b", "B", "C!", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(db::matchModeName(c.mode));
        // Keep::Largest does not turn the order round: within a group ts still rises, 04 before
        // 05.
        const DuplicateRule rule{{"f"}, "ts", DuplicateRule::Keep::Largest, c.mode};
        const CommandResult result = FindDuplicates(connection, query, "t", rule, FinderOrder::ByGroup);
        EXPECT_EQ(result.count, static_cast<std::int64_t>(c.listed.size()));
        EXPECT_EQ(query.RecordCount(), result.count);
        EXPECT_EQ(query.Result()->columns().size(), 1u) << "the fields alone";
        EXPECT_TRUE(query.FieldWritable(0)) << "a result of the table";
        EXPECT_THAT(fetchAllValues(query), ElementsAreArray(c.listed));

        // The engine's order lists the same rows; the keep-by column plays no part in it.
        DuplicateRule unordered = rule;
        unordered.keepBy = "nope";
        EXPECT_EQ(FindDuplicates(connection, query, "t", unordered).count, result.count);
        EXPECT_THAT(fetchAllValues(query), UnorderedElementsAreArray(c.listed));
    }

    // Over two fields, a group at a time, then by the default keep-by, id.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f, g);"
         "INSERT INTO t VALUES (5,'x',2),(1,'y',1),(3,'x',1),(4,'x',2),(2,'x',1),(6,'y',1),(7,'x',3);");
    const DuplicateRule byTwo{{"f", "g"}};
    // x|1 comes from ids 2 and 3, x|2 from 4 and 5, y|1 from 1 and 6. Id 7 is the only x|3 and is
    // left out.
    const std::vector<std::string> grouped = {"x|1", "x|1", "x|2", "x|2", "y|1", "y|1"};
    FindDuplicates(connection, query, "t", byTwo, FinderOrder::ByGroup);
    EXPECT_THAT(fetchAllRows(query), ElementsAreArray(grouped));
    // The window's form, whose rows a worker hands back.
    FoundRows found = FindDuplicateRows(connection, "t", byTwo, FinderOrder::ByGroup);
    EXPECT_EQ(found.result.count, 6);
    // The count is read before this move and the rows afterwards through the query, since
    // found.rows has been given away by then.
    query.InstallResult(std::move(found.rows));
    EXPECT_THAT(fetchAllRows(query), ElementsAreArray(grouped));

    // A keep-by that names no column fails before the table is read, in the table's name.
    query.SQL().Text("SELECT f FROM t");
    // Opens an unrelated result first, so that the check after the failure can tell a query that
    // was closed from one that was never open.
    query.Open();
    try {
        FindDuplicates(connection, query, "t", DuplicateRule{{"f"}, "nope"}, FinderOrder::ByGroup);
        // ADD_FAILURE lets the test go on to the checks after the catch block; FAIL would return
        // from the function here.
        ADD_FAILURE() << "no failure";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "no such column: t.nope");
    }
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(connection.InTransaction());
}

TEST_F(FinderTest, EitherChoiceOfNullsListsTheSameRowsAndNoneWithANull)
{
    using Nulls = DuplicateRule::Nulls;
    struct Case {
        const char *name;
        const char *rows; // VALUES for t(f, g)
        DuplicateRule rule;
        std::vector<std::string> listed;
    };
    // In the last case '' and '  ' share the empty key under Normalized. A NULL must not slip into
    // that group, even when NULLs count as equal to each other.
    const Case cases[] = {
        {"one field", "(NULL,1),(NULL,1),('x',1),('x',2)", {{"f"}}, {"x", "x"}},
        {"a NULL in either of two fields", "('a',NULL),('a',NULL),(NULL,1),(NULL,1),('a',1),('a',1)", {{"f", "g"}},
         {"a|1", "a|1"}},
        {"NULL beside empty keys", "(NULL,1),(NULL,1),('',1),('  ',1)", {{"f"}, "id", DuplicateRule::Keep::Largest,
                                                                          db::MatchMode::Normalized},
         {"", "  "}},
    };
    for (const Case &c : cases) {
        for (const Nulls nulls : {Nulls::Equal, Nulls::Distinct}) {
            SCOPED_TRACE(std::string(c.name) + (nulls == Nulls::Equal ? ", NULLs equal" : ", NULLs distinct"));
            load(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t(f, g) VALUES ") + c.rows +
                 ";");
            DuplicateRule rule = c.rule;
            rule.nulls = nulls;
            // Both orders run on the same loaded file, so with the two choices of nulls each case
            // is searched four times and must list the same rows each time.
            for (const FinderOrder order : {FinderOrder::Engine, FinderOrder::ByGroup}) {
                EXPECT_EQ(FindDuplicates(connection, query, "t", rule, order).count,
                          static_cast<std::int64_t>(c.listed.size()));
                EXPECT_THAT(fetchAllRows(query), UnorderedElementsAreArray(c.listed));
            }
        }
    }
}

TEST_F(FinderTest, NamesWithQuotesBlanksAndKeywordsAreQuoted)
{
    // In SQL a quote inside a quoted name is doubled, so this table is called my "odd" [table].
    // One column has a keyword for its name and another contains a line break.
    load("CREATE TABLE \"my \"\"odd\"\" [table]\"(\"select\" TEXT, \"编号\" INT, \"two\nlines\" INT);"
         "INSERT INTO \"my \"\"odd\"\" [table]\" VALUES ('x', 1, 3), ('x', 1, 3), ('y', 2, 4);");
    // Only the first element names its type; the bare braces after it are converted to that same
    // pair of a C string and a vector.
    for (const auto &[field, listed] : {std::pair{"select", std::vector<std::string>{"x", "x"}},
                                        {"编号", {"1", "1"}}, {"two\nlines", {"3", "3"}}}) {
        // The names go in as they are, with neither outer quotes nor doubled ones; putting them
        // into SQL is left to the finder.
        FindDuplicates(connection, query, "my \"odd\" [table]", field);
        EXPECT_THAT(fetchAllValues(query), ElementsAreArray(listed)) << field;
    }
}

TEST_F(FinderTest, AFailureIsRolledBackAndHandedBackWithTheEnginesMessage)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'), ('a');");
    for (const std::string field : {"", "nope"}) {
        // Opened anew on each pass, because the failure of the pass before has closed the query.
        query.SQL().Text("SELECT f FROM t");
        query.Open();
        try {
            FindDuplicates(connection, query, "t", field);
            FAIL() << "no failure for field [" << field << "]";
        } catch (const db::DatabaseError &error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith("no such column:"));
            // The message has to name the column behind a dot, such as .nope; what stands before
            // the dot is not checked here.
            EXPECT_THAT(error.what(), ::testing::EndsWith("." + field));
        }
        EXPECT_FALSE(query.Active());
        EXPECT_FALSE(connection.InTransaction());
    }
    // Dropped through the finder's own connection, so the next search meets a schema in which t no
    // longer exists.
    connection.ExecSQLScalar("DROP TABLE t");
    EXPECT_THROW(FindDuplicates(connection, query, "t", "f"), db::DatabaseError) << "a dropped table";
    EXPECT_FALSE(connection.InTransaction());
}

TEST_F(FinderTest, ALockedDatabaseIsAFailureNotAnEmptyResult)
{
    // The load helper is not used here, since it would open the connection before the lock is
    // held.
    path = dir.file("locked.db");
    test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'), ('a');");
    test::LockHolder holder(path, /*exclusive=*/true);
    // The insert must succeed, or the holder would not have the file to itself and the rest of the
    // test would prove nothing.
    ASSERT_EQ(holder.exec("INSERT INTO t(f) VALUES ('b')"), SQLITE_OK);
    // The connection gets its string but is not opened here, so the locked file is first met
    // inside FindDuplicates and the error has to come from there.
    connection.SetConnectionString(db::connectionStringFor(path));
    try {
        FindDuplicates(connection, query, "t", "f");
        FAIL() << "the lock went unnoticed";
    } catch (const db::DatabaseError &error) {
        EXPECT_STREQ(error.what(), "database is locked");
    }
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(connection.InTransaction());
}

TEST_F(FinderTest, AFailureToBeginTheTransactionLeavesTheQueryUntouched)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'), ('a');");
    query.SQL().Text("SELECT id FROM t");
    query.Open();
    // With a transaction already running, the finder cannot begin its own. It has to try that
    // before it touches the query, or the result opened above would be lost.
    connection.StartTransaction();
    EXPECT_THROW(FindDuplicates(connection, query, "t", "f"), db::DatabaseError);
    // Unlike the other failures, which close the query, this one leaves both its result and its
    // SQL text as they were.
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.SQL().Text(), "SELECT id FROM t");
}

TEST(ChinookFinder, FindsTheRowsOfTrackThatShareAComposer)
{
    TempDir dir;
    const std::string path = test::copyChinook(dir.path());
    // The expected number comes from a separate tally in this map, not from SQL grouping. Rows
    // without a composer are skipped, as the finder never lists a NULL.
    std::map<std::string, int> occurrences;
    for (const test::TextRow &row : test::queryRows(path, "SELECT Composer FROM Track")) {
        if (row.at(0))
            ++occurrences[*row.at(0)];
    }
    long long expected = 0;
    // Adds rows, not groups: a composer found three times adds 3, and one found once adds nothing.
    for (const auto &[composer, times] : occurrences)
        expected += times >= 2 ? times : 0;

    db::TFDConnection connection;
    db::TFDQuery query(connection);
    connection.Open(db::connectionStringFor(path));
    const std::string status = statusText(FindDuplicates(connection, query, "Track", "Composer"));
    EXPECT_THAT(status, MatchesRegex("重复数据:" + std::to_string(expected) + " 耗时[0-9]+毫秒"));
    // Pins the tally itself to a fixed number, so that a changed sample table or a mistake in the
    // counting above is noticed.
    EXPECT_EQ(expected, 1960);
    query.FetchAll();
    EXPECT_EQ(static_cast<long long>(query.Result()->fetchedCount()), expected);
}

} // namespace
} // namespace rowsifter::dedup
