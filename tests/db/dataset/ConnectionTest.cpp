/*
 * Exercises a SQLite connection from opening to closing, and what is built on it: scalar queries,
 * transactions, backups and file locks. Most checks use real files in a temporary folder and judge
 * the result by the bytes on disk, by a file's existence or through a second handle. Order matters
 * in them: a connection opened with the usual parameters runs in exclusive locking mode, so tests
 * close it before they look at its file by other means. Where a refusal is expected, the error
 * text is often compared too.
 */
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "db/dataset/ReadingTransaction.h"
#include "db/engine/Transaction.h"
#include "db/engine/Backup.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace rowsifter::db {
namespace {

using test::TempDir;

std::string scalarText(TFDConnection &connection, const std::string &sql)
{
    return toText(connection.ExecSQLScalar(sql));
}

TEST(Connection, StartsWithTheDesignTimeParametersAndReplacesThemWhole)
{
    TFDConnection connection;
    // The comparison covers order as well as content. After the later SetConnectionString calls
    // LockingMode is gone, so a new string replaces the old parameters and is not merged into
    // them.
    EXPECT_EQ(connection.Params().entries(),
              (std::vector<ConnectionParam>{{"LockingMode", "Normal"}, {"DriverID", "SQLite"}}));
    connection.SetConnectionString("");
    EXPECT_TRUE(connection.Params().empty());
    connection.SetConnectionString(connectionStringFor("/x/y.db"));
    EXPECT_EQ(connection.Params().entries(),
              (std::vector<ConnectionParam>{{"DriverID", "SQLite"}, {"Database", "/x/y.db"}}));
    EXPECT_FALSE(connection.Connected());
}

TEST(Connection, UsesAnEmptyInMemoryDatabaseUntilAFileIsChosen)
{
    TempDir dir;
    TFDConnection connection;
    TFDQuery query(connection);
    query.SQL().Text("SELECT 1");
    // Nothing has opened the connection before this; opening the query does it. The locking mode
    // read below is the design-time Normal, as no string has replaced it.
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(scalarText(connection, "PRAGMA locking_mode"), "normal");

    // The table exists only in the in-memory database, so finding it after the next opening would
    // mean that the old handle was still in use.
    connection.ExecSQLScalar("CREATE TABLE scratch(x)");
    connection.Open(connectionStringFor(dir.file("chosen.db")));
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM sqlite_schema WHERE name = 'scratch'"), "0");
}

TEST(Connection, AppliesTheEngineSettingsAtEveryOpening)
{
    TempDir dir;
    TFDConnection connection;
    // Cache size, locking mode, synchronous and foreign keys belong to a handle and are not stored
    // in the file. The second round fails if they are set only the first time.
    for (int opening = 0; opening < 2; ++opening) {
        connection.Open(connectionStringFor(dir.file("settings.db")));
        EXPECT_EQ(scalarText(connection, "PRAGMA cache_size"), "10000");
        EXPECT_EQ(scalarText(connection, "PRAGMA locking_mode"), "exclusive");
        EXPECT_EQ(scalarText(connection, "PRAGMA synchronous"), "0");
        EXPECT_EQ(scalarText(connection, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(scalarText(connection, "PRAGMA foreign_keys"), "1");
    }
}

TEST(Connection, TheSettingsHoldUnderDefensiveModeWhichKeepsTheSchemaFromOrdinarySql)
{
    TempDir dir;
    const std::string path = dir.file("wal.db");
    // WAL mode is recorded in the file itself, so a new connection finds it and opening has to
    // switch it back.
    test::createDatabase(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(x);");
    TFDConnection connection;
    connection.Open(connectionStringFor(path));
    EXPECT_EQ(scalarText(connection, "PRAGMA journal_mode"), "delete") << "a WAL file gets a rollback journal";
    connection.ExecSQL("PRAGMA writable_schema = ON");
    try {
        connection.ExecSQL("UPDATE sqlite_schema SET sql = 'CREATE TABLE t(y)' WHERE name = 't'");
        FAIL() << "the schema was written by ordinary SQL";
    } catch (const DatabaseError &error) {
        // SQLite reports the table under its older name sqlite_master even when the statement says
        // sqlite_schema.
        EXPECT_STREQ(error.what(), "table sqlite_master may not be modified");
    }
}

TEST(Connection, AReadingConnectionKeepsTheJournalModeAndWritesNothingButTemporaryTables)
{
    TempDir dir;
    const std::string path = dir.file("wal.db");
    test::createDatabase(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    const std::string before = test::fileBytes(path);
    TFDConnection connection;
    // Unchanged leaves the journal mode alone; with the usual parameters the opening would switch
    // the file to delete, which a read-only handle could not write.
    connection.Open("OpenMode=ReadOnly; LockingMode=Normal; JournalMode=Unchanged; " + connectionStringFor(path));
    EXPECT_EQ(scalarText(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalarText(connection, "PRAGMA locking_mode"), "normal");
    try {
        connection.ExecSQL("INSERT INTO t VALUES (2)");
        FAIL() << "a read-only connection wrote";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "attempt to write a readonly database");
    }
    // Temporary tables live in a separate database of the connection, so they can be written even
    // though the file is read-only.
    connection.ExecSQL("CREATE TABLE temp.work AS SELECT x FROM t");
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM temp.work"), "1");
    // Closed before the comparison, so that anything written by closing would show up as well.
    connection.Close();
    EXPECT_TRUE(test::fileBytes(path) == before);

    // Each parameter name is known but its value is not one it takes; CacheSpill, for instance,
    // wants True or False and not 0.
    for (const char *parameter : {"OpenMode=Create", "JournalMode=WAL", "CacheSpill=0", "CheckpointOnClose=no"}) {
        try {
            connection.Open(std::string(parameter) + "; " + connectionStringFor(path));
            // ADD_FAILURE lets the loop go on to the next parameter, whereas FAIL would leave the
            // test.
            ADD_FAILURE() << parameter << " was taken";
        } catch (const DatabaseError &error) {
            // Takes the characters before the equals sign as the name and those after it as the
            // value: "OpenMode=Create" must give "Invalid OpenMode value: Create".
            const std::string name(parameter, std::strchr(parameter, '='));
            EXPECT_EQ(error.what(), "Invalid " + name + " value: " + (std::strchr(parameter, '=') + 1));
        }
        EXPECT_FALSE(connection.Connected());
    }
}

// A rolled-back change of more pages than the cache holds: spilled, its pages reached the WAL
// before the roll-back; kept in memory, nothing reached the file or the WAL.
TEST(Connection, WithoutCacheSpillARolledBackChangeLeavesTheFileAndItsWalAsTheyWere)
{
    for (const bool spill : {true, false}) {
        SCOPED_TRACE(spill ? "spilling" : "not spilling");
        TempDir dir;
        const std::string path = dir.file("wal.db");
        test::createDatabase(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, pad);"
                                   "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 3000)"
                                   "INSERT INTO t(pad) SELECT hex(randomblob(200)) FROM s;");
        const std::string before = test::fileBytes(path);
        TFDConnection connection;
        // Without the checkpoint on closing, the WAL is still there to be examined after Close.
        // Otherwise SQLite would copy its content into the file and delete it.
        connection.Open(std::string("OpenMode=ReadWrite; LockingMode=Normal; JournalMode=Unchanged; CacheSpill=") +
                        (spill ? "True" : "False") + "; CheckpointOnClose=False; " + connectionStringFor(path));
        // 3000 rows of 400 hex digits take about 1.2 MB, far more than 20 pages hold. This has to
        // follow Open, which sets the cache to 10000 pages; with that size nothing would need to
        // spill.
        connection.ExecSQL("PRAGMA cache_size = 20");
        {
            // There is no commit, so the end of the block destroys the transaction and rolls the
            // change back.
            Transaction transaction(connection);
            connection.ExecSQL("DELETE FROM t WHERE id % 2 = 0; UPDATE t SET pad = pad || 'x'");
        }
        EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM t"), "3000");
        connection.Close();
        // Tests both directions at once: without spilling, the file must be unchanged and the WAL
        // empty; with spilling, at least one of the two must differ. The spilling round proves
        // that the change is big enough for the other to mean something.
        EXPECT_EQ(test::fileBytes(path) == before && test::fileBytes(path + "-wal").empty(), !spill);
    }
}

TEST(Connection, OpeningAMissingFileCreatesItUnlessTheOpenModeIsReadWrite)
{
    TempDir dir;
    const std::string path = dir.file("new.db");
    TFDConnection connection;
    EXPECT_THROW(connection.Open("OpenMode=ReadWrite; " + connectionStringFor(path)), DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The new string names no OpenMode, and nothing of the failed ReadWrite attempt may linger, so
    // the file is created now.
    connection.Open(connectionStringFor(path));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Connection, OpensExactlyTheNamedFileWhateverItsPathHolds)
{
    TempDir dir;
    // These names hold characters that mean something in a connection string, such as the
    // semicolon, the quote and the braces, besides blanks and non-ASCII letters.
    for (const char *name : {"semi;colon.db", "quote\"brace{}.db", "表格 blank.db"}) {
        const std::string path = dir.file(name);
        test::createDatabase(path, "CREATE TABLE marker(x); INSERT INTO marker VALUES ('here');");
        TFDConnection connection;
        connection.Open(connectionStringFor(path));
        // The marker row tells the prepared file from a new, empty one that a misread path would
        // have created.
        EXPECT_EQ(scalarText(connection, "SELECT x FROM marker"), "here") << name;
    }
}

TEST(Connection, NeverReadsAChosenPathAsAUriOrAsMemory)
{
    TempDir dir;
    // SQLite gives these names a special meaning only when they are the whole name, so they must
    // be passed without a folder. The working folder belongs to the process and is put back at the
    // end for the tests that follow.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        TFDConnection connection;
        for (const char *name : {"file:x.db?mode=memory", ":memory:"}) {
            connection.Open(connectionStringFor(name));
            // A table is written so that a database kept in a file has to leave that file behind;
            // one kept in memory would leave none.
            connection.ExecSQLScalar("CREATE TABLE kept(x)");
            connection.Close();
            EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
        }
    }
    std::filesystem::current_path(previous);
}

TEST(Connection, AFailedOpeningLeavesItClosedAndTriesAgainNextTime)
{
    TempDir dir;
    const std::string folder = dir.file("later");
    TFDConnection connection;
    // SQLite creates a missing file but not a missing folder, which makes this opening fail.
    EXPECT_THROW(connection.Open(connectionStringFor(folder + "/x.db")), DatabaseError);
    EXPECT_FALSE(connection.Connected());
    std::filesystem::create_directory(folder);
    // Open without a string uses the parameters kept from the failed attempt.
    EXPECT_NO_THROW(connection.Open());
    EXPECT_TRUE(std::filesystem::exists(folder + "/x.db"));
}

TEST(Connection, OpeningWithAConnectionStringAlwaysReconnects)
{
    TempDir dir;
    const std::string path = dir.file("a.db");
    test::createDatabase(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    TFDConnection connection;
    TFDQuery query(connection);
    connection.Open(connectionStringFor(path));
    query.SQL().Text("SELECT x FROM t");
    query.Open();
    // The string is the same as before, yet the old handle must go. Its open query closes with it
    // and loses its rows, which RecordCount shows.
    connection.Open(connectionStringFor(path));
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.RecordCount(), 0);
    EXPECT_TRUE(connection.Connected());
}

// An interrupt belongs to the handle open when it comes: one that finds the connection closed
// stops nothing that the next opening runs.
TEST(Connection, AnInterruptWhileClosedStopsNothingOfTheNextOpening)
{
    TempDir dir;
    const std::string path = dir.file("a.db");
    test::createDatabase(path, "CREATE TABLE t(x);");
    TFDConnection connection;
    connection.Open(connectionStringFor(path));
    connection.Close();
    connection.Interrupt();
    connection.Open();
    EXPECT_FALSE(connection.Interrupted());
    // An explicit transaction lets the test cover the commit as well as the insert; a late
    // interrupt could stop either.
    connection.StartTransaction();
    // Long enough for the engine to look for an interrupt many times over.
    connection.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                       "INSERT INTO t SELECT i FROM n");
    EXPECT_NO_THROW(connection.Commit());
    // The connection keeps its lock on the file until it is closed, so the count by another handle
    // has to wait for this.
    connection.Close();
    EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM t"), 200000);
}

TEST(Connection, ExecSQLScalarReturnsTheFirstValueWithItsType)
{
    TFDConnection connection;
    EXPECT_EQ(connection.ExecSQLScalar("SELECT 1234567 * 1000"), Value{std::int64_t{1234567000}});
    EXPECT_EQ(scalarText(connection, "SELECT 1234567 * 1000"), "1234567000");
    EXPECT_EQ(connection.ExecSQLScalar("SELECT 2.5"), Value{2.5});
    EXPECT_EQ(connection.ExecSQLScalar("SELECT 'text', 2"), Value{std::string("text")});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The leading zero byte shows that the blob is read by length and not as a C string.
    EXPECT_EQ(connection.ExecSQLScalar("SELECT x'00ff'"), (Value{Blob{{0x00, 0xff}}}));
    EXPECT_TRUE(isNull(connection.ExecSQLScalar("SELECT NULL")));
    // Null has three sources here: a NULL value, a result without rows, and a statement that
    // returns no columns. The count afterwards proves that the CREATE TABLE really ran.
    EXPECT_TRUE(isNull(connection.ExecSQLScalar("SELECT 1 WHERE 0")));
    EXPECT_TRUE(isNull(connection.ExecSQLScalar("CREATE TABLE t(x)")));
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM t"), "0");
    EXPECT_THROW(connection.ExecSQLScalar("SELECT nope FROM t"), DatabaseError);
}

// Gives each test an open database with the values 1 to 120. Rows arrive in batches of 50, so 120
// makes two full batches and one of 20, and a freshly opened query still has rows to fetch.
class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("rows.db");
        test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, v);"
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)"
                                   "INSERT INTO t(v) SELECT i FROM n;");
        connection.Open(connectionStringFor(path));
        // The query gets its text but stays closed, because each test decides whether it opens
        // before or after the transaction starts.
        query.SQL().Text("SELECT v FROM t ORDER BY id");
    }

    TempDir dir;
    std::string path;
    TFDConnection connection;
    // Declared after connection, which it is built from: members are created in this order and
    // destroyed in reverse, so the query goes first.
    TFDQuery query{connection};
};

