/*
 * Tests that de-duplicating a table deletes the rows its rule says, and that the dry run foretells
 * the same outcome without changing the file. Many tests share one path: the fixture writes a
 * script to a new database file, PlanDeleteDuplicates lists what would go, DeleteDuplicates
 * removes it, and the file is read back once the connection is closed. Several then load the
 * script again and run the SQL of deleteDuplicatesStatement, which holds the command and the
 * general statement to one expected result. Tests of refusals compare the bytes of the file before
 * and after. Tests outside the fixture cover interrupts, large tables and the Chinook sample
 * database.
 */
#include "dedup/DeleteDuplicates.h"
#include "dedup/DeletionPlan.h"
#include "dedup/GroupMaximumSql.h"

#include "db/catalogue/Catalogue.h"
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/history/HistoryFile.h"
#include "db/history/Undo.h"

#include "support/Snapshot.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace rowsifter::dedup {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using test::TempDir;

// The rows of t as "id|f", in row order, NULL as "NULL".
std::vector<std::string> rowsOf(const std::string &path, const std::string &sql = "SELECT id, f FROM t")
{
    std::vector<std::string> rows;
    for (const test::TextRow &row : test::queryRows(path, sql)) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i)
            text += (i ? "|" : "") + row[i].value_or("NULL");
        rows.push_back(text);
    }
    return rows;
}

// The ids in `before` that are not in `after`, each as often as it went.
std::vector<std::string> removedIds(std::vector<std::string> before, const std::vector<std::string> &after)
{
    // This is a difference of multisets: each id in `after` cancels one equal entry in `before`.
    // With before {2, 1, 2} and after {2, 2} the result is {1}, where a plain set difference would
    // also be right, but with before {2, 2} and after {2} it must be {2}, not empty. An id that
    // was not there before is reported as a failure and skipped.
    for (const std::string &id : after) {
        const auto kept = std::find(before.begin(), before.end(), id);
        if (kept == before.end()) {
            ADD_FAILURE() << "id " << id << " appeared";
            continue;
        }
        before.erase(kept);
    }
    return before;
}

class DeleteDuplicatesTest : public ::testing::Test {
protected:
    // A new file for each script, as the connection keeps its file locked.
    void load(const std::string &script)
    {
        // The counter goes up before the name is made, so the first file is dedup1.db and no two
        // loads in a test share a path. The script has to run before Open, since the connection
        // would keep the helper out of the file.
        path = dir.file("dedup" + std::to_string(++files) + ".db");
        test::createDatabase(path, script);
        connection.Open(db::connectionStringFor(path));
    }

    // Runs the delete, expecting it to fail: the engine's message, nothing changed on disk.
    std::string expectFailure(const std::string &table, const std::string &field)
    {
        // On return the connection is closed, while expectPlanFailure opens it again. A test that
        // checks both therefore calls the dry run first and can go straight on to the delete.
        const std::string before = test::fileBytes(path);
        std::string message;
        try {
            DeleteDuplicates(connection, query, table, field);
            ADD_FAILURE() << "reported success";
        } catch (const db::DatabaseError &error) {
            // Just DatabaseError is caught, so any other exception ends the test. When nothing is
            // thrown the message stays empty, and the caller's comparison fails along with the
            // failure added above.
            message = error.what();
        }
        EXPECT_FALSE(connection.InTransaction());
        EXPECT_FALSE(query.Active());
        connection.Close(); // lets go of the file's lock, so the bytes are final
        EXPECT_EQ(test::fileBytes(path), before) << "the file changed";
        return message;
    }

    // Success is reported as the text "no failure" instead of a test failure of its own. The
    // caller compares the result with an exact message, so an unexpected success still shows
    // there.
    std::string expectPlanFailureWith(const DuplicateRule &rule)
    {
        try {
            PlanDeleteDuplicates(connection, "t", rule, std::nullopt);
        } catch (const db::DatabaseError &error) {
            return error.what();
        }
        return "no failure";
    }

    // Runs the dry run, expecting it to fail: the engine's message, nothing changed on disk.
    std::string expectPlanFailure(const std::string &table, const std::string &field)
    {
        // The connection is closed around both readings of the file, so they compare what is
        // really on disk and not what a connection still holds in its cache.
        connection.Close();
        const std::string before = test::fileBytes(path);
        connection.Open(db::connectionStringFor(path));
        std::string message;
        try {
            PlanDeleteDuplicates(connection, table, field, std::nullopt);
            ADD_FAILURE() << "the dry run reported success";
        } catch (const db::DatabaseError &error) {
            message = error.what();
        }
        EXPECT_FALSE(connection.InTransaction());
        connection.Close();
        EXPECT_EQ(test::fileBytes(path), before) << "the dry run changed the file";
        connection.Open(db::connectionStringFor(path));
        return message;
    }

    // Members are destroyed in the reverse of this order: the query goes before the connection it
    // was built on, and both go before the directory that holds their files. Keep `dir` first and
    // `query` after `connection` when adding members.
    TempDir dir;
    int files = 0;
    std::string path;
    db::TFDConnection connection;
    db::TFDQuery query{connection};
};

