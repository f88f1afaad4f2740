/*
 * Drives the command-line tool and checks what it prints, its exit status and what it does to the
 * files. The helper cli() runs a command inside the test process and collects its two output
 * streams; the built tool is started as a process where a signal, a terminal or a size limit plays
 * a part. Fixture tests begin with a fresh database of awkward names and repeated values, and
 * others work in a folder of their own. Bytes or snapshots taken before a command are compared
 * afterwards to prove that a refusal changed nothing.
 */
#include "cli/CliCommand.h"
#include "cli/CliDatabase.h"

#include "db/catalogue/DatabaseInfoText.h"

#include "support/FaultyVfs.h"
#include "support/Process.h"
#include "support/Snapshot.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace rowsifter::cli {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using test::TempDir;

// Keeps the two streams apart, so that a test can tell rows on standard output from messages on
// standard error. The status is 0 for success, 1 for a command that failed and 2 for words that do
// not fit the usage.
struct CliOutcome {
    int status;
    std::string out;
    std::string err;
};

// The words leave out the program's name, which runProcess needs as its first word. Since the
// command runs in this process, it sees the working folder and the umask that a test has set.
CliOutcome cli(std::vector<std::string> words)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = runCli(words, out, err);
    return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In "with blank" the column bracket holds 1, 2, 2, NULL, NULL: rows 2 and 3 form one
        // group and rows 4 and 5 another, of NULLs. In "order" rows 1 and 2 repeat both the text
        // and the blob. AUTOINCREMENT makes the engine add its own table sqlite_sequence, which
        // the listings below must leave out.
        test::createDatabase(path, R"sql(
            CREATE TABLE "with blank"(id INTEGER PRIMARY KEY, "the ""name""" TEXT, [bracket] INT);
            INSERT INTO "with blank" VALUES (1, 'x', 1), (2, 'x', 2), (3, NULL, 2), (4, NULL, NULL), (5, 'y', NULL);
            CREATE TABLE "order"(id INTEGER PRIMARY KEY, "编号" TEXT, data BLOB);
            INSERT INTO "order" VALUES (1, '甲', x'00ff'), (2, '甲', x'00ff'), (3, '乙', NULL);
            CREATE TABLE "表"(x);
            CREATE TABLE my_sqlite_log(x);
            CREATE TABLE counter(id INTEGER PRIMARY KEY AUTOINCREMENT, v);
            INSERT INTO counter(v) VALUES (1);
            CREATE TABLE "a[b]"(x);
            CREATE TABLE "q""[x"(x);
            CREATE VIEW "orders view" AS SELECT "编号" FROM "order";
            CREATE VIEW plain_view AS SELECT 1 AS one;
        )sql");
    }

    // dir must stay declared before path: members are initialised in the order of their
    // declaration, and path asks dir for its file name.
    TempDir dir;
    std::string path = dir.file("tricky.db");
};

TEST_F(CliTest, ListsTablesAndViewsInDisplayFormAndCatalogueOrder)
{
    const CliOutcome tables = cli({"tables", path});
    // The names sort without their marks, so q"[x comes between plain_view and "with blank", and
    // views stand among the tables. A blank, a bracket, a keyword or a letter outside ASCII puts a
    // name in double quotes; a name that holds a double quote is put in backquotes instead.
    EXPECT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(tables.out, "\"a[b]\"\ncounter\nmy_sqlite_log\n\"order\"\n\"orders view\"\nplain_view\n`q\"[x`\n"
                          "\"with blank\"\n\"表\"\n");
    const CliOutcome views = cli({"views", path});
    EXPECT_EQ(views.out, "\"orders view\"\nplain_view\n");
}

TEST_F(CliTest, ListsFieldsAsBareNames)
{
    // The doubled quotes in the CREATE TABLE stand for single ones, so the field's name is: the
    // "name". It is printed without marks, and the table is likewise named to the command without
    // any.
    EXPECT_EQ(cli({"fields", path, "with blank"}).out, "id\nthe \"name\"\nbracket\n");
    EXPECT_EQ(cli({"fields", path, "orders view"}).out, "编号\n");
    const CliOutcome missing = cli({"fields", path, "no such table"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "no such table: no such table\n");

    const std::string generated = dir.file("generated.db");
    test::createDatabase(generated, "CREATE TABLE g(a, twice AS (a * 2), label AS ('#' || a) STORED);");
    EXPECT_EQ(cli({"fields", generated, "g"}).out, "a\ntwice\nlabel\n");
}

TEST_F(CliTest, FindPrintsTheRowsThenTheStatusLine)
{
    const CliOutcome plain = cli({"find", path, "with blank", "bracket"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The count is 2, not 4: the two rows with bracket 2 are duplicates, while the two rows with
    // NULL are not counted by find.
    EXPECT_THAT(plain.out, MatchesRegex("重复数据:2 耗时[0-9]+毫秒\n"));

    const CliOutcome rows = cli({"find", path, "order", "编号", "--rows"});
    EXPECT_THAT(rows.out, MatchesRegex("甲\n甲\n重复数据:2 耗时[0-9]+毫秒\n"));

    // The option stands before the path here, so the parser must take options from among the
    // positional words and not just after them.
    const CliOutcome blobs = cli({"find", "--rows", path, "order", "data"});
    EXPECT_THAT(blobs.out, MatchesRegex("X'00FF'\nX'00FF'\n重复数据:2 耗时[0-9]+毫秒\n"));
}

TEST_F(CliTest, DedupDeletesAfterAnOptionalBackupThatNeverOverwrites)
{
    const std::string backup = dir.file("before.db");
    const CliOutcome run = cli({"dedup", path, "with blank", "bracket", "--backup", backup});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, MatchesRegex("Backup written to .*before.db\n去重完成 耗时[0-9]+毫秒\ndeleted 2 rows in 2 groups\n"));
    // The row with the largest id stays in each group: 3 out of 2 and 3, and 5 out of 4 and 5. Row
    // 1 has no duplicate. The backup checked next still has 5 rows, since it is written before the
    // delete.
    EXPECT_EQ(test::queryColumn(path, "SELECT id FROM \"with blank\""), (std::vector<std::string>{"1", "3", "5"}));
    EXPECT_EQ(test::queryInteger(backup, "SELECT count(*) FROM \"with blank\""), 5);
    EXPECT_EQ(test::queryColumn(backup, "SELECT sql FROM sqlite_schema"),
              test::queryColumn(path, "SELECT sql FROM sqlite_schema"));

    const std::string kept = test::fileBytes(backup);
    const std::string before = test::fileBytes(path);
    // The backup's name is taken by now. The command must fail before it deletes, or rows would go
    // without the copy that the user asked for, so both files are compared byte for byte.
    const CliOutcome again = cli({"dedup", path, "order", "编号", "--backup", backup});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("already exists"));
    EXPECT_EQ(test::fileBytes(backup), kept);
    EXPECT_EQ(test::fileBytes(path), before) << "nothing deleted without the backup";
}

// The process's working folder for one scope: a relative name is where the engine might read a
// URI or an in-memory database instead of a file.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path &folder) : m_home(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    // The working folder belongs to the whole process. In the tests an InFolder is declared after
    // its TempDir, so it is destroyed first and the process has left the folder before the TempDir
    // goes.
    ~InFolder() { std::filesystem::current_path(m_home); }
    // A copy would go back to the home folder at its own end, while the scope of the first object
    // still relies on the other folder.
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    std::filesystem::path m_home;
};

// A directory is listed in no fixed order; the set makes the names comparable, and an unexpected
// extra file shows up as a difference.
std::set<std::string> filesIn(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(CliBackup, NeverGoesToTheDatabaseOrOneOfItsJournalFilesUnderAnyOfItsNames)
{
    TempDir dir;
    const InFolder inFolder(dir.path());
    test::createDatabase("x.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'), ('a');");
    // A second name of the same file: whoever opens it by that name has its journal beside it.
    std::filesystem::create_directory("e");
    std::filesystem::create_hard_link("x.db", "e/hard.db");
    const std::string before = test::fileBytes("x.db");
    // The cases cross the two names of the one file: opened as e/hard.db, the database must not be
    // copied to x.db-journal either, which is a journal's name for whoever opens x.db. The last
    // case spells its folder in a roundabout way, so that comparing the paths as texts would miss
    // the match.
    const struct {
        const char *database;
        const char *backup;
    } cases[] = {
        {"x.db", "x.db-journal"}, {"x.db", "./x.db-wal"},       {"x.db", "x.db-shm"},
        {"x.db", "x.db"},         {"e/hard.db", "x.db-journal"}, {"x.db", "e/hard.db-wal"},
        {"e/hard.db", "x.db"},    {"e/../e/hard.db", "./e/hard.db-shm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.database) + " to " + c.backup);
        const CliOutcome run = cli({"dedup", c.database, "t", "f", "--backup", c.backup});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "") << "no backup reported";
        EXPECT_EQ(run.err, "cannot back up to " + std::string(c.backup) +
                               ": that is the database's own file or one of its journal files (-journal, -wal, -shm)\n");
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"e", "x.db"}));
        EXPECT_EQ(filesIn("e"), std::set<std::string>{"hard.db"});
        // The comparison stands inside EXPECT_TRUE so that a failure does not print both files
        // whole.
        EXPECT_TRUE(test::fileBytes("x.db") == before) << "nothing deleted without the backup";
    }

    // Another file of a companion's name is no companion.
    test::createDatabase("other.db", "");
    // The suffix alone forbids nothing: other.db exists but is a different file from e/hard.db, so
    // the name other.db-journal may be used for the backup.
    const CliOutcome beside = cli({"dedup", "e/hard.db", "t", "f", "--backup", "other.db-journal"});
    EXPECT_EQ(beside.status, 0) << beside.err;
}