TEST_F(TransactionTest, AResultSetGoesOnFetchingAfterCommit)
{
    connection.StartTransaction();
    EXPECT_TRUE(connection.InTransaction());
    query.Open();
    connection.Commit();
    EXPECT_FALSE(connection.InTransaction());
    // Still 50 after the commit, so Commit does not read ahead; the two calls below bring the
    // other 50 and 20, and then the last value is 120.
    EXPECT_EQ(query.Result()->fetchedCount(), 50u);
    EXPECT_EQ(query.FetchNext(), 50u);
    EXPECT_EQ(query.FetchNext(), 20u);
    EXPECT_EQ(toText(query.RowAt(query.FetchedCount() - 1).front()), "120");
}

TEST_F(TransactionTest, RollbackFetchesTheRemainingRowsFirst)
{
    connection.StartTransaction();
    query.Open();
    // In SQLite a roll-back that undoes a schema change makes pending reads fail. The remaining 70
    // rows therefore have to be in memory before it runs, which gives 120 fetched rows below.
    connection.ExecSQLScalar("CREATE TABLE undone(x)");
    connection.Rollback();
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(query.Active());
    EXPECT_FALSE(query.CanFetchMore());
    EXPECT_EQ(query.Result()->fetchedCount(), 120u);
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM sqlite_schema WHERE name = 'undone'"), "0");
}