// Every case goes through three runs on the same data: the dry run, the command, and the general
// statement on a fresh copy. The dry run is checked against what the command really removed, not
// against a list written by hand, so a case needs to state nothing but the rows that stay.
TEST_F(DeleteDuplicatesTest, KeepsTheLargestIdOfEachGroupAndEveryRowWithoutId)
{
    struct Case {
        const char *name;
        const char *rows; // VALUES for t(id, f), in row order
        std::vector<std::string> kept;
        // Without a declared type the columns have no affinity, so SQLite keeps 1, 1.0, '1' and
        // x'31' in the form in which they were inserted. Cases about collation, affinity or a
        // primary key give a declaration of their own.
        const char *declaration = "id, f";
    };
    // In the usual case group a holds ids 1, 3 and 4 and keeps 4, while group b holds just 2,
    // which leaves "2|b" and "4|a". Ids are compared by SQLite's order of types, in which numbers
    // come before text: of 10 and '9' the text wins, although 9 is the smaller number. A NULL id
    // never takes part in the comparison, so its row stays.
    const Case cases[] = {
        {"the usual case", "(1,'a'),(2,'b'),(3,'a'),(4,'a')", {"2|b", "4|a"}},
        {"NULL field values form one group", "(1,NULL),(2,NULL),(3,'x')", {"2|NULL", "3|x"}},
        {"an all-NULL group keeps its rows and stops no other group", "(NULL,'a'),(NULL,'a'),(5,'b'),(6,'b')",
         {"NULL|a", "NULL|a", "6|b"}},
        {"a row without id stays beside the largest id", "(NULL,'a'),(7,'a')", {"NULL|a", "7|a"}},
        {"a row without id stays while its group is thinned", "(1,'a'),(NULL,'a'),(2,'a')", {"NULL|a", "2|a"}},
        {"an id that is another group's largest does not save a row", "(3,'a'),(5,'a'),(3,'b')", {"5|a", "3|b"}},
        {"rows that tie at the largest id all stay", "(2,'a'),(1,'a'),(2,'a')", {"2|a", "2|a"}},
        {"no duplicates", "(1,'a'),(2,'b')", {"1|a", "2|b"}},
        {"empty table", "", {}},
        {"letter case differs by default", "(1,'a'),(2,'A')", {"1|a", "2|A"}},
        {"letter case is one group under NOCASE", "(1,'a'),(2,'A'),(3,'b')", {"2|A", "3|b"},
         "id, f TEXT COLLATE NOCASE"},
        {"integer and real are one value, text and blob are others", "(1,1),(2,1.0),(3,'1'),(4,x'31')",
         {"2|1.0", "3|1", "4|1"}},
        {"text affinity makes them one value", "(1,1),(2,'1'),(3,2)", {"2|1", "3|2"}, "id, f TEXT"},
        {"a text id is larger than any number", "(10,'a'),('9','a'),(11,'b')", {"9|a", "11|b"}},
        {"a real id is compared as a number", "(2,'a'),(2.5,'a'),(3,'b')", {"2.5|a", "3|b"}},
        {"the extremes of integer ids", "(-9223372036854775808,'a'),(9223372036854775807,'a'),(-1,'a')",
         {"9223372036854775807|a"}},
        {"the first row of a group holds its largest id", "(9,'a'),(1,'a'),(5,'a'),(2,'b')", {"9|a", "2|b"}},
        {"id as the integer primary key", "(1,'a'),(2,'b'),(3,'a')", {"2|b", "3|a"},
         "id INTEGER PRIMARY KEY AUTOINCREMENT, f"},
        {"groups with nothing to delete between groups with several", "(1,'a'),(2,'b'),(3,'b'),(4,'b'),(5,'c'),(6,'d'),(7,'d')",
         {"1|a", "4|b", "5|c", "7|d"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = std::string("CREATE TABLE t(") + c.declaration + ");";
        // The empty-table case has no rows, and an INSERT with nothing after VALUES would be a
        // syntax error, so the statement is left out.
        if (*c.rows)
            script += std::string("INSERT INTO t(id, f) VALUES ") + c.rows + ";";
        load(script);
        // The ids and the bytes are read by path, outside this connection, which would otherwise
        // still hold the file locked.
        connection.Close();
        const std::vector<std::string> idsBefore = test::queryColumn(path, "SELECT id FROM t");
        const std::string before = test::fileBytes(path);

        // The dry run names exactly the ids that the delete then removes, and changes nothing.
        connection.Open(db::connectionStringFor(path));
        const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", "f", std::nullopt);
        EXPECT_FALSE(connection.InTransaction());
        connection.Close();
        EXPECT_EQ(test::fileBytes(path), before) << "the dry run changed the file";
        std::vector<std::string> planned;
        for (const PlannedGroup &group : plan.listed) {
            // A group appears in the listing because it loses rows. A group with a single row, or
            // with nothing but ties or NULL ids, must not be listed.
            EXPECT_FALSE(group.deletedIds.empty()) << "a listed group without ids to delete";
            for (const db::Value &id : group.deletedIds)
                planned.push_back(db::toText(id));
        }
        // No limit was passed, so the listing is complete and the totals must agree with it. For
        // the usual case that means two planned ids, 1 and 3, in one group.
        EXPECT_EQ(plan.rows, static_cast<std::int64_t>(planned.size()));
        EXPECT_EQ(plan.groups, static_cast<std::int64_t>(plan.listed.size()));

        connection.Open(db::connectionStringFor(path));
        // MatchesRegex has to match the whole text, so the pattern fixes everything but the number
        // of milliseconds, which differs from run to run.
        EXPECT_THAT(statusText(DeleteDuplicates(connection, query, "t", "f")), MatchesRegex("去重完成 耗时[0-9]+毫秒"));
        EXPECT_FALSE(connection.InTransaction());
        connection.Close();
        EXPECT_THAT(rowsOf(path), ElementsAreArray(c.kept));
        // The planned ids are compared without regard to order, because the plan lists them by
        // group while removedIds keeps them in row order. Repeats still count: two deleted rows
        // with an equal id must be planned twice.
        EXPECT_THAT(planned, UnorderedElementsAreArray(removedIds(idsBefore, test::queryColumn(path, "SELECT id FROM t"))));

        // The general statement, which the command leaves aside for integer ids, keeps the same.
        load(script);
        connection.ExecSQL(deleteDuplicatesStatement("t", DuplicateRule::byField("f"), rowKeyOf(connection, "t")));
        connection.Close();
        EXPECT_THAT(rowsOf(path), ElementsAreArray(c.kept)) << "general statement";
    }
}

// A rule that gives just its fields keeps the row with the largest id, as the first two cases rely
// on. The others name the column to keep by, the direction, or both.
TEST_F(DeleteDuplicatesTest, SeveralFieldsAndAChoiceOfWhichRowStays)
{
    using Keep = DuplicateRule::Keep;
    struct Case {
        const char *name;
        const char *script; // table t with a column id
        DuplicateRule rule;
        std::vector<std::string> kept; // ids, in row order
    };
    // Timestamps stored as text compare character by character: '2024-01-10T09:00' is above
    // '2024-01-02T10:00' and '2023-12-31', so row 2 stays and rows 1 and 3 go. In the case with
    // ties the smallest value of group a is 'w', which rows 2 and 3 share. Both stay, row 4 with
    // 'x' goes, and row 1 stays because its NULL takes no part.
    const Case cases[] = {
        {"two fields, NULLs grouping together in each",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t VALUES (1,'a',1),(2,'a',1),(3,'a',2),"
         "(4,NULL,1),(5,NULL,1),(6,'a',NULL),(7,'a',NULL),(8,NULL,NULL),(9,NULL,NULL);",
         {{"f", "g"}}, {"2", "3", "5", "7", "9"}},
        {"each field with its own collation",
         "CREATE TABLE t(id, f COLLATE NOCASE, g); INSERT INTO t VALUES (1,'a','x'),(2,'A','x'),(3,'a','X');",
         {{"f", "g"}}, {"2", "3"}},
        {"the smallest id stays", "CREATE TABLE t(id, f); INSERT INTO t VALUES (3,'a'),(1,'a'),(2,'b'),(5,'a');",
         {{"f"}, "id", Keep::Smallest}, {"1", "2"}},
        {"the newest text timestamp stays",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, ts TEXT); INSERT INTO t VALUES (1,'a','2024-01-02T10:00'),"
         "(2,'a','2024-01-10T09:00'),(3,'a','2023-12-31'),(4,'b','2020-01-01');",
         {{"f"}, "ts"}, {"2", "4"}},
        {"the first imported stays, a NULL never goes and ties stay",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, ts); INSERT INTO t VALUES (1,'a',NULL),(2,'a','w'),"
         "(3,'a','w'),(4,'a','x'),(5,'b',NULL),(6,'b',NULL);",
         {{"f"}, "ts", Keep::Smallest}, {"1", "2", "3", "5", "6"}},
        {"integer keep-by values through the fast path",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, g, version INTEGER); INSERT INTO t VALUES (1,'a',1,7),"
         "(2,'a',1,9),(3,'a',1,9),(4,'a',2,1),(5,'a',2,2);",
         {{"f", "g"}, "version", Keep::Smallest}, {"1", "4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.script);
        const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", c.rule, std::nullopt);
        DeleteDuplicates(connection, query, "t", c.rule);
        connection.Close();
        const std::vector<std::string> kept = test::queryColumn(path, "SELECT id FROM t");
        EXPECT_THAT(kept, ElementsAreArray(c.kept));
        // The delete has already run on the earlier file, so the number of rows it started with
        // comes from a fresh copy. In the first case that is 9 rows before and 5 kept, and the
        // plan must have said 4.
        load(c.script);
        connection.Close();
        const std::size_t before = test::queryColumn(path, "SELECT id FROM t").size();
        EXPECT_EQ(plan.rows, static_cast<std::int64_t>(before - kept.size())) << "the dry run counts what goes";

        load(c.script);
        connection.ExecSQL(deleteDuplicatesStatement("t", c.rule, rowKeyOf(connection, "t")));
        connection.Close();
        EXPECT_THAT(test::queryColumn(path, "SELECT id FROM t"), ElementsAreArray(c.kept)) << "general statement";
    }

    const std::string script = "CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t VALUES (1,'a',1),(2,'a',1);";
    // Both rules name the existing column f as well, so the message can come from nothing but the
    // other name. A missing column to keep by is refused in the same words as a missing column to
    // group by.
    for (const auto &[rule, message] : {std::pair{DuplicateRule{{"f", "nope"}}, "no such column: t.nope"},
                                        std::pair{DuplicateRule{{"f"}, "gone"}, "no such column: t.gone"}}) {
        load(script);
        EXPECT_EQ(expectPlanFailureWith(rule), message);
        query.Close();
        const std::string before = test::fileBytes(path);
        EXPECT_THROW(DeleteDuplicates(connection, query, "t", rule), db::DatabaseError);
        connection.Close();
        EXPECT_EQ(test::fileBytes(path), before);
    }
}

// The match mode changes which rows fall into one group and nothing else about the rule. Each case
// therefore runs its script once per mode and expects the groups to grow, or stay as they are,
// from exact to fingerprint.
TEST_F(DeleteDuplicatesTest, NearDuplicatesGroupByTheKeyOfEachMode)
{
    using db::MatchMode;
    struct Case {
        const char *name;
        const char *script;                // table t with a column id, the ids in row order
        std::vector<std::string> kept[3];  // ids kept: exact, normalized, fingerprint
        std::vector<std::string> fields = {"f"};
    };
    // For the accents, the normalized key joins the composed and the decomposed form, so row 2
    // stands for rows 1 and 2 and the plain 'cafe' of row 3 is apart. The fingerprint drops the
    // accent, so just row 3 stays. A number never joins a text: 1 and 1.0 form one group and keep
    // row 4, while '1' and ' 1 ' form another under the keys and keep row 3.
    const Case cases[] = {
        {"letter case, with full folding", "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,'Straße'),(2,'STRASSE'),(3,'strasse');",
         {{"1", "2", "3"}, {"3"}, {"3"}}},
        {"full-width forms", "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,'ＡＢＣ１２３'),(2,'abc123');",
         {{"1", "2"}, {"2"}, {"2"}}},
        {"the ideographic space", "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,'北京市　朝阳区'),(2,'北京市 朝阳区');",
         {{"1", "2"}, {"2"}, {"2"}}},
        {"blanks at the ends and inside", "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,' a  b '),(2,'a b'),(3,'a'||char(9)||'b');",
         {{"1", "2", "3"}, {"3"}, {"3"}}},
        {"a composed and a decomposed accent",
         "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,'café'),(2,'cafe'||char(769)),(3,'cafe');",
         {{"1", "2", "3"}, {"2", "3"}, {"3"}}},
        {"punctuation in both widths", "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,'北京市，朝阳区'),(2,'北京市,朝阳区');",
         {{"1", "2"}, {"2"}, {"2"}}},
        {"the order of words", "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,'朝阳区 北京市'),(2,'北京市，朝阳区');",
         {{"1", "2"}, {"1", "2"}, {"2"}}},
        {"integers beside numeric-looking texts",
         "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,1),(2,'1'),(3,' 1 '),(4,1.0),(5,x'31');",
         {{"2", "3", "4", "5"}, {"3", "4", "5"}, {"3", "4", "5"}}},
        {"text affinity turns numbers into texts with keys",
         "CREATE TABLE t(id, f TEXT); INSERT INTO t VALUES (1,1),(2,' 1');", {{"1", "2"}, {"2"}, {"2"}}},
        {"NULLs group together, apart from empty keys",
         "CREATE TABLE t(id, f); INSERT INTO t VALUES (1,NULL),(2,NULL),(3,''),(4,'  '),(5,'-'),(6,'，');",
         {{"2", "3", "4", "5", "6"}, {"2", "4", "5", "6"}, {"2", "6"}}},
        {"a NOCASE column gains nothing over the keys",
         "CREATE TABLE t(id, f COLLATE NOCASE); INSERT INTO t VALUES (1,'Ａ'),(2,'a'),(3,'A');",
         {{"1", "3"}, {"3"}, {"3"}}},
        {"each text field by its key, the smallest id kept",
         "CREATE TABLE t(id, f, g); INSERT INTO t VALUES (3,'A',' x'),(2,'a','X'),(1,'a','y'),(4,'a',NULL),(5,'A',NULL);",
         {{"3", "2", "1", "4", "5"}, {"2", "1", "4"}, {"2", "1", "4"}}, {"f", "g"}},
    };
    // The order has to be that of the `kept` lists in the cases, because the same index m picks
    // the mode and its expected ids.
    const MatchMode modes[] = {MatchMode::Exact, MatchMode::Normalized, MatchMode::Fingerprint};
    for (const Case &c : cases) {
        for (std::size_t m = 0; m < std::size(modes); ++m) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(db::matchModeName(modes[m])));
            DuplicateRule rule{c.fields, "id", DuplicateRule::Keep::Largest, modes[m]};
            // The one case with two fields expects the smallest id to stay. Its rows 3 and 2 share
            // the keys a and x, so 2 stays; rows 4 and 5 share a and NULL, so 4 stays.
            if (c.fields.size() > 1)
                rule.keep = DuplicateRule::Keep::Smallest;
            load(c.script);
            connection.Close();
            const std::vector<std::string> idsBefore = test::queryColumn(path, "SELECT id FROM t");
            const std::string before = test::fileBytes(path);

            connection.Open(db::connectionStringFor(path));
            // The plan is made with the same mode as the delete. If it grouped by the raw values
            // instead, it would list nothing for 'Straße', 'STRASSE' and 'strasse', where the
            // normalized delete removes rows 1 and 2.
            const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", rule, std::nullopt);
            connection.Close();
            EXPECT_EQ(test::fileBytes(path), before) << "the dry run changed the file";
            std::vector<std::string> planned;
            for (const PlannedGroup &group : plan.listed) {
                for (const db::Value &id : group.deletedIds)
                    planned.push_back(db::toText(id));
            }

            connection.Open(db::connectionStringFor(path));
            DeleteDuplicates(connection, query, "t", rule);
            connection.Close();
            const std::vector<std::string> kept = test::queryColumn(path, "SELECT id FROM t");
            EXPECT_THAT(kept, ElementsAreArray(c.kept[m]));
            EXPECT_THAT(planned, UnorderedElementsAreArray(removedIds(idsBefore, kept))) << "the dry run lists what goes";

            load(c.script);
            connection.ExecSQL(deleteDuplicatesStatement("t", rule, rowKeyOf(connection, "t")));
            connection.Close();
            EXPECT_THAT(test::queryColumn(path, "SELECT id FROM t"), ElementsAreArray(c.kept[m])) << "general statement";
        }
    }
}