TEST(CliUndo, TheRecordIsANewFileNeverTheDatabaseOrOneOfItsJournalFiles)
{
    TempDir dir;
    const InFolder inFolder(dir.path());
    test::createDatabase("x.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('a'), ('a');");
    std::filesystem::create_directory("e");
    std::filesystem::create_hard_link("x.db", "e/hard.db");
    test::createDatabase("taken.undo", "CREATE TABLE mine(x)");
    const std::string before = test::fileBytes("x.db");
    const std::string taken = test::fileBytes("taken.undo");
    // taken.undo is refused because it exists, whatever it holds; the other names are refused
    // because they belong to the database, which the last case opens under its second name.
    const struct {
        const char *database;
        const char *record;
        const char *message;
    } cases[] = {
        {"x.db", "taken.undo", "taken.undo already exists; a record of changes never overwrites a file\n"},
        {"x.db", "x.db", "cannot record the changes into x.db: that is the database's own file or one of its "
                         "journal files (-journal, -wal, -shm)\n"},
        {"x.db", "x.db-journal", "cannot record the changes into x.db-journal: that is the database's own file or "
                                 "one of its journal files (-journal, -wal, -shm)\n"},
        {"e/hard.db", "x.db-wal", "cannot record the changes into x.db-wal: that is the database's own file or one "
                                  "of its journal files (-journal, -wal, -shm)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.database) + " into " + c.record);
        const CliOutcome run = cli({"dedup", c.database, "t", "f", "--undo-file", c.record});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"e", "taken.undo", "x.db"}));
        EXPECT_TRUE(test::fileBytes("x.db") == before) << "nothing deleted without its record";
        EXPECT_TRUE(test::fileBytes("taken.undo") == taken);
    }
    // A de-duplication that fails leaves no record behind, so the same name can be used again.
    EXPECT_EQ(cli({"dedup", "x.db", "t", "nope", "--undo-file", "t.undo"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists("t.undo"));
    // A dry run leaves no change to record, so the two options together are a usage error, status
    // 2, and not a failed command.
    EXPECT_EQ(cli({"dedup", "x.db", "t", "f", "--undo-file", "t.undo", "--dry-run"}).status, 2);
}

TEST(CliUndo, TakesTheDeDuplicationBackOrRefusesWholeWhenARowChangedSince)
{
    TempDir dir;
    const InFolder inFolder(dir.path());
    // The payloads are values that a careless record would bend: 9007199254740993 is 2^53 + 1 and
    // would be rounded if it passed through a double, and the blob holds a zero byte.
    // De-duplication by f deletes rows 1 and 3. The children 10 and 11 go with row 1 by the
    // cascade, while child 12 belongs to row 5 and stays.
    test::createDatabase("x.db", R"sql(
        CREATE TABLE t(id INTEGER PRIMARY KEY, f, payload);
        INSERT INTO t VALUES (1, 'a', 0.1), (2, 'a', x'00ff'), (3, 'b', 9007199254740993), (4, 'b', -0.0), (5, 'c', NULL);
        CREATE TABLE child(id INTEGER PRIMARY KEY, tid REFERENCES t(id) ON DELETE CASCADE);
        INSERT INTO child VALUES (10, 1), (11, 1), (12, 5);
    )sql");
    const std::string original = test::snapshot("x.db");
    const CliOutcome dedup = cli({"dedup", "x.db", "t", "f", "--undo-file", "t.undo", "--quiet"});
    ASSERT_EQ(dedup.status, 0) << dedup.err;
    EXPECT_THAT(dedup.out, EndsWith("deleted 2 rows in 2 groups; 2 rows of other tables changed with them\n"
                                    "recorded in t.undo; rowsifter-cli undo takes it back\n"));
    // The record holds the deleted rows themselves, so its file may be read and written by its
    // owner alone.
    EXPECT_EQ(std::filesystem::status("t.undo").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string deduplicated = test::fileBytes("x.db");

    // The dry run says what would come back and changes nothing.
    const CliOutcome planned = cli({"undo", "x.db", "t.undo", "--dry-run"});
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_EQ(planned.out, "would restore 2 rows of t; 2 rows of other tables would change back with them\n");
    EXPECT_TRUE(test::fileBytes("x.db") == deduplicated);

    // A row that took a deleted row's number: refused whole, the file as it was.
    test::createDatabase("x.db", "INSERT INTO t VALUES (1, 'new', NULL)");
    // createDatabase runs its SQL on the file that is already there, which is how this test
    // changes the database between two commands.
    const std::string reused = test::fileBytes("x.db");
    // Only row 1 is in the way; row 3 and the child rows could come back. The undo must still
    // refuse as a whole, because a part of it would leave a state that the table never had.
    const CliOutcome conflict = cli({"undo", "x.db", "t.undo"});
    EXPECT_EQ(conflict.status, 1);
    EXPECT_EQ(conflict.out, "");
    EXPECT_EQ(conflict.err, "cannot undo: 1 row has changed since (the first: row 1 of t is there again); nothing "
                            "was changed\n");
    EXPECT_TRUE(test::fileBytes("x.db") == reused);

    // Mended, it goes through: every row as it was, once.
    test::createDatabase("x.db", "DELETE FROM t WHERE id = 1");
    const CliOutcome undone = cli({"undo", "x.db", "t.undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out, "restored 2 rows of t; 2 rows of other tables changed back with them\n");
    EXPECT_EQ(test::snapshot("x.db"), original);
    // Once taken back, the change is gone from the record, so a second undo finds nothing and
    // cannot insert the rows twice.
    EXPECT_EQ(cli({"undo", "x.db", "t.undo"}).err, "nothing to undo: t.undo records no change\n");

    // A record applied to a table of other columns is refused.
    ASSERT_EQ(cli({"dedup", "x.db", "t", "f", "--undo-file", "again.undo"}).status, 0);
    test::createDatabase("x.db", "ALTER TABLE t ADD COLUMN extra");
    const std::string altered = test::fileBytes("x.db");
    // The table has gained a column since the record was made, so the recorded rows no longer
    // match its definition. The check is on the definition: the rows themselves were not touched
    // in between.
    const CliOutcome other = cli({"undo", "x.db", "again.undo"});
    EXPECT_EQ(other.status, 1);
    EXPECT_THAT(other.err, HasSubstr("is not defined as it was when the change was recorded"));
    EXPECT_TRUE(test::fileBytes("x.db") == altered);
    // The database is given as its own record: a file that is a valid database but no record must
    // be told apart from one.
    EXPECT_THAT(cli({"undo", "x.db", "x.db"}).err, HasSubstr("not a record of changes made by this program"));
}

// A record is taken back on the file it was made on only, unless the user says otherwise; a
// de-duplication that deleted nothing leaves no record; and the messages are one line each,
// whatever a table's name or a key holds.
TEST(CliUndo, ARecordGoesBackToItsOwnFileAndSaysWhatItDidOnOneLine)
{
    TempDir dir;
    const InFolder inFolder(dir.path());
    // The line break inside the table's name is a real one. Table w has no row number and its
    // first key is the three bytes a, NUL, b. It has an id beside the key, because the row to keep
    // is chosen by id unless --keep-by names another column.
    test::createDatabase("x.db", R"sql(
        CREATE TABLE "odd
name"(id INTEGER PRIMARY KEY, f);
        INSERT INTO "odd
name" VALUES (1, 'a'), (2, 'a'), (3, 'b');
        CREATE TABLE w(k TEXT PRIMARY KEY, id, f) WITHOUT ROWID;
        INSERT INTO w VALUES (CAST(x'610062' AS TEXT), 1, 'a'), ('y', 2, 'a');
    )sql");
    const std::string original = test::snapshot("x.db");
    ASSERT_EQ(cli({"dedup", "x.db", "odd\nname", "f", "--undo-file", "odd.undo", "--quiet"}).status, 0);

    // Another file, even a copy of the very database, is refused, and left as it was.
    std::filesystem::copy_file("x.db", "copy.db");
    const std::string copied = test::fileBytes("copy.db");
    // The copy was made after the de-duplication, so its rows would fit the record exactly. It is
    // refused for being another file, not for its content.
    const CliOutcome other = cli({"undo", "copy.db", "odd.undo"});
    EXPECT_EQ(other.status, 1);
    // The message gives canonical paths, with symbolic links resolved, so the expected text must
    // resolve them as well; the temporary folder may be reached through such a link.
    EXPECT_EQ(other.err, "cannot undo: the change was recorded on " + std::filesystem::canonical("x.db").string() +
                             ", and " + std::filesystem::canonical("copy.db").string() +
                             " is another file; nothing was changed\n");
    EXPECT_TRUE(test::fileBytes("copy.db") == copied);
    // Meant, it goes there; the table's name stays on its line.
    const CliOutcome meant = cli({"undo", "copy.db", "odd.undo", "--other-file", "--dry-run"});
    EXPECT_EQ(meant.out, "would restore 1 row of \"odd\\nname\"\n");
    EXPECT_TRUE(test::fileBytes("copy.db") == copied);
    // The dry run on the copy did not use the record up: it still takes the row back here, on the
    // file it was made on.
    const CliOutcome undone = cli({"undo", "x.db", "odd.undo"});
    EXPECT_EQ(undone.out, "restored 1 row of \"odd\\nname\"\n");
    EXPECT_EQ(test::snapshot("x.db"), original);

    // Nothing to delete, nothing recorded.
    const CliOutcome none = cli({"dedup", "x.db", "odd\nname", "id", "--undo-file", "none.undo", "--quiet"});
    // Each id occurs once, so grouping by id finds no duplicate and nothing is deleted.
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_THAT(none.out, EndsWith("deleted 0 rows in 0 groups\nnothing was deleted, so nothing was recorded; "
                                   "none.undo was not written\n"));
    EXPECT_FALSE(std::filesystem::exists("none.undo"));

    // What cannot be recorded exactly is not done: a trigger that keeps a full-text index in step.
    test::createDatabase("x.db", "CREATE VIRTUAL TABLE notes USING fts5(body);"
                                 "CREATE TRIGGER noted AFTER DELETE ON \"odd\nname\" BEGIN "
                                 "INSERT INTO notes(body) VALUES (old.f); END;"
                                 "INSERT INTO \"odd\nname\" VALUES (4, 'b');");
    // Rows 1 to 4 now hold a, a, b, b, so rows 1 and 3 would go. Each delete fires the trigger,
    // whose insert into the fts5 table makes the engine write to that table's own storage tables,
    // notes_content among them.
    const std::string indexed = test::fileBytes("x.db");
    const CliOutcome inexact = cli({"dedup", "x.db", "odd\nname", "f", "--undo-file", "fts.undo", "--quiet"});
    // The refusal comes after the trigger's work has begun, so the equal bytes below also show
    // that the deletes and the index entries were rolled back together.
    EXPECT_EQ(inexact.status, 1);
    EXPECT_EQ(inexact.err, "cannot record the changes exactly, so they were not made: it changed notes_content, an "
                           "internal table of a virtual table (a full-text index, say), whose rows cannot be "
                           "recorded one by one\n");
    EXPECT_TRUE(test::fileBytes("x.db") == indexed);
    EXPECT_FALSE(std::filesystem::exists("fts.undo"));

    // Lines that a trigger wrote with the deleted rows go again, and are counted with them.
    test::createDatabase("x.db", "DROP TRIGGER noted; CREATE TABLE log(what); CREATE TRIGGER logged AFTER DELETE "
                                 "ON \"odd\nname\" BEGIN INSERT INTO log VALUES (old.id); END;");
    // The table named in another letter case, as the engine finds it.
    const CliOutcome logged = cli({"dedup", "x.db", "ODD\nNAME", "f", "--undo-file", "log.undo", "--quiet"});
    ASSERT_EQ(logged.status, 0) << logged.err;
    // Rows 1 and 3 were deleted and the trigger wrote one line for each; the undo removes those 2
    // lines and counts them as rows of other tables. The table appears in the letter case that the
    // command was given.
    EXPECT_EQ(cli({"undo", "x.db", "log.undo"}).out, "restored 2 rows of \"ODD\\nNAME\"; 2 rows of other tables "
                                                     "changed back with them\n");
    test::createDatabase("x.db", "DROP TRIGGER logged; DROP TABLE log;");

    // A key with a NUL byte is named whole.
    ASSERT_EQ(cli({"dedup", "x.db", "w", "f", "--undo-file", "w.undo", "--quiet"}).status, 0);
    // De-duplication kept y, with the larger id 2, and deleted the key with the NUL. The insert
    // takes that key again for another row. A message that ended the key at its NUL would name it
    // a, which is a different key.
    test::createDatabase("x.db", "INSERT INTO w VALUES (CAST(x'610062' AS TEXT), 5, 'new')");
    const CliOutcome conflict = cli({"undo", "x.db", "w.undo"});
    EXPECT_EQ(conflict.err, "cannot undo: 1 row has changed since (the first: the row of w with key (a\\0b) is there "
                            "again); nothing was changed\n");
}

TEST(CliSql, VacuumAndVacuumIntoRunAsTheEngineRunsThem)
{
    TempDir dir;
    const InFolder inFolder(dir.path());
    // One of the two rows is deleted again, so the copy made by VACUUM INTO must hold exactly 1.
    test::createDatabase("x.db", "CREATE TABLE t(v); INSERT INTO t VALUES (1), (2); DELETE FROM t WHERE v = 1;");
    // Opened, as a text without the four words is, it is carried out and then says that it
    // returns no rows, as a DROP TABLE does.
    const char *carriedOut = "The command was carried out and any change it made stays";
    const CliOutcome vacuum = cli({"sql", "x.db", "vacuum"});
    EXPECT_THAT(vacuum.err, StartsWith(carriedOut));
    const CliOutcome copied = cli({"sql", "x.db", "vacuum into 'out.db'"});
    EXPECT_THAT(copied.err, StartsWith(carriedOut));
    EXPECT_EQ(test::queryInteger("out.db", "SELECT count(*) FROM t"), 1);
    // This text holds the word delete, so it is executed and not opened, and ends with status 0.
    // The engine refuses VACUUM inside a transaction, so the command passes only if the tool opens
    // none around the statements.
    EXPECT_EQ(cli({"sql", "x.db", "delete from t where v = 0; vacuum"}).status, 0);
}

// Ctrl+C stops a command as the window's "停止" does: rolled back, no partial backup left, the
// database unchanged, and the status a shell expects of a stop.
TEST(CliSignal, CtrlCDuringABackupLeavesNoCopyAndTheDatabaseUnchanged)
{
    TempDir dir;
    const std::string database = dir.file("large.db");
    // 400000 rows with 200 digits each come to more than 80 MB, so that copying takes long enough
    // for the signal to arrive while it is under way.
    test::createDatabase(database, "CREATE TABLE t(id INTEGER PRIMARY KEY, f, payload);"
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                                   "INSERT INTO t SELECT i, i % 5000, printf('%0200d', i) FROM n;");
    const std::string before = test::fileBytes(database);
    const std::string original = test::snapshot(database);
    const std::string backup = dir.file("large.bak");
    const std::string err = dir.file("err.txt");
    // exec replaces the shell with the tool, so the signal reaches the tool itself and the exit
    // status is its own. The word cli only fills $0; the words from the tool's path on become
    // "$@".
    test::ChildProcess run({"/bin/bash", "-c", "exec \"$@\" 2>\"" + err + "\"", "cli", ROWSIFTER_CLI_PATH, "dedup",
                            database, "t", "f", "--backup", backup});
    // The signal comes as soon as the copy has begun.
    while (run.running() && !std::filesystem::exists(backup))
        std::this_thread::yield();
    run.kill(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a command that was ended by
    // Ctrl+C. Here the tool exits with it by itself, after it has cleaned up and written its
    // message.
    EXPECT_EQ(run.wait(), 130);
    std::ifstream message(err);
    const std::string said((std::istreambuf_iterator<char>(message)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "interrupted; the database was not changed\n");
    EXPECT_TRUE(test::fileBytes(database) == before);
    // Either the copy had not ended, and is gone, or it had, and stands whole.
    if (std::filesystem::exists(backup)) {
        EXPECT_EQ(test::snapshot(backup), original);
    }
}

TEST(CliBackup, AFileSizeLimitFailsTheBackupWhichLeavesNoPartOfItselfBehind)
{
    TempDir dir;
    const std::string database = dir.file("large.db");
    test::createDatabase(database, "CREATE TABLE t(id INTEGER PRIMARY KEY, f, payload);"
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                   "INSERT INTO t SELECT i, i % 5000, printf('%060d', i) FROM n;");
    // bash counts ulimit -f in blocks of 1024 bytes, so 256 blocks allow a file of 256 KiB. The
    // database must be well above that, or the copy would fit and the test would prove nothing.
    ASSERT_GT(std::filesystem::file_size(database), 1024u * 1024u);
    const std::string backup = dir.file("large.bak");
    const std::string before = test::fileBytes(database);
    // The limit's signal as a shell gives it, whatever this test was started with: the tool must
    // set it aside itself, or the signal ends it in the middle of the copy.
    std::signal(SIGXFSZ, SIG_DFL);
    const test::ProcessResult limited =
        test::runProcess({"/bin/bash", "-c", "ulimit -f 256; exec \"$@\"", "limited", ROWSIFTER_CLI_PATH, "dedup", database,
                          "t", "f", "--backup", backup});
    EXPECT_EQ(limited.exitCode, 1) << "ended by a signal, or not failed";
    EXPECT_EQ(limited.out, "");
    EXPECT_EQ(limited.err, "disk I/O error (File too large)\n");
    EXPECT_FALSE(std::filesystem::exists(backup)) << "a partial copy was left";
    EXPECT_TRUE(test::fileBytes(database) == before);

    // Nothing left behind blocks the next try.
    const test::ProcessResult again = test::runProcess({ROWSIFTER_CLI_PATH, "dedup", database, "t", "f", "--backup", backup});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // The copy holds the 20000 rows from before the delete, which also shows that the failed first
    // run removed none.
    EXPECT_EQ(test::queryInteger(backup, "SELECT count(*) FROM t"), 20000);
}

TEST(CliBackup, TheCopyIsTheFileOfThatVeryNameAndNoMoreOpenThanTheDatabase)
{
    using std::filesystem::perms;
    // As a URI the first name would mean precious.db, and the next two would mean a database in
    // memory; each must be taken as the plain name of a new file. The copy gets the database's
    // read and write permissions without the execute ones: 0755 gives 0644.
    const struct {
        const char *name;
        perms database;
        perms copy;
    } cases[] = {
        {"file:precious.db", perms(0600), perms(0600)},
        {"file::memory:", perms(0640), perms(0640)},
        {":memory:", perms(0644), perms(0644)},
        {"plain.db", perms(0755), perms(0644)},
    };
    // Without a umask, the permissions of the copy come from the database's alone.
    const mode_t umaskBefore = ::umask(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const InFolder inFolder(dir.path());
        test::createDatabase("a.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t(f) VALUES ('x'), ('x');");
        test::createDatabase("precious.db", "CREATE TABLE mine(v); INSERT INTO mine VALUES ('keep me');");
        std::filesystem::permissions("a.db", c.database, std::filesystem::perm_options::replace);
        const std::string precious = test::fileBytes("precious.db");

        const CliOutcome run = cli({"dedup", "a.db", "t", "f", "--backup", c.name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, StartsWith("Backup written to " + std::string(c.name) + "\n"));
        EXPECT_TRUE(test::fileBytes("precious.db") == precious) << "another file than the one named was written";
        // The set holds the copy under the very name given, so a backup that went into memory or
        // to another file would be noticed here.
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"a.db", "precious.db", c.name}));
        // Read back under a name that the test's own engine cannot take for anything but a file.
        const std::string copy = "./" + std::string(c.name);
        EXPECT_EQ(test::queryColumn(copy, "SELECT f FROM t"), (std::vector<std::string>{"x", "x"}));
        // A copy more open than its source would let others read rows that the database keeps from
        // them.
        EXPECT_EQ(std::filesystem::status(copy).permissions(), c.copy);
        EXPECT_EQ(test::queryInteger("a.db", "SELECT count(*) FROM t"), 1);
    }
    ::umask(umaskBefore);
}

TEST_F(CliTest, DedupSaysHowManyRowsWentAndHowManyRowsOfOtherTablesChangedWithThem)
{
    const std::string shop = dir.file("shop.db");
    // Rows 3 and 5 stay, so rows 1, 2 and 4 go: 3 rows in 2 groups. The cascade deletes the two
    // lines of row 1. The trigger updates the single row of tally three times, which counts as one
    // changed row. So 2 + 1 = 3 rows of other tables are reported.
    test::createDatabase(shop, "CREATE TABLE t(id INTEGER PRIMARY KEY, f);"
                               "INSERT INTO t VALUES (1,'a'),(2,'a'),(3,'a'),(4,'b'),(5,'b'),(6,'c');"
                               "CREATE TABLE line(p REFERENCES t(id) ON DELETE CASCADE);"
                               "INSERT INTO line VALUES (1),(1),(6);"
                               "CREATE TABLE tally(n); INSERT INTO tally VALUES (0);"
                               "CREATE TRIGGER k AFTER DELETE ON t BEGIN UPDATE tally SET n = n + 1; END;");
    // The dry run foretells the effects of the cascade and the trigger too. The real run after it
    // must find the same numbers, which shows that the dry run left nothing changed.
    EXPECT_THAT(cli({"dedup", shop, "t", "f", "--dry-run"}).out,
                StartsWith("2 groups have rows to delete; 3 rows would be deleted\n"
                           "(3 rows of other tables would change with them: foreign keys, triggers)\n"));
    const CliOutcome run = cli({"dedup", shop, "t", "f"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, MatchesRegex("去重完成 耗时[0-9]+毫秒\n"
                                      "deleted 3 rows in 2 groups; 3 rows of other tables changed with them\n"));
    EXPECT_THAT(cli({"dedup", shop, "t", "f"}).out, MatchesRegex("去重完成 耗时[0-9]+毫秒\ndeleted 0 rows in 0 groups\n"));
}

TEST_F(CliTest, DedupDryRunListsEachGroupAndDeletesNothing)
{
    const std::string before = test::fileBytes(path);
    const CliOutcome plan = cli({"dedup", path, "with blank", "bracket", "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    // A line holds the group's value, the row that stays and the rows that go, parted by tabs. The
    // first line starts with a tab because its value is NULL, which prints as nothing.
    EXPECT_EQ(plan.out, "2 groups have rows to delete; 2 rows would be deleted\n"
                        "\tkeep 5\tdelete 4\n"
                        "2\tkeep 3\tdelete 2\n");
    // The limit cuts only the list: with 0 no group is listed, but the totals still count it and
    // the last line says how many were left out.
    EXPECT_EQ(cli({"dedup", path, "order", "data", "--dry-run", "--limit", "0"}).out,
              "1 group has rows to delete; 1 row would be deleted\n(1 more group not listed)\n");
    EXPECT_EQ(cli({"dedup", path, "order", "编号", "--dry-run"}).out,
              "1 group has rows to delete; 1 row would be deleted\n甲\tkeep 2\tdelete 1\n");
    EXPECT_EQ(test::fileBytes(path), before);
}

TEST_F(CliTest, DedupDryRunListsExactlyTheGroupsTheDeleteRemovesAndRefusesWhatItRefuses)
{
    const std::string g = dir.file("g.db");
    // The values a and c occur once and must not be listed. Group b has rows 2, 3 and 4, group d
    // has rows 6 and 7, so 3 rows are to go.
    test::createDatabase(g, "CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT);"
                            "INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'b'),(4,'b'),(5,'c'),(6,'d'),(7,'d');"
                            "CREATE VIEW v AS SELECT * FROM t; CREATE VIEW w AS SELECT f FROM t;");
    EXPECT_EQ(cli({"dedup", g, "t", "f", "--dry-run"}).out,
              "2 groups have rows to delete; 3 rows would be deleted\nb\tkeep 4\tdelete 2,3\nd\tkeep 7\tdelete 6\n");
    EXPECT_EQ(cli({"dedup", g, "t", "f", "--dry-run", "--limit", "1"}).out,
              "2 groups have rows to delete; 3 rows would be deleted\nb\tkeep 4\tdelete 2,3\n"
              "(1 more group not listed)\n");
    for (const std::string view : {"v", "w"}) { // w has no id: the delete's refusal comes first all the same
        const CliOutcome planned = cli({"dedup", g, view, "f", "--dry-run"});
        EXPECT_EQ(planned.status, 1);
        EXPECT_EQ(planned.err, "cannot modify " + view + " because it is a view\n");
        // The dry run and the delete must refuse in the same words, or a plan could look possible
        // that the command then rejects.
        EXPECT_EQ(cli({"dedup", g, view, "f"}).err, planned.err);
    }
    EXPECT_EQ(test::queryInteger(g, "SELECT count(*) FROM t"), 7);
}

TEST_F(CliTest, FindAndDedupTakeSeveralFieldsAndAChoiceOfTheRowThatStays)
{
    const std::string cells = dir.file("cells.db");
    // One column is named --rows, just like an option. Rows 1, 2 and 5 agree in lac and cell; row
    // 3 shares only their lac.
    test::createDatabase(cells, "CREATE TABLE towers(id INTEGER PRIMARY KEY, lac, cell, \"--rows\", seen TEXT);"
                                "INSERT INTO towers VALUES (1, 10, 1, 'x', '2024-03-01'), (2, 10, 1, 'x', '2024-01-01'),"
                                "(3, 10, 2, 'x', '2024-02-01'), (4, 11, 1, 'y', NULL), (5, 10, 1, 'x', '2024-02-01');");
    EXPECT_THAT(cli({"find", cells, "towers", "lac", "cell", "--rows"}).out,
                MatchesRegex("10\t1\n10\t1\n10\t1\n重复数据:3 耗时[0-9]+毫秒\n"));
    // After "--" the word --rows is a field, so no rows are printed. Grouping by that field and
    // lac puts rows 1, 2, 3 and 5 together, hence 4; naming the field twice makes no difference.
    EXPECT_THAT(cli({"find", cells, "towers", "--", "--rows", "lac", "--rows"}).out,
                MatchesRegex("重复数据:4 耗时[0-9]+毫秒\n")) << "after --, a field named like an option";

    // The smallest seen wins: row 2 with 2024-01-01 stays. The line names rows by their seen
    // values instead of their ids, and lists those to delete in ascending order.
    EXPECT_EQ(cli({"dedup", cells, "towers", "lac", "cell", "--keep-by", "seen", "--keep", "smallest", "--dry-run"}).out,
              "1 group has rows to delete; 2 rows would be deleted\n"
              "10\t1\tkeep seen 2024-01-01\tdelete seen 2024-02-01,2024-03-01\n");
    const CliOutcome run = cli({"dedup", cells, "towers", "lac", "cell", "--keep-by", "seen", "--keep", "smallest"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::queryColumn(cells, "SELECT id FROM towers"), (std::vector<std::string>{"2", "3", "4"}));
    // A word that --keep does not know is a usage error, found in the arguments; a column that the
    // table lacks is known only from the database and fails as a command.
    EXPECT_EQ(cli({"dedup", cells, "towers", "lac", "--keep", "newest"}).status, 2);
    EXPECT_EQ(cli({"dedup", cells, "towers", "lac", "--keep-by", "nope"}).err, "no such column: towers.nope\n");
}

TEST_F(CliTest, NearDuplicatesAreFoundAndDeletedByTheKeysOfTheMatchMode)
{
    const std::string shops = dir.file("shops.db");
    // Rows 1 and 2 hold the same two words in another order, parted by a full-width comma and a
    // full-width blank. Rows 3 and 4 differ in accent, comma, letter case and the number of
    // blanks.
    test::createDatabase(shops, "CREATE TABLE shops(id INTEGER PRIMARY KEY, address TEXT);"
                                "INSERT INTO shops VALUES (1, '北京市，朝阳区'), (2, '朝阳区　北京市'), (3, 'Café, Paris'),"
                                "(4, 'cafe  PARIS'), (5, 'b'), (6, NULL), (7, NULL);");
    EXPECT_THAT(cli({"find", shops, "shops", "address", "--match", "fingerprint", "--rows"}).out,
                MatchesRegex("北京市，朝阳区\n朝阳区　北京市\nCafé, Paris\ncafe  PARIS\n重复数据:4 耗时[0-9]+毫秒\n"))
        << "the values as stored, never their keys";
    // Normalized keys leave both pairs apart: the words of the first stand in another order, and
    // the second differs in its accent and comma.
    EXPECT_THAT(cli({"find", shops, "shops", "address", "--match", "normalized", "--rows"}).out,
                MatchesRegex("重复数据:0 耗时[0-9]+毫秒\n"));

    // Each group line starts with its key; NULLs group too, as without --match.
    EXPECT_EQ(cli({"dedup", shops, "shops", "address", "--match", "fingerprint", "--dry-run"}).out,
              "3 groups have rows to delete; 3 rows would be deleted\n"
              "\tkeep 7\tdelete 6\n"
              "cafe paris\tkeep 4\tdelete 3\n"
              "北京市 朝阳区\tkeep 2\tdelete 1\n");
    const CliOutcome run = cli({"dedup", shops, "shops", "address", "--match", "fingerprint"});
    EXPECT_EQ(run.status, 0) << run.err;
    // One row is left of each group, the one with the largest id: 2, 4 and, of the two NULLs, 7.
    // Row 5 never had a duplicate.
    EXPECT_EQ(test::queryColumn(shops, "SELECT id FROM shops"), (std::vector<std::string>{"2", "4", "5", "7"}));
    // The names of the modes are matched exactly, so a capital letter makes the word unknown.
    EXPECT_EQ(cli({"dedup", shops, "shops", "address", "--match", "Fingerprint"}).status, 2);
}

TEST_F(CliTest, NullsDistinctKeepsEveryRowWithANullFieldAndFindListsTheSameRowsEitherWay)
{
    // The field holds x, x, NULL, NULL, y.
    const std::string field = "the \"name\"";
    // What both the default and --nulls equal must print: the two NULLs form a group of their own,
    // from which row 3 goes, and y has no duplicate.
    const std::string nullsEqual = "2 groups have rows to delete; 2 rows would be deleted\n"
                                   "\tkeep 4\tdelete 3\n"
                                   "x\tkeep 2\tdelete 1\n";
    EXPECT_EQ(cli({"dedup", path, "with blank", field, "--dry-run"}).out, nullsEqual);
    EXPECT_EQ(cli({"dedup", path, "with blank", field, "--dry-run", "--nulls", "equal"}).out, nullsEqual);
    EXPECT_EQ(cli({"dedup", path, "with blank", field, "--dry-run", "--nulls", "distinct"}).out,
              "1 group has rows to delete; 1 row would be deleted\nx\tkeep 2\tdelete 1\n");

    // find leaves NULLs out under both settings, so the option changes nothing here: x twice,
    // count 2.
    for (const char *nulls : {"equal", "distinct"}) {
        const CliOutcome found = cli({"find", path, "with blank", field, "--rows", "--nulls", nulls});
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_THAT(found.out, MatchesRegex("x\nx\n重复数据:2 耗时[0-9]+毫秒\n")) << nulls;
    }

    // A wrong letter case, an empty value, an unknown word and a missing value are each refused as
    // usage errors instead of falling back to the default, under which dedup would delete more
    // rows.
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"dedup", path, "with blank", field, "--nulls", "Distinct"},
             {"dedup", path, "with blank", field, "--dry-run", "--nulls", ""},
             {"find", path, "with blank", field, "--nulls", "ignore"},
             {"find", path, "with blank", field, "--nulls"}}) {
        const CliOutcome outcome = cli(words);
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(words);
    }
    EXPECT_THAT(cli({"find", path, "with blank", field, "--nulls", "ignore"}).err,
                StartsWith("rowsifter-cli: --nulls is equal or distinct, not ignore\n"));

    const CliOutcome run = cli({"dedup", path, "with blank", field, "--nulls", "distinct"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only row 1 went. Rows 3 and 4 both hold NULL and both stay, since under distinct a NULL
    // equals nothing, not even another NULL.
    EXPECT_EQ(test::queryColumn(path, "SELECT id FROM \"with blank\""), (std::vector<std::string>{"2", "3", "4", "5"}));

    const std::string help = cli({"--help"}).out;
    EXPECT_THAT(help, HasSubstr("[--match MODE] [--nulls equal|distinct] [--quiet]"));
    EXPECT_THAT(help, HasSubstr("[--match MODE] [--nulls equal|distinct] [--keep-by COLUMN]"));
}

TEST_F(CliTest, DedupKeepsByTheRowNumberAndTellsACommaInAValueFromTheSeparator)
{
    const std::string log = dir.file("log.db");
    // The table has no id, so the row to keep must be chosen by --keep-by. Device d1 has the row
    // numbers 1, 2 and 4, and d2 has 3 and 5.
    test::createDatabase(log, "CREATE TABLE events(device, label);"
                              "INSERT INTO events VALUES ('d1', 'a,b'), ('d1', 'a'), ('d2', 'x'), ('d1', 'z'), ('d2', 'y');");
    // Values to delete are joined by commas, so a comma inside a value is written with a
    // backslash. Without it the list a,a\,b would read as three values, a, a and b, where there
    // are two.
    EXPECT_EQ(cli({"dedup", log, "events", "device", "--keep-by", "label", "--dry-run"}).out,
              "2 groups have rows to delete; 3 rows would be deleted\n"
              "d1\tkeep label z\tdelete label a,a\\,b\n"
              "d2\tkeep label y\tdelete label x\n");
    EXPECT_EQ(cli({"dedup", log, "events", "device", "--keep-by", "rowid", "--keep", "smallest", "--dry-run"}).out,
              "2 groups have rows to delete; 3 rows would be deleted\n"
              "d1\tkeep rowid 1\tdelete rowid 2,4\n"
              "d2\tkeep rowid 3\tdelete rowid 5\n");
    const CliOutcome run = cli({"dedup", log, "events", "device", "--keep-by", "rowid"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Without --keep the largest row number stays: 4 with label z for d1, and 5 with label y for
    // d2.
    EXPECT_EQ(test::queryColumn(log, "SELECT label FROM events ORDER BY rowid"), (std::vector<std::string>{"z", "y"}));

    // A column that takes the name keeps it: rowid is then that column, as in any statement.
    test::createDatabase(log, "CREATE TABLE named(rowid, f); INSERT INTO named VALUES (9, 'a'), (5, 'a');");
    // The built-in row numbers are 1 and 2, and by them the second row would stay. The column
    // named rowid holds 9 and 5, so keeping the first row, with 9, shows that the column was used.
    EXPECT_EQ(cli({"dedup", log, "named", "f", "--keep-by", "rowid", "--dry-run"}).out,
              "1 group has rows to delete; 1 row would be deleted\na\tkeep rowid 9\tdelete rowid 5\n");
}

TEST_F(CliTest, DedupFailuresLeaveTheFileUnchanged)
{
    const std::string before = test::fileBytes(path);
    // Neither table can be de-duplicated as asked: the first lacks the id that the choice of the
    // row to keep needs, and the second is a view. The view has no field x either, but the refusal
    // of the view comes first.
    for (const auto &[table, message] : {std::pair{"表", "no such column: 表.id\n"},
                                         {"orders view", "cannot modify orders view because it is a view\n"}}) {
        const CliOutcome failed = cli({"dedup", path, table, "x"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, message);
    }
    EXPECT_EQ(test::fileBytes(path), before);

    // A trigger that keeps the rows from going: refused, with what differed, by the dry run too.
    test::TempDir dir;
    const std::string guarded = dir.file("guarded.db");
    // RAISE(IGNORE) skips the delete of a row without an error, so the engine reports success. The
    // tool can notice it only by comparing the rows that went with those that should have gone.
    test::createDatabase(guarded, "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1,'a'),(2,'a');"
                                  "CREATE TRIGGER k BEFORE DELETE ON t BEGIN SELECT RAISE(IGNORE); END;");
    const std::string unchanged = test::fileBytes(guarded);
    for (const std::vector<std::string> &command : {std::vector<std::string>{"dedup", guarded, "t", "f"},
                                                     std::vector<std::string>{"dedup", guarded, "t", "f", "--dry-run"}}) {
        const CliOutcome refused = cli(command);
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.err, HasSubstr("a trigger kept 1 of the 1 row from being deleted\n"));
    }
    EXPECT_EQ(test::fileBytes(guarded), unchanged);
}

// Every command that changes no data, on a database as other programs leave it: in WAL mode
// with committed rows still in the WAL, or with a rollback journal; with another program holding
// it open in a read transaction, or with none. The command must see the rows of the WAL, leave
// the file and the WAL byte for byte as they were, and need no lock that the reader would deny.
TEST(CliReading, CommandsThatChangeNoDataLeaveTheFileAndItsWalAsTheyWere)
{
    // Each list holds a command and its arguments without the database; the loop below puts the
    // path after the command and the tool's own path in front.
    const std::vector<std::vector<std::string>> commands = {
        {"tables"},
        {"views"},
        {"fields", "t"},
        {"columns", "t"},
        {"info"},
        {"preview", "t", "--rows"},
        {"count", "t", "f"},
        {"find", "t", "f", "--rows"},
        {"find", "t", "f", "--match", "normalized"},
        {"dedup", "t", "f", "--dry-run"},
        {"dedup", "t", "f", "--dry-run", "--match", "fingerprint", "--keep", "smallest"},
    };
    const struct {
        const char *name;
        bool wal;
        bool held;
    } files[] = {
        {"WAL, held open", true, true},
        {"WAL, left with its frames", true, false},
        {"rollback journal, held open", false, true},
        {"rollback journal", false, false},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        TempDir dir;
        const std::string path = dir.file("shared.db");
        test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT, pad TEXT);"
                                   "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 2000)"
                                   "INSERT INTO t(f, pad) SELECT i % 50, hex(randomblob(100)) FROM s;");
        auto other = std::make_unique<test::LockHolder>(path, /*exclusive=*/false);
        if (file.wal) {
            ASSERT_EQ(other->exec("PRAGMA journal_mode = WAL"), SQLITE_OK);
            // The last connection to close normally moves the WAL into the file and deletes it;
            // this keeps the frames, as a program that ended abruptly would leave them.
            other->keepWalOnClose();
        }
        // In the WAL, when there is one: a table, and a group that a dry run must list.
        ASSERT_EQ(other->exec("CREATE TABLE later(x); INSERT INTO t(f) VALUES ('Late'), ('late ');"
                              "UPDATE t SET f = 'x' WHERE id <= 3"),
                  SQLITE_OK);
        // BEGIN alone takes no lock; the SELECT after it starts the read transaction, which then
        // stays open while the commands run.
        if (file.held)
            ASSERT_EQ(other->exec("BEGIN; SELECT count(*) FROM t;"), SQLITE_OK);
        else
            other.reset();
        // The file and its WAL are compared, but not the -shm file: readers of a WAL database
        // write their marks there, so it may change.
        const std::string fileBefore = test::fileBytes(path);
        const std::string walBefore = test::fileBytes(path + "-wal");
        // A check of the set-up: a missing WAL reads as empty, so the case is tested only when the
        // WAL exists exactly where it should.
        ASSERT_EQ(walBefore.empty(), !file.wal);

        for (std::vector<std::string> words : commands) {
            // The path goes in behind the command first, then the tool at the very front. A
            // command becomes {tool, command, path, ...}, which is why words[1] is the command in
            // the checks below.
            words.insert(words.begin() + 1, path);
            words.insert(words.begin(), ROWSIFTER_CLI_PATH);
            SCOPED_TRACE(::testing::PrintToString(words));
            const auto result = test::runProcess(words);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(test::fileBytes(path) == fileBefore) << "the file changed";
            EXPECT_TRUE(test::fileBytes(path + "-wal") == walBefore) << "the WAL changed";
            if (words[1] == "tables") {
                EXPECT_EQ(result.out, "later\nt\n");
            } else if (words[1] == "count") {
                // 2000 rows come from the file and 2 were added by the other program. A command
                // that missed the WAL would say 2000.
                EXPECT_THAT(result.out, StartsWith("总数据:2002 "));
            } else if (words.back() == "smallest") {
                // The rows added later have the numbers 2001 and 2002. Their values, Late and
                // "late ", share the fingerprint late, and --keep smallest keeps 2001.
                EXPECT_THAT(result.out, HasSubstr("\nlate\tkeep 2001\tdelete 2002\n"));
            }
        }
    }
}

TEST_F(CliTest, PreviewCountAndSqlPrintRowsThenTheStatusLine)
{
    const CliOutcome preview = cli({"preview", path, "order", "--rows"});
    EXPECT_EQ(preview.status, 0) << preview.err;
    // The last row ends with a tab and nothing after it: its data is NULL. A blob is printed as a
    // literal, X'00FF'.
    EXPECT_THAT(preview.out, MatchesRegex("id\t编号\tdata\n1\t甲\tX'00FF'\n2\t甲\tX'00FF'\n3\t乙\t\n"
                                          "总数据:3 耗时[0-9]+毫秒\n"));
    EXPECT_THAT(cli({"preview", path, "with blank"}).out, MatchesRegex("总数据:5 耗时[0-9]+毫秒\n"));
    EXPECT_THAT(cli({"count", path, "with blank", "bracket"}).out, MatchesRegex("总数据:5 耗时[0-9]+毫秒\n"));

    const CliOutcome query = cli({"sql", path, "SELECT id, bracket FROM \"with blank\" WHERE id > 3", "--rows"});
    EXPECT_THAT(query.out, MatchesRegex("id\tbracket\n4\t\n5\t\n共2 耗时[0-9]+毫秒\nchanged 0 rows\n"));
    const CliOutcome change = cli({"sql", path, "Delete FROM \"order\" WHERE id = 3", "--rows"});
    // The status line counts rows of an opened result, and this text was executed, so it says 0;
    // the number of deleted rows stands on the line after it. The capital D does not hide the
    // keyword.
    EXPECT_THAT(change.out, MatchesRegex("共0 耗时[0-9]+毫秒\nchanged 1 row\n"));
    EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM \"order\""), 2);

    // The keyword rule looks for the four words anywhere in the text. created_at holds create, so
    // this SELECT is executed instead of opened, and it is refused because it returns rows.
    const CliOutcome refused = cli({"sql", path, "SELECT 1 AS created_at"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Cannot execute a command that returns a result set. Use Open for such commands\n");
    // Opened by the keyword rule, carried out, then failed for lack of rows: the message says
    // that the change was made.
    const CliOutcome dropped = cli({"sql", path, "DROP TABLE my_sqlite_log"});
    EXPECT_EQ(dropped.status, 1);
    EXPECT_THAT(dropped.err, StartsWith("The command was carried out and any change it made stays"));
    // The table is gone although the command ended with status 1, just as the message says; a
    // caller must not read that status as nothing done.
    EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'my_sqlite_log'"), 0);
    EXPECT_EQ(cli({"preview", path, "gone"}).err, "no such table: gone\n");
}

TEST_F(CliTest, SqlPrintsTheRowsThatItsStatementReturnsAndHowManyRowsItChanged)
{
    const CliOutcome deleted =
        cli({"sql", path, "DELETE FROM \"with blank\" WHERE id > 3 RETURNING id, bracket", "--rows"});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    // RETURNING gives rows from a statement that was executed. They are printed under their
    // header, yet the status line says 0, since it counts only an opened result.
    EXPECT_THAT(deleted.out, MatchesRegex("id\tbracket\n4\t\n5\t\n共0 耗时[0-9]+毫秒\nchanged 2 rows\n"));

    const CliOutcome updated =
        cli({"sql", path, "UPDATE \"with blank\" SET bracket = 7 RETURNING id", "--rows", "--format", "json"});
    // With JSON the rows alone go to standard output, one object to a line, and the status lines
    // go to standard error, so a program can read the output without skipping anything.
    EXPECT_EQ(updated.out, "{\"id\":1}\n{\"id\":2}\n{\"id\":3}\n");
    EXPECT_THAT(updated.err, MatchesRegex("共0 耗时[0-9]+毫秒\nchanged 3 rows\n"));

    // The rows that triggers change count too; without --rows the returned rows are not printed.
    ASSERT_EQ(cli({"sql", path, "CREATE TRIGGER logged AFTER INSERT ON \"表\" BEGIN INSERT INTO my_sqlite_log "
                                "VALUES (new.x); END"}).status,
              0);
    const CliOutcome inserted = cli({"sql", path, "INSERT INTO \"表\" VALUES (1), (2) RETURNING x"});
    // Two rows were inserted and the trigger wrote one more for each, which makes 4. The returned
    // x values do not appear, because --rows was not given.
    EXPECT_THAT(inserted.out, MatchesRegex("共0 耗时[0-9]+毫秒\nchanged 4 rows\n"));
    EXPECT_EQ(test::queryColumn(path, "SELECT x FROM my_sqlite_log"), (std::vector<std::string>{"1", "2"}));
}

// The run of free SQL stops after the statement that yields rows; statements after it are not
// run in silence. And a byte-order mark does not hide a BEGIN.
TEST_F(CliTest, SqlNeitherLeavesStatementsUnrunNorOpensATransaction)
{
    const CliOutcome stopped =
        cli({"sql", path, "INSERT INTO \"表\" VALUES (1); SELECT 1; INSERT INTO \"表\" VALUES (2)"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, "the run stopped after statement 2, which returns rows: 1 statement after it was not run, "
                           "and the changes made up to there stay\n");
    // The first insert stays, since it had been carried out before the run stopped, and the third
    // statement's row is absent. Status 1 keeps a script from taking the run for complete.
    EXPECT_EQ(test::queryColumn(path, "SELECT x FROM \"表\""), (std::vector<std::string>{"1"}));

    const std::string before = test::fileBytes(path);
    // The literal is split in two because a hexadecimal escape takes in each hex digit that
    // follows: unsplit, the B and E of BEGIN would become part of \xBF.
    const CliOutcome marked = cli({"sql", path, "\xEF\xBB\xBF" "BEGIN; INSERT INTO \"表\" VALUES (5)"});
    EXPECT_EQ(marked.status, 1);
    EXPECT_EQ(marked.err, "BEGIN is refused: free SQL cannot begin, end or name a transaction or savepoint, since "
                          "the tool manages transactions itself\n");
    EXPECT_TRUE(test::fileBytes(path) == before);
}

// Every command that takes a field refuses one that the table lacks, count too, though it only
// names its column after the field; nothing is changed.
TEST_F(CliTest, TheCommandsThatTakeAFieldRefuseOneThatTheTableLacks)
{
    const std::string before = test::fileBytes(path);
    // In each list the table is the third word, so words[2] below gives the name that the message
    // must show. The lists put the unknown field alone, behind a good one, on a view and together
    // with other options.
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"count", path, "with blank", "nope"},
             {"count", path, "orders view", "nope"},
             {"find", path, "with blank", "bracket", "nope", "--match", "normalized"},
             {"dedup", path, "with blank", "nope"},
             {"dedup", path, "with blank", "bracket", "nope", "--nulls", "distinct", "--dry-run"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const CliOutcome outcome = cli(words);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "no such column: " + words[2] + ".nope\n");
    }
    EXPECT_TRUE(test::fileBytes(path) == before);

    // A field is found as a statement finds it: in any letter case, and the row number too.
    EXPECT_THAT(cli({"count", path, "with blank", "BRACKET"}).out, MatchesRegex("总数据:5 耗时[0-9]+毫秒\n"));
    EXPECT_EQ(cli({"count", path, "with blank", "rowid"}).status, 0);
    // An unknown table is reported as such, before any word about the field.
    EXPECT_EQ(cli({"count", path, "nope", "id"}).err, "no such table: main.nope\n");
}

TEST_F(CliTest, NamesThatHoldALineBreakOrATabStayOnTheirLine)
{
    const std::string lines = dir.file("lines.db");
    // The C++ escapes put a real line break, carriage return and tab into the names, while
    // back\slash holds a plain backslash.
    test::createDatabase(lines, "CREATE TABLE \"two\nlines\"(\"a\nb\", \"back\\slash\", \"tab\tbed\");"
                                "CREATE VIEW \"v\r\" AS SELECT 1 AS one;");
    EXPECT_EQ(cli({"tables", lines}).out, "\"two\\nlines\"\n\"v\\r\"\n");
    EXPECT_EQ(cli({"views", lines}).out, "\"v\\r\"\n");
    // The backslash itself is doubled, so that back\\slash cannot be confused with an escaped
    // character. A reader can turn each line back into the exact name.
    EXPECT_EQ(cli({"fields", lines, "two\nlines"}).out, "a\\nb\nback\\\\slash\ntab\\tbed\n");
    EXPECT_EQ(cli({"columns", lines, "two\nlines"}).out,
              "a\\nb\tWideString(32767)\t\nback\\\\slash\tWideString(32767)\t\ntab\\tbed\tWideString(32767)\t\n");
}

// The commands that change no data open the file read-only, as the file-system layer sees the
// engine open it; those that write open it for writing, so that the check tells the two apart.
TEST_F(CliTest, TheCommandsThatChangeNoDataOpenTheFileReadOnly)
{
    // The dry run is listed with the commands that write: it opens the file for writing, although
    // other tests here show that it leaves the bytes as they were.
    const struct {
        std::vector<std::string> words;
        bool readOnly;
    } cases[] = {
        {{"tables", path}, true},
        {{"views", path}, true},
        {{"fields", path, "order"}, true},
        {{"columns", path, "order"}, true},
        {{"info", path}, true},
        {{"preview", path, "order", "--rows"}, true},
        {{"count", path, "order", "id"}, true},
        {{"find", path, "order", "编号", "--rows"}, true},
        {{"dedup", path, "order", "编号", "--dry-run"}, false},
        {{"sql", path, "SELECT 1"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        // A new observer for each command, made before the command runs, so that the opens it
        // reports belong to that command alone.
        const test::FaultyVfs files;
        const CliOutcome outcome = cli(c.words);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<int> opens = files.mainDatabaseOpens();
        // Exactly one open is expected; with a second one, the check of opens[0] would not speak
        // for the whole command.
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ((opens[0] & SQLITE_OPEN_READONLY) != 0, c.readOnly);
        EXPECT_EQ((opens[0] & SQLITE_OPEN_READWRITE) != 0, !c.readOnly);
    }
}

TEST_F(CliTest, RowsAreEscapedInTsvQuotedInCsvAndTypedInJson)
{
    test::createDatabase(path, "CREATE TABLE odd(\"a\tb\" TEXT, n, r REAL, bin BLOB);"
                               "INSERT INTO odd VALUES ('x\ty\nz\\w\r', 1, 1.0, x'0a'), ('', NULL, 2.5, NULL),"
                               "('say \"hi\", now', -3, NULL, x'');");
    const CliOutcome tsv = cli({"preview", path, "odd", "--rows"});
    // A backslash of the output is written four times here: doubled once for the regular
    // expression and once more for the C++ literal. The NULL and the empty text of the second row
    // both print as nothing.
    EXPECT_THAT(tsv.out, MatchesRegex("a\\\\tb\tn\tr\tbin\n"
                                      "x\\\\ty\\\\nz\\\\\\\\w\\\\r\t1\t1\tX'0A'\n"
                                      "\t\t2.5\t\n"
                                      "say \"hi\", now\t-3\t\tX''\n"
                                      "总数据:3 耗时[0-9]+毫秒\n"));

    const CliOutcome csv = cli({"preview", path, "odd", "--rows", "--format", "csv"});
    // A field is quoted for a line break, a quote or a comma, but the tab in the header does not
    // need it. A quote inside is doubled, and lines end with a carriage return and a line feed.
    EXPECT_EQ(csv.out, "a\tb,n,r,bin\r\n"
                       "\"x\ty\nz\\w\r\",1,1,X'0A'\r\n"
                       ",,2.5,\r\n"
                       "\"say \"\"hi\"\", now\",-3,,X''\r\n");
    EXPECT_THAT(csv.err, MatchesRegex("总数据:3 耗时[0-9]+毫秒\n")) << "the status line is not data";

    const CliOutcome json = cli({"sql", path, "SELECT * FROM odd", "--rows", "--format", "json"});
    // JSON keeps apart what the other formats merge: 1.0 stays a real beside the integer 1, and
    // null differs from the empty text and from the empty blob.
    EXPECT_EQ(json.out, "{\"a\\tb\":\"x\\ty\\nz\\\\w\\r\",\"n\":1,\"r\":1.0,\"bin\":{\"$blob\":\"0A\"}}\n"
                        "{\"a\\tb\":\"\",\"n\":null,\"r\":2.5,\"bin\":null}\n"
                        "{\"a\\tb\":\"say \\\"hi\\\", now\",\"n\":-3,\"r\":null,\"bin\":{\"$blob\":\"\"}}\n");
    EXPECT_THAT(json.err, MatchesRegex("共3 耗时[0-9]+毫秒\nchanged 0 rows\n"));

    // A blob is no text of its hex digits, and a text that is not UTF-8 keeps its bytes.
    const CliOutcome typed = cli({"sql", path, "SELECT x'00ff' AS b, '00FF' AS t, CAST(x'61ff' AS TEXT) AS bad, "
                                               "'\xC3\xA9' AS good", "--rows", "--format", "json"});
    EXPECT_EQ(typed.out, "{\"b\":{\"$blob\":\"00FF\"},\"t\":\"00FF\",\"bad\":{\"$text_hex\":\"61FF\"},"
                         "\"good\":\"\xC3\xA9\"}\n");

    // No value of the field repeats, so the output is empty: no header, no brackets and no status
    // line, which goes to standard error.
    EXPECT_EQ(cli({"find", path, "odd", "a\tb", "--rows", "--format", "json"}).out, "");
    // n has no declared type, so its kind comes from the first row's value, the integer 1, and the
    // third column stays empty.
    EXPECT_EQ(cli({"columns", path, "odd"}).out, "a\\tb\tWideMemo\tTEXT\nn\tInt64\t\n"
                                                 "r\tDouble\tREAL\nbin\tBlob\tBLOB\n");
    EXPECT_EQ(cli({"preview", path, "odd", "--rows", "--format", "xml"}).status, 2);
}

TEST_F(CliTest, OnATerminalLongCommandsShowTheirProgressUnlessQuiet)
{
    test::createDatabase(path, "CREATE TABLE big(id INTEGER PRIMARY KEY, f);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                               "INSERT INTO big SELECT i, i % 100 FROM n;");
    // script(1) gives the tool a terminal; what it writes there comes back as one stream.
    const auto onTerminal = [&](const std::string &arguments) {
        // With -q script writes no lines of its own, -e passes on the tool's exit status and -c
        // gives the command; the transcript goes to /dev/null. The command line is read by a
        // shell, so the path is put in single quotes by the callers.
        return test::runProcess({"/usr/bin/script", "-qec", std::string(ROWSIFTER_CLI_PATH) + " " + arguments, "/dev/null"});
    };
    const auto dedup = onTerminal("dedup '" + path + "' big f");
    EXPECT_EQ(dedup.exitCode, 0) << dedup.out;
    // The bar begins with a carriage return, so that each drawing covers the one before it on the
    // same line.
    EXPECT_THAT(dedup.out, HasSubstr("\rgrouping ["));
    EXPECT_THAT(dedup.out, HasSubstr("\rdeleting ["));
    EXPECT_THAT(dedup.out, HasSubstr("\r\033[K去重完成 耗时")) << "the bar is wiped before the status line";
    const auto find = onTerminal("find '" + path + "' big f --quiet");
    // The first run left one row for each of the 100 values, so find counts 0. The terminal turns
    // the line feed into a carriage return and a line feed, which the pattern has to allow for.
    EXPECT_THAT(find.out, MatchesRegex("重复数据:0 耗时[0-9]+毫秒\r\n")) << "--quiet shows nothing";
    EXPECT_THAT(onTerminal("count '" + path + "' big f").out, HasSubstr("\rcounting ..."));
}

TEST(CliPaths, APathIsTakenExactlyAsGivenAndTheToolNeverCreatesAFile)
{
    TempDir dir;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    test::createDatabase("a.db", "CREATE TABLE book(id INTEGER PRIMARY KEY, title); INSERT INTO book(title) VALUES ('x'), ('x');");
    // The two files differ by a leading blank and hold different titles. A tool that trimmed its
    // argument would open a.db and delete from the wrong file.
    test::createDatabase(" a.db", "CREATE TABLE book(id INTEGER PRIMARY KEY, title); INSERT INTO book(title) VALUES ('y'), ('y');");

    EXPECT_EQ(cli({"dedup", " a.db", "book", "title"}).status, 0);
    EXPECT_EQ(test::queryInteger(" a.db", "SELECT count(*) FROM book"), 1);
    EXPECT_EQ(test::queryInteger("a.db", "SELECT count(*) FROM book"), 2) << "the file without the blank is untouched";

    // The blank at the end must stay in the message too. Neither spelling may exist afterwards,
    // since the engine by itself would create a missing file when opening it for writing.
    const CliOutcome trailing = cli({"tables", "trail.db "});
    EXPECT_EQ(trailing.status, 1);
    EXPECT_EQ(trailing.err, "no such database file: trail.db \n");
    EXPECT_FALSE(std::filesystem::exists("trail.db"));
    EXPECT_FALSE(std::filesystem::exists("trail.db "));
    std::filesystem::current_path(home);
}

TEST_F(CliTest, OptionsThatDoNotFitAreUsageErrors)
{
    // The first and fourth lists combine options wrongly: --limit needs --dry-run, and --backup
    // does not go with it. The others give a value that is malformed, unknown, missing or empty.
    // Status 2 tells these mistakes from a command that ran and failed, which gives 1.
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"dedup", path, "order", "编号", "--limit", "3"},
             {"dedup", path, "order", "编号", "--dry-run", "--limit", "three"},
             {"dedup", path, "order", "编号", "--dry-run", "--limit", "-1"},
             {"dedup", path, "order", "编号", "--dry-run", "--backup", dir.file("b.db")},
             {"dedup", path, "order", "编号", "--backup"},
             {"dedup", path, "order", "编号", "--match", "similar"},
             {"find", path, "order", "编号", "--match"},
             {"preview", path, ""},
             {"count", path, "order", ""}}) {
        const CliOutcome outcome = cli(words);
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(words);
    }
}

TEST_F(CliTest, InfoPrintsTheInformationTextWithEachLineBreakStartingALine)
{
    const CliOutcome info = cli({"info", path});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, StartsWith("==> 获取连接信息:\n================================\n"
                                     "Connection definition parameters\n================================\n"
                                     "OpenMode=ReadOnly\nLockingMode=Normal\nJournalMode=Unchanged\n"
                                     "CheckpointOnClose=False\nDriverID=SQLite\nDatabase=" + path + "\n"));
    EXPECT_THAT(info.out, HasSubstr("\nCompile options = "));
    EXPECT_THAT(info.out, EndsWith("\n\n==> 获取数据库中的表名列表:\n\"a[b]\"\ncounter\nmy_sqlite_log\n\"order\"\n"
                                   "\"orders view\"\nplain_view\n`q\"[x`\n\"with blank\"\n\"表\"\n"
                                   "\n==> 获取数据库中的查询名列表:\n\"orders view\"\nplain_view\n"));

    // Opened for reading, as the command does: the text names the open mode, so another kind of
    // access would give a different first part.
    CliDatabase database(path, Access::Read);
    std::string expected;
    for (const std::string &line : db::databaseInfoText(database.connection))
        expected += line + "\n";
    EXPECT_EQ(info.out, expected);
}

TEST_F(CliTest, ColumnsGivesEachPreviewColumnItsKindAndDeclaredType)
{
    // The declared types INTEGER and INT both give Int32, whereas a column without a type takes
    // its kind from the value found, as plain_view shows below with Int64.
    EXPECT_EQ(cli({"columns", path, "with blank"}).out,
              "id\tInt32\tINTEGER\nthe \"name\"\tWideMemo\tTEXT\nbracket\tInt32\tINT\n");
    EXPECT_EQ(cli({"columns", path, "order"}).out, "id\tInt32\tINTEGER\n编号\tWideMemo\tTEXT\ndata\tBlob\tBLOB\n");
    // Without a declared type: the first row's value, or a wide string when there is no row.
    EXPECT_EQ(cli({"columns", path, "plain_view"}).out, "one\tInt64\t\n");
    EXPECT_EQ(cli({"columns", path, "表"}).out, "x\tWideString(32767)\t\n");

    const CliOutcome missing = cli({"columns", path, "nope"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "no such table: nope\n");
}

TEST_F(CliTest, FailuresGoToStandardErrorWithStatusOne)
{
    const CliOutcome noField = cli({"find", path, "with blank", "nope"});
    EXPECT_EQ(noField.status, 1);
    EXPECT_EQ(noField.out, "");
    EXPECT_THAT(noField.err, MatchesRegex("no such column: .*nope\n"));

    const std::string missing = dir.file("missing.db");
    for (const char *command : {"tables", "views", "info"}) {
        const CliOutcome outcome = cli({command, missing});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_THAT(outcome.err, HasSubstr("no such database file"));
    }
    // A folder exists, so a check for existence alone would let it through to the engine.
    EXPECT_EQ(cli({"fields", dir.path().string(), "t"}).status, 1) << "a folder is no database file";
    EXPECT_EQ(cli({"columns", missing, "t"}).status, 1);
    // None of the failed commands may leave an empty database behind under the mistyped name.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CliTest, UsageErrorsExitWithStatusTwo)
{
    // In turn: no command at all, an unknown command, too few arguments, an unknown option and a
    // missing database. Each must show the usage text besides its status.
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {}, {"frobnicate", path}, {"find", path, "t"}, {"find", path, "t", "f", "--bogus"}, {"tables"}}) {
        const CliOutcome outcome = cli(words);
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(words);
        EXPECT_THAT(outcome.err, HasSubstr("Usage: rowsifter-cli"));
    }
    const CliOutcome help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("find DB TABLE FIELD... [--rows [--format tsv|csv|json]]"));
    // Behind "--" the word --help is a table's name like any other, so the command runs and fails
    // to find it.
    EXPECT_EQ(cli({"fields", path, "--", "--help"}).err, "no such table: --help\n") << "\"--\" ends the options";

    // Arguments are checked before the database is opened, so a missing file does not hide them.
    const std::string missing = dir.file("missing.db");
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"preview", missing, ""}, {"count", missing, "t", ""}, {"dedup", missing, "t", "f", "--limit", "2"}}) {
        const CliOutcome outcome = cli(words);
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(words) << outcome.err;
    }
}

TEST_F(CliTest, TheToolFailsCleanlyOnEveryKindOfBadFile)
{
    const std::string junk = dir.file("junk.db");
    test::createDatabase(dir.file("unused.db"), "");
    // The tool's own program file serves as a file of real size that is no database.
    std::filesystem::copy_file(ROWSIFTER_CLI_PATH, junk);

    const std::string locked = dir.file("locked.db");
    std::filesystem::copy_file(path, locked);
    // The lock is taken on a copy and held until the test ends, so the commands meet it while the
    // fixture's own file stays free.
    test::LockHolder holder(locked, /*exclusive=*/true);
    ASSERT_EQ(holder.exec("INSERT INTO my_sqlite_log VALUES (1)"), SQLITE_OK);

    const struct {
        std::string file;
        int status;
        std::string message;
    } cases[] = {
        {dir.file("missing.db"), 1, "no such database file"},
        {junk, 1, "file is not a database"},
        {locked, 1, "database is locked"},
    };
    for (const auto &c : cases) {
        const auto result = test::runProcess({ROWSIFTER_CLI_PATH, "find", c.file, "order", "编号"});
        EXPECT_EQ(result.exitCode, c.status) << c.file << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        // Nothing may reach standard output on a failure; a script that reads the rows would
        // otherwise take half an answer for a whole one.
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliTest, AReadOnlyFileCanStillBeSearched)
{
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    // The folder loses its write permission as well, so the search must manage without creating
    // any file beside the database.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::replace);
    const auto result = test::runProcess({ROWSIFTER_CLI_PATH, "find", path, "order", "编号"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, MatchesRegex("重复数据:2 耗时[0-9]+毫秒\n"));
}

TEST(ChinookCli, AnswersOnTheSampleDatabase)
{
    TempDir dir;
    const std::string path = test::copyChinook(dir.path());
    // The bytes are taken before the first command, so the later comparison covers the listing,
    // the search and the columns together.
    const std::string before = test::fileBytes(path);
    const auto tables = test::runProcess({ROWSIFTER_CLI_PATH, "tables", path});
    EXPECT_EQ(tables.exitCode, 0);
    EXPECT_EQ(tables.out, "Album\nArtist\nCustomer\nEmployee\nGenre\nInvoice\nInvoiceLine\nMediaType\nPlaylist\n"
                          "PlaylistTrack\nTrack\n");
    const auto find = test::runProcess({ROWSIFTER_CLI_PATH, "find", path, "Track", "Composer"});
    EXPECT_THAT(find.out, MatchesRegex("重复数据:1960 耗时[0-9]+毫秒\n"));
    const auto columns = test::runProcess({ROWSIFTER_CLI_PATH, "columns", path, "Invoice"});
    // The declared type decides the kind and its size: NVARCHAR(70) gives WideString(70), and
    // NUMERIC(10,2) gives Decimal(10,2) with both its numbers.
    EXPECT_EQ(columns.out, "InvoiceId\tInt32\tINTEGER\nCustomerId\tInt32\tINTEGER\nInvoiceDate\tDateTime\tDATETIME\n"
                           "BillingAddress\tWideString(70)\tNVARCHAR(70)\nBillingCity\tWideString(40)\tNVARCHAR(40)\n"
                           "BillingState\tWideString(40)\tNVARCHAR(40)\nBillingCountry\tWideString(40)\tNVARCHAR(40)\n"
                           "BillingPostalCode\tWideString(10)\tNVARCHAR(10)\nTotal\tDecimal(10,2)\tNUMERIC(10,2)\n");
    EXPECT_EQ(test::fileBytes(path), before) << "finding and listing only read";

    // Track has no column named id, and no --keep-by names another one, so the delete is refused
    // although the field has many duplicates, and the file stays as it was.
    const auto dedup = test::runProcess({ROWSIFTER_CLI_PATH, "dedup", path, "Track", "Composer"});
    EXPECT_EQ(dedup.exitCode, 1);
    EXPECT_EQ(dedup.err, "no such column: Track.id\n");
    EXPECT_EQ(test::fileBytes(path), before);
}

} // namespace
} // namespace rowsifter::cli