TEST_F(TransactionTest, RollbackWithoutATransactionDoesNothing)
{
    EXPECT_NO_THROW(connection.Rollback());
    EXPECT_FALSE(connection.InTransaction());
}

TEST(ClosedConnection, OnlyAnOpeningOperationOpensItSoNoFileIsCreatedByTheOthers)
{
    TempDir dir;
    const std::string path = dir.file("not yet.db");
    TFDConnection connection;
    connection.SetConnectionString(connectionStringFor(path));
    EXPECT_NO_THROW(connection.Rollback());
    // Unlike Rollback, Commit reports an error when there is nothing to commit, and it does not
    // open the connection to find out.
    EXPECT_THROW(connection.Commit(), DatabaseError);
    EXPECT_THROW(BackupDatabase(connection, dir.file("copy.db")), DatabaseError);
    std::vector<std::string> report;
    connection.GetInfoReport(report, allInfoReportItems());
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.db")));
}

// A copy written where the engine keeps the database's journal would be taken for the journal
// and deleted, or played back into the database: refused however the path spells the place.
TEST(Backup, RefusesTheDatabaseAndItsJournalFilesHoweverThePathReachesThem)
{
    TempDir dir;
    const std::filesystem::path data = dir.path() / "data";
    std::filesystem::create_directory(data);
    const std::string path = (data / "x.db").string();
    test::createDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES (1);");
    std::filesystem::create_directory_symlink(data, dir.path() / "alias");
    std::filesystem::create_symlink(data / "x.db", dir.path() / "link.db");
    const std::string before = test::fileBytes(path);

    // The entries under alias reach the same folder through a link, so comparing path texts would
    // miss them. In the last one, the parent of alias leads back to data.
    const std::string refused[] = {
        path,
        path + "-journal",
        dir.file("alias/x.db-wal"),
        dir.file("alias/./x.db-shm"),
        dir.file("alias/../data/x.db-journal"),
    };
    // Opened by its own name and through a link: the engine keeps the journal beside the file.
    for (const std::string &opened : {path, dir.file("link.db")}) {
        SCOPED_TRACE(opened);
        TFDConnection connection;
        connection.Open(connectionStringFor(opened));
        for (const std::string &target : refused) {
            try {
                BackupDatabase(connection, target);
                ADD_FAILURE() << target << " was taken";
            } catch (const DatabaseError &error) {
                EXPECT_EQ(error.what(), "cannot back up to " + target +
                                            ": that is the database's own file or one of its journal files (-journal, "
                                            "-wal, -shm)");
            }
        }
        connection.Close();
        // Looks beside the real file even when the link was opened, since SQLite follows the link
        // before it names its journal files.
        for (const std::string suffix : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
        EXPECT_TRUE(test::fileBytes(path) == before);
    }

    // The same names in another folder, and a name that only begins like one, are copies like any other.
    TFDConnection connection;
    connection.Open(connectionStringFor(dir.file("link.db")));
    for (const std::string &target : {dir.file("link.db-journal"), dir.file("x.db-journal"), path + "-journal.bak"}) {
        // For the first target the database is open as link.db, but its journal belongs to
        // data/x.db, so link.db-journal is an ordinary name.
        BackupDatabase(connection, target);
        EXPECT_EQ(test::queryInteger(target, "SELECT count(*) FROM t"), 1) << target;
    }
}

// A stop during a backup is heard between two steps of the copy: the partial copy goes, and the
// database stays as it was.
TEST(Backup, AStopDuringTheCopyRemovesItAndChangesNothing)
{
    TempDir dir;
    const std::string path = dir.file("x.db");
    // 100000 rows of 100 characters make about 10 MB, so that the copy is not finished by its
    // first step.
    test::createDatabase(path, "CREATE TABLE t(v);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                               "INSERT INTO t SELECT printf('%0100d', i) FROM n;");
    const std::string before = test::fileBytes(path);
    const std::string copy = dir.file("x.bak");
    // Interrupts from inside the progress call once some pages are copied. It first notes whether
    // the target exists, because its absence at the end proves a removal only if it was there
    // before.
    struct StopAtFirstStep : ProgressObserver {
        explicit StopAtFirstStep(TFDConnection &connection) : connection(connection) {}
        void progressed(const ProgressState &state) override
        {
            if (state.phase == "backing up" && state.done > 0) {
                sawCopyUnderWay = std::filesystem::exists(copy);
                connection.Interrupt();
            }
        }
        TFDConnection &connection;
        // A local class cannot use the variables of the function around it, so the path is handed
        // over through this member.
        std::string copy;
        bool sawCopyUnderWay = false;
    };
    TFDConnection connection;
    connection.Open(connectionStringFor(path));
    StopAtFirstStep observer(connection);
    observer.copy = copy;
    connection.SetProgressObserver(&observer);
    try {
        BackupDatabase(connection, copy);
        ADD_FAILURE() << "not stopped";
    } catch (const DatabaseError &error) {
        EXPECT_TRUE(error.interrupted()) << error.what();
    }
    // The observer is declared after the connection and is destroyed first, so it is detached
    // before the connection could hold a dangling pointer.
    connection.SetProgressObserver(nullptr);
    EXPECT_TRUE(observer.sawCopyUnderWay);
    EXPECT_FALSE(std::filesystem::exists(copy));
    connection.Close();
    EXPECT_TRUE(test::fileBytes(path) == before);
}

TEST_F(TransactionTest, TheScopeRollsBackUnlessCommittedAndKeepsTheRowsItRead)
{
    {
        Transaction transaction(connection);
        connection.ExecSQL("DELETE FROM t WHERE v > 100");
    }
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM t"), "120") << "rolled back by the destructor";

    {
        Transaction transaction(connection);
        connection.ExecSQL("DELETE FROM t WHERE v > 100");
        // After the commit the destructor has nothing left to roll back, so the delete stays and
        // 100 rows remain.
        transaction.commit();
    }
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM t"), "100");

    // A deferred foreign key is checked at the commit, not at the insert. The row 999 has no
    // parent in t, so its INSERT succeeds and the commit fails.
    connection.ExecSQL("CREATE TABLE child(p REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED)");
    {
        Transaction transaction(connection);
        query.Open();
        connection.ExecSQL("INSERT INTO child VALUES (999)"); // fails the commit
        // The failed commit does not reach the caller: endReading ends the transaction by a
        // roll-back, which first fetches the 50 rows still missing from the query.
        EXPECT_NO_THROW(endReading(transaction, query));
    }
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(query.Result()->fetchedCount(), 100u) << "the roll-back that mends the commit keeps every row";
    EXPECT_EQ(scalarText(connection, "SELECT count(*) FROM child"), "0");

    // The second constructor throws while the first transaction is open. Unwinding then destroys
    // the first, which rolls back, so the connection is free again below.
    EXPECT_THROW(
        {
            Transaction transaction(connection);
            Transaction second(connection);
        },
        DatabaseError)
        << "one transaction at a time";
    EXPECT_FALSE(connection.InTransaction());
}

TEST(Locking, OthersMayReadAFileWeReadButNotWriteItAndNotEvenReadItOnceWeWrote)
{
    TempDir dir;
    const std::string path = dir.file("shared.db");
    test::createDatabase(path, "CREATE TABLE t(x);");
    TFDConnection connection;
    connection.Open(connectionStringFor(path));
    std::vector<CatalogName> tables;
    // This read is what takes the shared lock, and exclusive locking mode keeps it afterwards.
    // Others can still share it for reading, but a write needs the file alone and gets
    // SQLITE_BUSY.
    connection.GetTableNames("", "", "", tables, {ObjectScope::osMy}, {TableKind::tkTable}, true);

    test::LockHolder other(path, /*exclusive=*/false);
    EXPECT_EQ(other.exec("SELECT count(*) FROM t"), SQLITE_OK);
    EXPECT_EQ(other.exec("INSERT INTO t VALUES (1)"), SQLITE_BUSY);

    // A write raises the lock to exclusive, and it is kept after the statement ends, so now even a
    // read by the other handle fails until Close.
    connection.ExecSQLScalar("INSERT INTO t VALUES (2)");
    EXPECT_EQ(other.exec("SELECT count(*) FROM t"), SQLITE_BUSY);

    connection.Close();
    EXPECT_EQ(other.exec("INSERT INTO t VALUES (3)"), SQLITE_OK);
}

TEST(Locking, AStatementThatMeetsAnotherProgramsLockFailsAtOnce)
{
    TempDir dir;
    const std::string path = dir.file("held.db");
    test::createDatabase(path, "CREATE TABLE t(x);");
    // The holder keeps its exclusive lock after the insert below, so the file is still locked when
    // the connection comes to it.
    test::LockHolder holder(path, /*exclusive=*/true);
    ASSERT_EQ(holder.exec("INSERT INTO t VALUES (1)"), SQLITE_OK);

    TFDConnection connection;
    // Both calls are inside the try, as either the opening or the first read may be the one that
    // meets the lock.
    try {
        connection.Open(connectionStringFor(path));
        connection.ExecSQLScalar("SELECT count(*) FROM t");
        FAIL() << "the lock was not noticed";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "database is locked");
        // SQLite's extended codes carry the primary code in the low byte: 517, a variant of
        // SQLITE_BUSY, gives 5 after the mask.
        EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
    }
}

} // namespace
} // namespace rowsifter::db