TEST_F(DeleteDuplicatesTest, TheDryRunShowsTheKeyThatGroupedTheRows)
{
    // The first two rows differ in the order of their words and in what separates them, a
    // full-width comma or an ideographic space. The fingerprint sorts the words and puts one blank
    // between them, so both get the same key. Rows 5 and 6 bring a NULL into the second field.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t VALUES (1,'北京市，朝阳区',7),(2,'朝阳区　北京市',7),"
         "(3,' Café ',7),(4,'CAFE',7),(5,'b',NULL),(6,'b',NULL);");
    DuplicateRule rule{{"f", "g"}, "id", DuplicateRule::Keep::Largest, db::MatchMode::Fingerprint};
    const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", rule, std::nullopt);
    ASSERT_EQ(plan.listed.size(), 3u);
    // The values of a planned group are its keys and not the text of one of its rows: ' Café ' and
    // 'CAFE' are listed as "cafe", which neither of them holds. toText is used for the other
    // values, so the number 7 reads "7".
    const auto keys = [](const PlannedGroup &group) {
        std::vector<std::string> texts;
        for (const db::Value &value : group.values)
            texts.push_back(db::isNull(value) ? "NULL" : db::toText(value));
        return texts;
    };
    // In key order; a value that is not text stands as it is.
    EXPECT_THAT(keys(plan.listed[0]), ElementsAreArray({"b", "NULL"}));
    EXPECT_THAT(keys(plan.listed[1]), ElementsAreArray({"cafe", "7"}));
    EXPECT_THAT(keys(plan.listed[2]), ElementsAreArray({"北京市 朝阳区", "7"}));
    EXPECT_EQ(plan.listed[2].keptId, db::Value(std::int64_t{2}));
    EXPECT_THAT(plan.listed[2].deletedIds, ElementsAreArray({db::Value(std::int64_t{1})}));
}

// With NULLs equal, rows whose field is NULL form a group like any other. With NULLs distinct such
// a row belongs to no group, so it neither goes nor beats another row. The cases repeat this over
// tables and indexes of different shapes, since the rule must not depend on how the rows are
// found.
TEST_F(DeleteDuplicatesTest, UnderDistinctNullsARowWithANullFieldNeverGoesNorMakesAnotherGo)
{
    using Keep = DuplicateRule::Keep;
    using Nulls = DuplicateRule::Nulls;
    struct Case {
        const char *name;
        const char *script; // table t with a column id
        DuplicateRule rule;
        std::vector<std::string> kept[2]; // ids kept, in row order: NULLs equal, NULLs distinct
        std::int64_t nullKeyRows;         // of the rows that go when NULLs are equal
    };
    // In the case with two fields, rows 1, 3, 5 and 7 go when NULLs are equal. Three of them, 1, 5
    // and 7, have a NULL in f or g, hence the count of 3. When NULLs are distinct just row 3 goes,
    // because the pair ('a', 1) is the only one without a NULL.
    const Case cases[] = {
        {"one field",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1,NULL),(2,NULL),(3,'x'),(4,'x'),(5,NULL);",
         {{"f"}}, {{"4", "5"}, {"1", "2", "4", "5"}}, 2},
        {"a NULL in either of two fields",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t VALUES (1,'a',NULL),(2,'a',NULL),(3,'a',1),"
         "(4,'a',1),(5,NULL,1),(6,NULL,1),(7,NULL,NULL),(8,NULL,NULL);",
         {{"f", "g"}}, {{"2", "4", "6", "8"}, {"1", "2", "4", "5", "6", "7", "8"}}, 3},
        {"under a match mode the key of NULL is NULL, apart from empty keys",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1,NULL),(2,NULL),(3,''),(4,'  '),(5,' A'),"
         "(6,'a');",
         {{"f"}, "id", Keep::Largest, db::MatchMode::Normalized}, {{"2", "4", "6"}, {"1", "2", "4", "6"}}, 1},
        {"real ids, through the window function",
         "CREATE TABLE t(id REAL, f); INSERT INTO t VALUES (1.5,NULL),(2.5,NULL),(3.5,'x'),(0.5,'x');", {{"f"}},
         {{"2.5", "3.5"}, {"1.5", "2.5", "3.5"}}, 1},
        {"a table without row numbers",
         "CREATE TABLE t(k TEXT PRIMARY KEY, id, f) WITHOUT ROWID; INSERT INTO t VALUES ('p',1,NULL),('q',2,NULL),"
         "('r',3,'x'),('s',4,'x');",
         {{"f"}}, {{"2", "4"}, {"1", "2", "4"}}, 1},
        {"an index on the field",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); CREATE INDEX t_f ON t(f); INSERT INTO t VALUES (1,NULL),(2,'x'),"
         "(3,NULL),(4,'x');",
         {{"f"}}, {{"3", "4"}, {"1", "3", "4"}}, 1},
        {"the smallest of another column stays",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, v INTEGER); INSERT INTO t VALUES (1,NULL,5),(2,NULL,3),(3,'a',9),"
         "(4,'a',7);",
         {{"f"}, "v", Keep::Smallest}, {{"2", "4"}, {"1", "2", "4"}}, 1},
    };
    for (const Case &c : cases) {
        for (const Nulls nulls : {Nulls::Equal, Nulls::Distinct}) {
            // As an index the flag is 0 for equal and 1 for distinct, which is the order of the
            // two `kept` lists.
            const bool distinct = nulls == Nulls::Distinct;
            SCOPED_TRACE(std::string(c.name) + (distinct ? ", NULLs distinct" : ", NULLs equal"));
            DuplicateRule rule = c.rule;
            rule.nulls = nulls;
            // The plan identifies deleted rows by their value in the column to keep by, which need
            // not be id. In the last case, with NULLs equal, rows 1 and 3 go and the plan lists
            // their v, 5 and 9. The column read before and after the delete must therefore be that
            // one.
            const std::string keepByColumn = "SELECT " + rule.keepBy + " FROM t";
            load(c.script);
            connection.Close();
            const std::vector<std::string> keepByBefore = test::queryColumn(path, keepByColumn);
            connection.Open(db::connectionStringFor(path));
            const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", rule, std::nullopt);
            std::vector<std::string> planned; // keep-by values
            for (const PlannedGroup &group : plan.listed) {
                for (const db::Value &value : group.deletedIds)
                    planned.push_back(db::toText(value));
            }
            // The count covers rows that go and have a NULL in their key. No such row goes when
            // NULLs are distinct, so it must be 0 there whatever the table holds.
            EXPECT_EQ(plan.nullKeyRows, distinct ? 0 : c.nullKeyRows);

            DeleteDuplicates(connection, query, "t", rule);
            connection.Close();
            EXPECT_THAT(test::queryColumn(path, "SELECT id FROM t"), ElementsAreArray(c.kept[distinct]));
            const std::vector<std::string> keepByAfter = test::queryColumn(path, keepByColumn);
            EXPECT_THAT(planned, UnorderedElementsAreArray(removedIds(keepByBefore, keepByAfter)))
                << "the dry run lists what goes";

            load(c.script);
            connection.ExecSQL(deleteDuplicatesStatement("t", rule, rowKeyOf(connection, "t")));
            connection.Close();
            EXPECT_THAT(test::queryColumn(path, "SELECT id FROM t"), ElementsAreArray(c.kept[distinct]))
                << "general statement";
        }
    }
}

TEST_F(DeleteDuplicatesTest, ADeleteHeldToAPlanRefusesATableChangedSinceAndLeavesTheFileAsItWas)
{
    // Groups: a (rows 1, 2, 3; 1 and 2 go), b (4, 5; 4 goes), c (6).
    const std::string rows = "INSERT INTO t VALUES (1,'a'),(2,'a'),(3,'a'),(4,'b'),(5,'b'),(6,'c');";
    struct Case {
        const char *name;
        const char *table;
        const char *change;  // made by another connection between the plan and the delete
        const char *refusal; // "" when the delete goes ahead
    };
    // Adding (7,'c') makes row 6 go as well, so 4 rows stand against 3. Moving row 4 to 'z' leaves
    // b with one row, so just 1 and 2 go. Setting the id of the first row to 9 makes it the
    // largest of group a: 2, 3 and 4 go, again three rows but not the planned ones. That last kind
    // of change is why a count alone is not enough.
    const Case cases[] = {
        {"no change", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);", "", ""},
        {"a change that leaves the same rows to go", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);",
         "INSERT INTO t VALUES (7,'d'); UPDATE t SET f = 'e' WHERE id = 6;", ""},
        {"a row added to a group", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);", "INSERT INTO t VALUES (7,'c');",
         "the rule now deletes 4 rows, the plan 3 rows"},
        {"a row's value changed", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);", "UPDATE t SET f = 'z' WHERE id = 4;",
         "the rule now deletes 2 rows, the plan 3 rows"},
        {"as many rows go, but others", "CREATE TABLE t(id, f);", "UPDATE t SET id = 9 WHERE rowid = 1;",
         "the rule now deletes other rows than the 3 rows of the plan"},
        {"text ids, through the window function", "CREATE TABLE t(id TEXT, f);", "UPDATE t SET f = 'c' WHERE id = '5';",
         "the rule now deletes other rows than the 3 rows of the plan"},
        {"a table without row numbers", "CREATE TABLE t(id INTEGER PRIMARY KEY, f) WITHOUT ROWID;",
         "UPDATE t SET id = 7 WHERE id = 1;", "the rule now deletes other rows than the 3 rows of the plan"},
        // The index hands the rows to the listing in another order: the same rows all the same.
        {"an index made since, on a table without row numbers", "CREATE TABLE t(id INTEGER PRIMARY KEY, f) WITHOUT ROWID;",
         "CREATE INDEX i ON t(f, id DESC);", ""},
    };
    const DuplicateRule rule = DuplicateRule::byField("f");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.table + rows);
        // The limit of 1000 groups is far above the two that lose rows, so the listing is complete
        // and can be compared with what the delete removes.
        const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", rule, 1000);
        ASSERT_EQ(plan.rows, 3);
        EXPECT_EQ(plan.digest.rows, 3);
        connection.Close();
        // The helper runs the change on the existing file through a connection of its own, so this
        // test's connection is closed first. An empty script stands for no change.
        test::createDatabase(path, c.change);
        const std::vector<std::string> idsBefore = test::queryColumn(path, "SELECT id FROM t");
        const std::string before = test::fileBytes(path);
        connection.Open(db::connectionStringFor(path));

        // The refusal has to come before anything is written: the bytes are compared with those
        // taken after the other program's change, not with those of the file as it was first
        // loaded.
        if (*c.refusal) {
            try {
                DeleteDuplicates(connection, "t", rule, plan.digest);
                ADD_FAILURE() << "the delete went ahead";
            } catch (const db::DatabaseError &error) {
                EXPECT_THAT(error.what(), HasSubstr("The de-duplication of t was refused, as the table changed since "
                                                    "the plan was made: "));
                EXPECT_THAT(error.what(), HasSubstr(c.refusal));
            }
            EXPECT_FALSE(connection.InTransaction());
            connection.Close();
            EXPECT_EQ(test::fileBytes(path), before) << "the file changed";
            continue;
        }
        DeleteDuplicates(connection, "t", rule, plan.digest);
        connection.Close();
        std::vector<std::string> planned;
        for (const PlannedGroup &group : plan.listed) {
            for (const db::Value &id : group.deletedIds)
                planned.push_back(db::toText(id));
        }
        EXPECT_THAT(removedIds(idsBefore, test::queryColumn(path, "SELECT id FROM t")),
                    UnorderedElementsAreArray(planned));
    }

    // The digest is of the rows, under either choice of NULLs, and the delete by the field takes
    // one too; a change through the very connection counts as any other.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows + "INSERT INTO t VALUES (7,NULL),(8,NULL);");
    DuplicateRule distinct = rule;
    distinct.nulls = DuplicateRule::Nulls::Distinct;
    EXPECT_NE(PlanDeleteDuplicates(connection, "t", distinct, 0).digest,
              PlanDeleteDuplicates(connection, "t", rule, 0).digest)
        << "row 7 goes only when NULLs are equal";
    const DeletionDigest planned = PlanDeleteDuplicates(connection, "t", "f", 0).digest;
    // The new row 9 is now the largest id among the NULLs, so 7 and 8 would both go: five rows
    // where the plan had four. After the refusal a fresh plan gives a digest that fits, and rows
    // 3, 5, 6 and 9 remain.
    connection.ExecSQL("INSERT INTO t VALUES (9,NULL)");
    EXPECT_THROW(DeleteDuplicates(connection, query, "t", "f", planned), db::DatabaseError);
    DeleteDuplicates(connection, query, "t", "f", PlanDeleteDuplicates(connection, "t", "f", 0).digest);
    connection.Close();
    EXPECT_THAT(rowsOf(path), ElementsAreArray({"3|a", "5|b", "6|c", "9|NULL"}));
}

TEST_F(DeleteDuplicatesTest, PicksRowsOfTablesWithoutRowNumberOrWithItsNamesTaken)
{
    struct Case {
        const char *name;
        const char *declaration;
        const char *rows;
        std::vector<std::string> kept;
    };
    // A WITHOUT ROWID table has no row number, so a row is picked by its whole primary key. The
    // key (k2, k1) is declared in another order than the columns: mixing the two up for id 2, with
    // k1 = 1 and k2 = 2, would hit id 3 instead. A virtual generated column is not stored, so
    // places in the declaration and in the stored row differ once there is one.
    const Case cases[] = {
        {"WITHOUT ROWID, one key column", "k TEXT PRIMARY KEY, id, f) WITHOUT ROWID",
         "('x',1,'a'),('y',2,'a'),('z',3,'b')", {"2|a", "3|b"}},
        {"WITHOUT ROWID, two key columns", "k1, k2, id, f, PRIMARY KEY (k2, k1)) WITHOUT ROWID",
         "(1,1,1,'a'),(1,2,2,'a'),(2,1,3,'a'),(2,2,4,'b')", {"3|a", "4|b"}},
        {"columns named rowid and _rowid_", "rowid, _rowid_, id, f)", "(1,1,1,'a'),(1,1,2,'a'),(2,2,3,'b')",
         {"2|a", "3|b"}},
        {"WITHOUT ROWID, a virtual generated column first",
         "v AS (f || '!') VIRTUAL, k TEXT PRIMARY KEY, id, f) WITHOUT ROWID", "('x',1,'a'),('y',2,'a'),('z',3,'b')",
         {"2|a", "3|b"}},
        {"WITHOUT ROWID, a virtual generated column after the key",
         "k1, v AS (k1 * 2) VIRTUAL, k2, id, f, PRIMARY KEY (k2, k1)) WITHOUT ROWID",
         "(1,1,1,'a'),(1,2,2,'a'),(2,1,3,'a'),(2,2,4,'b')", {"3|a", "4|b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("CREATE TABLE t(") + c.declaration + "; INSERT INTO t VALUES " + c.rows + ";");
        DeleteDuplicates(connection, query, "t", "f");
        connection.Close();
        // Rows are sorted by id because a WITHOUT ROWID table is read in the order of its key,
        // which need not follow id.
        EXPECT_THAT(rowsOf(path, "SELECT id, f FROM t ORDER BY id"), ElementsAreArray(c.kept));
    }

    // SQLite knows the row number by three names, and a column with such a name hides it. With two
    // names taken, as in the third case above, oid still reaches it. With all three taken there is
    // no way left to name a row, so the command must refuse.
    load("CREATE TABLE t(rowid, _rowid_, oid, id, f); INSERT INTO t VALUES (1,1,1,1,'a'),(1,1,1,2,'a');");
    EXPECT_THAT(expectFailure("t", "f"), HasSubstr("rowid, _rowid_ and oid"));
}

TEST_F(DeleteDuplicatesTest, NamesWithQuotesBlanksAndLineBreaksAreQuoted)
{
    // The table name holds double quotes and a line break, the field name brackets and a blank.
    // Inside a quoted SQL name a double quote is written twice, which is why my "odd" appears with
    // doubled quotes in the script and in the expected statement.
    load("CREATE TABLE \"my \"\"odd\"\"\nname\"(id, \"the [field]\"); "
         "INSERT INTO \"my \"\"odd\"\"\nname\" VALUES (1,'a'),(2,'a');");
    DeleteDuplicates(connection, query, "my \"odd\"\nname", "the [field]");
    // The statement counts as one line although the table name breaks it in two, so it was put in
    // whole and not split at line breaks. The text also stays in the query after the run, where
    // the caller can read it.
    EXPECT_EQ(query.SQL().Count(), 1u);
    EXPECT_THAT(query.SQL().Text(), StartsWith("DELETE FROM main.\"my \"\"odd\"\"\nname\" WHERE "));
    EXPECT_FALSE(query.Active());
    connection.Close();
    EXPECT_THAT(rowsOf(path, "SELECT id FROM \"my \"\"odd\"\"\nname\""), ElementsAreArray({"2"}));
}

TEST_F(DeleteDuplicatesTest, EveryFailureIsRolledBackAndHandedBackWithTheEnginesMessage)
{
    const std::string schema = "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'),('a');"
                               "CREATE TABLE noid(key, f); INSERT INTO noid VALUES (1,'a'),(2,'a');"
                               "CREATE VIEW v AS SELECT * FROM t; CREATE VIEW w AS SELECT f FROM t;";
    struct Case {
        const char *table;
        const char *field;
        const char *message;
    };
    // The views come in two kinds, one with an id column and one without, and both get the message
    // about views. So what kind of object it is must be settled before its missing id is noticed.
    // For noid, a table with a valid field, the missing id is the first thing wrong.
    const Case cases[] = {
        {"", "f", "no such table: main."},
        {"gone", "f", "no such table: main.gone"},
        {"t", "", "no such column: t."},
        {"t", "gone", "no such column: t.gone"},
        {"noid", "f", "no such column: noid.id"},
        {"v", "f", "cannot modify v because it is a view"},
        {"w", "f", "cannot modify w because it is a view"}, // a view without id
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        load(schema);
        EXPECT_EQ(expectPlanFailure(c.table, c.field), c.message) << "the dry run refuses alike";
        // The query is opened on another statement first, so that the check in expectFailure means
        // something: a delete that fails must leave the query closed, not still showing the old
        // rows.
        query.SQL().Text("SELECT * FROM t");
        query.Open();
        EXPECT_EQ(expectFailure(c.table, c.field), c.message);
    }
}

TEST_F(DeleteDuplicatesTest, ALockedReadOnlyOrDamagedDatabaseDeletesNothing)
{
    const std::string schema = "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'),('a');";
    {
        path = dir.file("locked.db");
        test::createDatabase(path, schema);
        test::LockHolder holder(path, /*exclusive=*/true);
        ASSERT_EQ(holder.exec("INSERT INTO t(f) VALUES ('b')"), SQLITE_OK);
        // The connection is given its path but not opened, so the lock is first met inside
        // DeleteDuplicates. The holder has an uncommitted insert at that moment and keeps the file
        // for itself.
        connection.SetConnectionString(db::connectionStringFor(path));
        EXPECT_EQ(expectFailure("t", "f"), "database is locked");
    }
    {
        load(schema);
        connection.ExecSQL("PRAGMA query_only = ON");
        EXPECT_EQ(expectFailure("t", "f"), "attempt to write a readonly database");
    }
    {
        // Enough rows for the table to fill pages of its own, then one of them overwritten.
        load("CREATE TABLE t(id INTEGER PRIMARY KEY, f);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
             "INSERT INTO t(f) SELECT printf('value %d', i % 100) FROM n;");
        connection.Close();
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The damage covers 4096 bytes from offset 12288, past the header at the start of the
        // file, so the file still opens as a database and the fault is met when the table is read.
        // The connection is closed around the change so that it reads the damaged bytes
        // afterwards.
        file.seekp(4096 * 3);
        file << std::string(4096, '\x5a');
        file.close();
        connection.Open(db::connectionStringFor(path));
        EXPECT_THAT(expectFailure("t", "f"), HasSubstr("malformed"));
    }
}

TEST_F(DeleteDuplicatesTest, TheShadowTablesOfAFullTextIndexCannotBeWritten)
{
    // FTS5 keeps the indexed text in docs_content, with the columns id and c0, so the two rows 'a
    // b' look like ordinary duplicates. Deleting one there would leave the index pointing at a row
    // that is gone.
    load("CREATE VIRTUAL TABLE docs USING fts5(c0); INSERT INTO docs VALUES ('a b'), ('a b'), ('c');");
    EXPECT_EQ(expectPlanFailure("docs_content", "c0"), "table docs_content may not be modified");
    // A shadow table without id: the dry run refuses it as the delete does, for being read-only,
    // not for the id that its listing would miss.
    EXPECT_EQ(expectPlanFailure("docs_config", "v"), "table docs_config may not be modified");
    EXPECT_EQ(expectFailure("docs_config", "v"), "table docs_config may not be modified");
    EXPECT_THROW(connection.ExecSQL("DELETE FROM docs_content WHERE id = 1"), db::DatabaseError) << "nor free SQL";
    EXPECT_EQ(expectFailure("docs_content", "c0"), "table docs_content may not be modified");

    // Both rows with 'a' must still be found through the index. The integrity-check command then
    // makes FTS5 compare its index with the stored text, and it fails if the two disagree.
    EXPECT_EQ(test::queryColumn(path, "SELECT count(*) FROM docs WHERE docs MATCH 'a'"), std::vector<std::string>{"2"});
    EXPECT_NO_THROW(test::createDatabase(path, "INSERT INTO docs(docs) VALUES ('integrity-check');"));
}

TEST_F(DeleteDuplicatesTest, AnOutcomeThatTriggersMadeDifferentFromThePlanIsRolledBackAndSaysWhatDiffered)
{
    // Groups: a (ids 1, 2, 3; 1 and 2 go), b (4, 5; 4 goes), c (6).
    const std::string rows = "INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'a'), (4, 'b'), (5, 'b'), (6, 'c');";
    // The kept rows and the added rows are told by their keys, not by counting the table. Moving
    // row 6 to id 50 leaves the number of rows right, yet it reads as one kept row deleted and one
    // row added. In the case after it, row 6 moves to 106 when row 1 goes and to 206 when row 2
    // goes, and still counts once on either side.
    const struct {
        const char *name;
        std::string schema;
        const char *table;
        const char *difference;
    } refused[] = {
        {"every delete ignored", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE TRIGGER k BEFORE DELETE ON t BEGIN SELECT RAISE(IGNORE); END;",
         "t", "a trigger kept 3 of the 3 rows from being deleted"},
        {"one delete ignored", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE TRIGGER k BEFORE DELETE ON t WHEN old.id = 1 BEGIN SELECT RAISE(IGNORE); END;",
         "t", "a trigger kept 1 of the 3 rows from being deleted"},
        {"the kept rows deleted too", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE TRIGGER k AFTER DELETE ON t BEGIN DELETE FROM t WHERE f = old.f; END;",
         "t", "a trigger or a foreign-key action deleted 2 rows that the rule keeps"},
        {"a row added", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE TRIGGER k AFTER DELETE ON t WHEN old.id = 4 BEGIN INSERT INTO t(f) VALUES ('new'); END;",
         "t", "a trigger added 1 row to the table"},
        {"a kept row renumbered", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE TRIGGER k AFTER DELETE ON t WHEN old.id = 4 BEGIN UPDATE t SET id = 50 WHERE id = 6; END;",
         "t", "a trigger or a foreign-key action deleted 1 row that the rule keeps; a trigger added 1 row to the table"},
        {"a kept row renumbered twice, one row all the same", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE TRIGGER k AFTER DELETE ON t WHEN old.f = 'a' BEGIN UPDATE t SET id = id + 100 WHERE f = 'c'; END;",
         "t", "a trigger or a foreign-key action deleted 1 row that the rule keeps; a trigger added 1 row to the table"},
        {"a kept row taken by a key of the table on itself",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, up REFERENCES t(id) ON DELETE CASCADE);"
         "INSERT INTO t VALUES (1, 'a', NULL), (2, 'a', NULL), (3, 'a', NULL), (4, 'b', NULL), (5, 'b', NULL), (6, 'c', 1);",
         "t", "a trigger or a foreign-key action deleted 1 row that the rule keeps"},
        {"the general statement (text ids)", "CREATE TABLE t(id TEXT, f);" + rows +
             "CREATE TRIGGER k BEFORE DELETE ON t WHEN old.id = '2' BEGIN SELECT RAISE(IGNORE); END;",
         "t", "a trigger kept 1 of the 3 rows from being deleted"},
        {"a table without row numbers", "CREATE TABLE t(id INTEGER PRIMARY KEY, f) WITHOUT ROWID;" + rows +
             "CREATE TRIGGER k AFTER DELETE ON t WHEN old.id = 1 BEGIN DELETE FROM t WHERE id = 6; END;",
         "t", "a trigger or a foreign-key action deleted 1 row that the rule keeps"},
        {"a view that deletes through a trigger", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE VIEW v AS SELECT * FROM t;"
             "CREATE TRIGGER k INSTEAD OF DELETE ON v BEGIN DELETE FROM t WHERE id = old.id; END;",
         "v", "cannot de-duplicate v: it is not an ordinary table"},
        {"a virtual table, which has no id", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows +
             "CREATE VIRTUAL TABLE ft USING fts5(f); INSERT INTO ft VALUES ('a'), ('a');",
         "ft", "cannot de-duplicate ft: it is not an ordinary table"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        load(c.schema);
        // A dry run that just evaluated the rule would find three rows to delete and no fault. To
        // give the same verdict it has to take in what triggers and foreign-key actions do, and
        // still leave the file as it was.
        EXPECT_THAT(expectPlanFailure(c.table, "f"), HasSubstr(c.difference)) << "the dry run gives the same verdict";
        connection.Open(db::connectionStringFor(path));
        EXPECT_THAT(expectFailure(c.table, "f"), HasSubstr(c.difference));
        // Six rows are what every one of these schemas starts with, so t is whole again after the
        // refusal, also where the command was aimed at the view or the virtual table.
        EXPECT_EQ(rowsOf(path).size(), 6u);
    }

    // The outcome is the plan's however the triggers went about it: a trigger that deletes rows
    // the delete would have reached later, or writes to another table, even one of the same name
    // in another database of the connection.
    const std::string table = "CREATE TABLE t(id INTEGER PRIMARY KEY, f);" + rows;
    const std::string attached = dir.file("attached.db");
    // In the first case the trigger for row 1 deletes 2 and 4, both of which the plan lists, so
    // the final rows are right although the command did not delete them itself. The cases with a
    // second table t check that rows inserted there are not taken for rows added to main.t.
    const struct {
        const char *name;
        std::string schema;
        std::string onConnection; // temporary tables and triggers, attached files
        const char *copies;       // counted on the connection after the delete
    } accepted[] = {
        {"listed rows deleted by a trigger first",
         table + "CREATE TRIGGER k BEFORE DELETE ON t WHEN old.id = 1 BEGIN DELETE FROM t WHERE id IN (2, 4); END;", "",
         ""},
        {"another table written",
         table + "CREATE TABLE log(id); CREATE TRIGGER k AFTER DELETE ON t BEGIN INSERT INTO log VALUES (old.id); END;",
         "", "SELECT count(*) FROM log"},
        {"rows copied into a temporary table of the same name", table,
         "CREATE TEMP TABLE t(id INTEGER PRIMARY KEY, f);"
         "CREATE TEMP TRIGGER k AFTER DELETE ON main.t BEGIN INSERT INTO t VALUES (old.id, old.f); END;",
         "SELECT count(*) FROM temp.t"},
        {"rows copied into a table of the same name in an attached file", table,
         "ATTACH '" + attached + "' AS bak; CREATE TABLE bak.t(id, f); CREATE TABLE bak.log(id, f);"
         "CREATE TRIGGER bak.copy AFTER INSERT ON log BEGIN INSERT INTO t VALUES (new.id, new.f); END;"
         "CREATE TEMP TRIGGER k AFTER DELETE ON main.t BEGIN INSERT INTO log VALUES (old.id, old.f); END;",
         "SELECT count(*) FROM bak.t"},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.name);
        load(c.schema);
        // Temporary tables and triggers and attached files belong to a connection and are gone
        // once it closes, so they cannot be part of the script that load runs.
        connection.ExecSQL(c.onConnection);
        EXPECT_EQ(PlanDeleteDuplicates(connection, "t", "f", std::nullopt).rows, 3);
        DeleteDuplicates(connection, query, "t", "f");
        // The copies are counted before the connection closes, while temp and bak can still be
        // reached. There must be three, one for each of the deleted rows 1, 2 and 4.
        if (*c.copies) {
            EXPECT_EQ(connection.ExecSQLScalar(c.copies), db::Value{std::int64_t{3}});
        }
        connection.Close();
        EXPECT_THAT(rowsOf(path), ElementsAreArray({"3|a", "5|b", "6|c"}));
    }
}

TEST_F(DeleteDuplicatesTest, TheDeleteAndItsDryRunCountTheRowsTheGroupsAndEachRowOfOtherTablesOnce)
{
    // Of these rows 1, 2, 4 and 7 go, from the groups a, b and NULL; group c loses nothing and is
    // not counted. That gives 4 rows in 3 groups. The case that uses the VALUES as a subquery cuts
    // off the final semicolon, and SQLite names the columns of such a list column1 and column2.
    const std::string rows = " VALUES (1,'a'),(2,'a'),(3,'a'),(4,'b'),(5,'b'),(6,'c'),(7,NULL),(8,NULL);";
    const struct {
        const char *name;
        std::string schema;
        // The third number counts distinct rows of other tables, not changes. The tally row is
        // updated four times and counts once. The log gets one row each for 'a', 'b' and '-', and
        // each is inserted and updated but counts once, hence 3. In the cascade case two child
        // rows point at row 1, and the kept row of t whose reference becomes NULL is left out,
        // because it belongs to the table itself.
        DeletionCounts counts; // rows, groups, rows of other tables
    } cases[] = {
        {"integer ids, in one pass of the engine", "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t" + rows,
         {4, 3, 0}},
        {"text ids, through the window function", "CREATE TABLE t(id TEXT, f); INSERT INTO t" + rows, {4, 3, 0}},
        {"a table without row numbers, two key columns",
         "CREATE TABLE t(k, id, f, PRIMARY KEY (id, k)) WITHOUT ROWID; INSERT INTO t SELECT 1, column1, column2 FROM (" +
             rows.substr(0, rows.size() - 1) + ");",
         {4, 3, 0}},
        {"a cascade to another table, and a kept row of the table itself set to NULL",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, up REFERENCES t(id) ON DELETE SET NULL);"
         "CREATE TABLE child(p REFERENCES t(id) ON DELETE CASCADE);"
         "INSERT INTO t VALUES (1,'a',NULL),(2,'a',NULL),(3,'b',1); INSERT INTO child VALUES (1),(1),(2);",
         {1, 1, 2}},
        {"a trigger that changes the same row of another table for every row deleted",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t" + rows +
             "CREATE TABLE tally(id INTEGER PRIMARY KEY, n); INSERT INTO tally VALUES (1, 0);"
             "CREATE TRIGGER k AFTER DELETE ON t BEGIN UPDATE tally SET n = n + 1 WHERE id = 1; END;",
         {4, 3, 1}},
        {"rows that triggers insert and update, in a table without row numbers",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t" + rows +
             "CREATE TABLE log(g PRIMARY KEY, n) WITHOUT ROWID;"
             "CREATE TRIGGER k AFTER DELETE ON t BEGIN INSERT OR IGNORE INTO log VALUES (coalesce(old.f, '-'), 0);"
             "UPDATE log SET n = n + 1 WHERE g = coalesce(old.f, '-'); END;",
         {4, 3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.schema);
        const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", "f", std::nullopt);
        // The outer parentheses are needed: the commas inside the braces would otherwise split the
        // macro's arguments.
        EXPECT_EQ((DeletionCounts{plan.rows, plan.groups, plan.otherRows}), c.counts) << "the dry run";
        EXPECT_EQ(DeleteDuplicates(connection, "t", DuplicateRule::byField("f")).counts, c.counts);
    }
}

TEST_F(DeleteDuplicatesTest, ForeignKeysForbidOrCascadeInsideTheOneTransaction)
{
    // SQLite does not enforce foreign keys by default unless a connection turns them on, so these
    // cases also show that this connection does. Row 1 is the one duplicate, and a child row
    // refers to it in each of the three schemas.
    const std::string parent = "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1,'a'),(2,'a'),(3,'b');";
    load(parent + "CREATE TABLE child(p REFERENCES t(id) ON DELETE RESTRICT); INSERT INTO child VALUES (1);");
    EXPECT_EQ(expectPlanFailure("t", "f"), "FOREIGN KEY constraint failed");
    EXPECT_EQ(expectFailure("t", "f"), "FOREIGN KEY constraint failed");

    // A deferred key fails only at the commit, after the delete has run.
    load(parent + "CREATE TABLE child(p REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED); INSERT INTO child VALUES (1);");
    // The dry run leaves nothing committed, so it cannot wait for a commit to bring up the
    // deferred key. It has to find the violation by other means to report the same message as the
    // delete.
    EXPECT_EQ(expectPlanFailure("t", "f"), "FOREIGN KEY constraint failed");
    EXPECT_EQ(expectFailure("t", "f"), "FOREIGN KEY constraint failed");

    load(parent + "CREATE TABLE child(p REFERENCES t(id) ON DELETE CASCADE); INSERT INTO child VALUES (1),(2),(3);");
    // Row 1 goes and takes the child that refers to it along, so one row of t and one row of
    // another table are counted. The children of the kept rows 2 and 3 stay.
    const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", "f", std::nullopt);
    EXPECT_EQ(plan.rows, 1);
    EXPECT_EQ(plan.otherRows, 1) << "the dry run tells of the child that goes with its parent";
    DeleteDuplicates(connection, query, "t", "f");
    connection.Close();
    EXPECT_THAT(rowsOf(path), ElementsAreArray({"2|a", "3|b"}));
    EXPECT_THAT(rowsOf(path, "SELECT p FROM child"), ElementsAreArray({"2", "3"}));
}

TEST_F(DeleteDuplicatesTest, AFailureToBeginTheTransactionLeavesTheQueryUntouched)
{
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'), ('a');");
    query.SQL().Text("SELECT id FROM t");
    query.Open();
    // The command needs a transaction of its own, so one that is already open makes it fail at its
    // first step. The query must not have been touched by then: it is still open with its old
    // statement, whereas a failure later on leaves it closed.
    connection.StartTransaction();
    EXPECT_THROW(DeleteDuplicates(connection, query, "t", "f"), db::DatabaseError);
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.SQL().Text(), "SELECT id FROM t");
}

TEST_F(DeleteDuplicatesTest, ThePlanListsWhatTheDeleteRemovesAndChangesNothing)
{
    // NOCASE puts 'a' and 'A' together. The groups that lose rows are NULL (2 goes), a (1 goes)
    // and b (4 and 6 go): 3 groups and 4 rows. Group c has one row, and the rows of d have no id
    // to compare, so neither is listed.
    const std::string script = "CREATE TABLE t(id, f TEXT COLLATE NOCASE);"
                               "INSERT INTO t VALUES (4,'b'),(1,'a'),(9,'b'),(3,'A'),(2,NULL),(5,NULL),(7,'c'),"
                               "(NULL,'d'),(NULL,'d'),(6,'b');";
    load(script);
    const DeletionPlan plan = PlanDeleteDuplicates(connection, "t", "f", std::nullopt);
    EXPECT_EQ(plan.groups, 3);
    EXPECT_EQ(plan.rows, 4);
    ASSERT_EQ(plan.listed.size(), 3u);
    // Groups are listed in the order of their values, in which SQLite puts NULL first, and the
    // deleted ids of a group ascend: 4 before 6, although the table holds 4, 9 and 6 in that order
    // with 9 kept.
    EXPECT_EQ(plan.listed[0].values, std::vector<db::Value>{db::Value{}});
    EXPECT_EQ(plan.listed[0].keptId, db::Value{std::int64_t{5}});
    EXPECT_EQ(plan.listed[0].deletedIds, std::vector<db::Value>{std::int64_t{2}});
    EXPECT_EQ(plan.listed[1].values, std::vector<db::Value>{std::string("a")});
    EXPECT_EQ(plan.listed[1].keptId, db::Value{std::int64_t{3}});
    EXPECT_EQ(plan.listed[2].keptId, db::Value{std::int64_t{9}});
    EXPECT_EQ(plan.listed[2].deletedIds, (std::vector<db::Value>{std::int64_t{4}, std::int64_t{6}}));
    EXPECT_FALSE(connection.InTransaction());

    // The limit shortens the listing but not the totals, so a caller can show a few groups and
    // still say how much would go.
    const DeletionPlan capped = PlanDeleteDuplicates(connection, "t", "f", 1);
    EXPECT_EQ(capped.groups, 3);
    EXPECT_EQ(capped.rows, 4);
    EXPECT_EQ(capped.listed.size(), 1u);

    connection.Close();
    const std::size_t before = rowsOf(path).size();
    connection.Open(db::connectionStringFor(path));
    DeleteDuplicates(connection, query, "t", "f");
    connection.Close();
    EXPECT_EQ(rowsOf(path).size(), before - 4);

    EXPECT_THROW(PlanDeleteDuplicates(connection, "t", "gone", std::nullopt), db::DatabaseError);
    EXPECT_FALSE(connection.InTransaction());

    // A limit counts whole groups: the first group keeps both of its ids.
    load("CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT);"
         "INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'b'),(4,'b'),(5,'c'),(6,'d'),(7,'d');");
    // Group a has a single row and uses up none of the limit, so the one group listed is b, with 4
    // kept. The totals still include group d: two groups, and the rows 2, 3 and 6.
    const DeletionPlan first = PlanDeleteDuplicates(connection, "t", "f", 1);
    EXPECT_EQ(first.groups, 2);
    EXPECT_EQ(first.rows, 3);
    ASSERT_EQ(first.listed.size(), 1u);
    EXPECT_EQ(first.listed[0].keptId, db::Value{std::int64_t{4}});
    EXPECT_EQ(first.listed[0].deletedIds, (std::vector<db::Value>{std::int64_t{2}, std::int64_t{3}}));
}

// Interrupts the connection from inside the command, once it has gone `rows` rows into `phase`:
// a point that every run reaches, not a moment in time.
class InterruptAt : public db::ProgressObserver {
public:
    InterruptAt(db::TFDConnection &connection, std::string phase, std::int64_t rows)
        : m_connection(connection), m_phase(std::move(phase)), m_rows(rows)
    {
    }

    void progressed(const db::ProgressState &state) override
    {
        // The test is for at least m_rows, since progress may be reported in steps that pass over
        // the exact number. m_fired limits it to one interrupt, because later reports of the same
        // phase would meet the condition as well.
        if (!m_fired && state.phase == m_phase && state.done >= m_rows) {
            m_fired = true;
            m_connection.Interrupt();
        }
    }

    bool fired() const { return m_fired; }

private:
    // The connection is held by reference and has to outlive this object. It in turn is given a
    // pointer to the observer, so the test clears that pointer before the observer goes out of
    // scope.
    db::TFDConnection &m_connection;
    std::string m_phase;
    std::int64_t m_rows;
    bool m_fired = false;
};

TEST(InterruptedDeDuplication, FailsWithTheEnginesMessageCommitsNothingAndLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string large = dir.file("large.db");
    // The 300000 rows share 1000 values, 300 rows to each, so 299000 of them go. An interrupt
    // after 100000 rows therefore falls well inside the grouping as well as inside the deleting.
    test::createDatabase(large, "CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT);"
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)"
                                "INSERT INTO t SELECT i, 'v' || (i % 1000) FROM n;");
    const std::string small = dir.file("small.db");
    test::createDatabase(small, "CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT); INSERT INTO t(f) VALUES ('a'),('a'),('b');");

    struct Case {
        const char *name;
        // A reference, not a copy: the strings with the two paths have to live as long as the
        // cases do.
        const std::string &original;
        const char *phase; // where the interrupt comes; nullptr: before the command starts
        std::int64_t rows;
    };
    const Case cases[] = {
        {"before the command", large, nullptr, 0},
        {"while grouping", large, "grouping", 100000},
        {"while deleting", large, "deleting", 100000},
        // Too short a delete for the engine to notice: the commit must refuse instead.
        {"as a short delete begins", small, "deleting", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh copy under the same name, so the large table is built once
        // and no case sees what an earlier one left behind.
        const std::string path = dir.file("work.db");
        std::filesystem::remove(path);
        std::filesystem::copy_file(c.original, path);
        const std::string before = test::fileBytes(path);
        db::TFDConnection connection;
        db::TFDQuery query(connection);
        connection.Open(db::connectionStringFor(path));
        InterruptAt interrupt(connection, c.phase ? c.phase : "", c.rows);
        // The first case interrupts an idle connection. SQLite's own interrupt affects just the
        // statements running at that moment, so for the command to fail the connection itself has
        // to remember the request.
        if (c.phase)
            connection.SetProgressObserver(&interrupt);
        else
            connection.Interrupt();

        // The command is run twice through this lambda, once for the interrupt itself and once to
        // see that it still holds. Success comes back as "no failure", which the comparison with
        // "interrupted" rejects.
        const auto failure = [&] {
            try {
                DeleteDuplicates(connection, query, "t", "f");
            } catch (const db::DatabaseError &error) {
                return std::string(error.what());
            }
            return std::string("no failure");
        };
        EXPECT_EQ(failure(), "interrupted");
        // This tells two failures apart: an interrupt that was ignored, and a phase that never
        // reported the number of rows at which the interrupt was to come.
        EXPECT_TRUE(!c.phase || interrupt.fired()) << "the command never came where the interrupt was meant";
        EXPECT_FALSE(connection.InTransaction());
        EXPECT_THROW(connection.Commit(), db::DatabaseError) << "nothing left to commit";
        connection.SetProgressObserver(nullptr);
        EXPECT_EQ(failure(), "interrupted") << "the interrupt lasts until the connection closes";
        connection.Close();
        // The two contents are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a
        // mismatch, and the large file runs to megabytes.
        EXPECT_TRUE(test::fileBytes(path) == before) << "the file changed";
    }
}

// The delete, the dry run's listing and the removal of more rows than one chunk of the list
// holds, checked against the rule computed with plain SQL: for each value, the row with the
// largest id stays. The ids are a permutation of the row order, so no other row would do.
TEST(LargeDeDuplication, DeletesAcrossChunksOfTheListWithAndWithoutAnIndex)
{
    constexpr long long kValues = 1000;
    // This has to match the chunk size of the list under test. Deleting 65537 rows then puts
    // exactly one row into a second chunk, where a mistake at the boundary shows.
    constexpr long long kChunk = 65536;
    struct Case {
        const char *name;
        long long deleted;
        bool index;
    };
    const Case cases[] = {
        {"a chunk and one row more, no index", kChunk + 1, false},
        {"a chunk and one row more, an index on the field", kChunk + 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("large.db");
        const std::string rows = std::to_string(c.deleted + kValues);
        // The ids are i * 7919 modulo the number of rows. As 7919 is prime, they are all different
        // unless the number of rows is a multiple of it. Here there are 65537 + 1000 = 66537 rows,
        // and the remainder is 3185.
        ASSERT_NE((c.deleted + kValues) % 7919, 0) << "the ids must be a permutation";
        test::createDatabase(path, "CREATE TABLE t(id INTEGER, f TEXT);"
                                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                       rows + " - 1) INSERT INTO t SELECT (i * 7919) % " + rows + ", 'v' || (i % " +
                                       std::to_string(kValues) + ") FROM n;" +
                                       (c.index ? "CREATE INDEX t_f ON t(f);" : ""));
        // The expected ids are taken from the untouched file, before the command runs. They are
        // sorted by value to match the ORDER BY id of the comparison after it.
        const std::vector<std::string> survivors = test::queryColumn(path, "SELECT max(id) FROM t GROUP BY f ORDER BY 1");
        // One row per value stays, so the rows beyond the distinct values are those that go.
        // Should the script ever produce another number, the test would no longer cross the chunk
        // boundary, so it stops here.
        ASSERT_EQ(test::queryInteger(path, "SELECT count(*) - count(DISTINCT f) FROM t"), c.deleted);

        db::TFDConnection connection;
        db::TFDQuery query(connection);
        connection.Open(db::connectionStringFor(path));
        // A limit of 0 lists no groups, so this checks that the total is right even when not one
        // group is kept for the listing.
        EXPECT_EQ(PlanDeleteDuplicates(connection, "t", "f", 0).rows, c.deleted);
        DeleteDuplicates(connection, query, "t", "f");
        connection.Close();

        EXPECT_EQ(test::queryInteger(path, "SELECT count(*) = count(DISTINCT f) FROM t"), 1);
        EXPECT_EQ(test::queryColumn(path, "SELECT id FROM t ORDER BY id"), survivors);
        // Besides the pages, SQLite's integrity check compares each index with its table, so an
        // index entry left behind for a deleted row would show up here in the case with the index.
        EXPECT_EQ(test::queryColumn(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

TEST(ChinookDedup, EveryTableLacksIdSoEachRunFailsAndLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string path = test::copyChinook(dir.path());
    const std::string before = test::fileBytes(path);
    db::TFDConnection connection;
    db::TFDQuery query(connection);
    connection.Open(db::connectionStringFor(path));
    std::vector<db::CatalogName> tables;
    connection.GetTableNames("", "", "", tables, {db::ObjectScope::osMy}, {db::TableKind::tkTable});
    ASSERT_EQ(tables.size(), 11u);
    for (const db::CatalogName &table : tables) {
        std::vector<std::string> fields;
        connection.GetFieldNames("", "", table.bareName, "", fields);
        try {
            // The field is the table's second column, which does exist, so the missing id is what
            // the message must be about. at() throws if a table had fewer than two columns,
            // instead of reading past the end.
            DeleteDuplicates(connection, query, table.bareName, fields.at(1));
            ADD_FAILURE() << table.bareName << " reported success";
        } catch (const db::DatabaseError &error) {
            EXPECT_EQ(error.what(), "no such column: " + table.bareName + ".id");
        }
        EXPECT_FALSE(connection.InTransaction());
    }
    // The bytes are compared once, after the loop, with the connection closed, so a change made in
    // any of the eleven runs would show.
    connection.Close();
    EXPECT_EQ(test::fileBytes(path), before);
}

// Recorded and taken back, a de-duplication leaves every table as it read before, also where the
// engine's own report of the rows is wrong; and it is taken back only while the rows it kept,
// which give the deleted ones their meaning, stand as it left them.
TEST_F(DeleteDuplicatesTest, ARecordedDeDuplicationComesBackExactlyAndOnlyWhileTheRowsItKeptStand)
{
    struct Case {
        const char *name;
        const char *schema;
        const char *field;
        const char *since;    // what another program does after the de-duplication, or ""
        const char *conflict; // what the undo then says, or "" when it goes through
    };
    // ALTER TABLE ADD COLUMN does not rewrite the rows already stored, so row 1 has no stored
    // value for status and reads 'active' from the default. The undo must bring it back reading
    // the same. In the conflict cases the kept row, 2 or y, was deleted or changed, so the deleted
    // row would no longer be a duplicate of anything.
    const Case cases[] = {
        {"rows stored before a column with a default was added",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b');"
         "ALTER TABLE t ADD COLUMN status TEXT NOT NULL DEFAULT 'active';",
         "f", "", ""},
        {"without row numbers, a virtual generated column first",
         "CREATE TABLE t(v AS (f || '!') VIRTUAL, k TEXT PRIMARY KEY, id, f) WITHOUT ROWID;"
         "INSERT INTO t VALUES ('x', 1, 'a'), ('y', 2, 'a'), ('z', 3, 'b');",
         "f", "", ""},
        {"the table made again, with the same definition and other rows",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b');", "f",
         "DROP TABLE t; CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (9, 'z');",
         "1 row has changed since (the first: row 2 of t, which the de-duplication kept, is gone)"},
        {"the row kept given another value",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f, g); INSERT INTO t VALUES (1, 'a', 1), (2, 'a', 1), (3, 'b', 1);",
         "f", "UPDATE t SET f = 'other' WHERE id = 2",
         "row 2 of t, which the de-duplication kept, holds other values in f"},
        {"the row kept of a table without row numbers deleted",
         "CREATE TABLE t(k TEXT PRIMARY KEY, id, f) WITHOUT ROWID; INSERT INTO t VALUES ('x', 1, 'a'), ('y', 2, 'a');",
         "f", "DELETE FROM t WHERE k = 'y'",
         "the row of t with key (y), which the de-duplication kept, is gone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.schema);
        // The undo is judged by a snapshot of the contents and not by bytes, since deleting and
        // putting back rows may lay out the pages differently although every table reads the same.
        const std::string before = test::snapshot(path);
        db::HistoryFile history(db::HistoryFile::Opening::Temporary);
        // The history is attached for the delete alone, so that the de-duplication is the last
        // action in it when the undo asks for one.
        connection.SetHistory(&history);
        DeleteDuplicates(connection, query, "t", c.field);
        connection.SetHistory(nullptr);
        connection.Close();
        // This stops the test if the de-duplication changed nothing, in which case the comparison
        // after the undo would hold without proving anything.
        ASSERT_NE(test::snapshot(path), before);
        if (*c.since)
            test::createDatabase(path, c.since);
        const std::string bytes = test::fileBytes(path);
        if (!*c.conflict) {
            db::undoLastAction(history, connection);
            connection.Close();
            EXPECT_EQ(test::snapshot(path), before);
            continue;
        }
        // The dry run of the undo comes first and must meet the same conflict as the undo itself.
        // The bytes are compared after each, with those taken after the other program's change.
        for (const bool dryRun : {true, false}) {
            try {
                dryRun ? db::planUndoOfLastAction(history, connection) : db::undoLastAction(history, connection);
                ADD_FAILURE() << "not refused";
            } catch (const db::UndoConflict &conflict) {
                EXPECT_THAT(conflict.what(), HasSubstr(c.conflict));
            }
            connection.Close();
            EXPECT_EQ(test::fileBytes(path), bytes);
        }
    }
}

// Rows tied for a group's best go with it when a later row beats them; and a group counts once,
// wherever its losing rows stand against its best, in the de-duplication as in its dry run.
TEST_F(DeleteDuplicatesTest, TiesBeatenLaterGoAndEveryGroupThatLosesRowsIsCounted)
{
    struct Case {
        const char *name;
        const char *rows;
        DuplicateRule::Keep keep;
        std::vector<std::string> kept;
        std::int64_t groups;
    };
    // In the first case rows 1 and 2 tie at score 1 until row 3 brings 2, so both must go, not
    // just the one remembered as the best so far. In the second the best row comes first in each
    // group, at scores 1 and 2, and the losers follow it: rows 2, 3 and 5 go, from two groups.
    const Case cases[] = {
        {"a tie beaten by a later row", "(1, 'x', 1), (2, 'x', 1), (3, 'x', 2)", DuplicateRule::Keep::Largest, {"3"}, 1},
        {"the smallest first, the rows that go after it", "(1, 'x', 1), (2, 'x', 5), (3, 'x', 7), (4, 'y', 2), (5, 'y', 3)",
         DuplicateRule::Keep::Smallest, {"1", "4"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, f, score); INSERT INTO t VALUES ") + c.rows + ";");
        // The rule starts out keeping by id and is then switched to score. With ids the first case
        // would keep row 3 either way, but the second, which keeps the smallest, depends on the
        // scores being compared within each group.
        DuplicateRule rule = DuplicateRule::byField("f");
        rule.keepBy = "score";
        rule.keep = c.keep;
        const Deduplicated done = DeleteDuplicates(connection, "t", rule);
        EXPECT_EQ(done.counts.groups, c.groups);
        connection.Close();
        EXPECT_THAT(rowsOf(path, "SELECT id FROM t ORDER BY id"), ElementsAreArray(c.kept));
    }
}

} // namespace
} // namespace rowsifter::dedup
