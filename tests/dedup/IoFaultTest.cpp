// Every I/O call that a command makes is failed in turn, as SQLite's own I/O-error tests do. A
// command must then either succeed with the right result, or fail with the engine's message and
// leave a sound file that holds its rows as they were.
#include "dedup/CountRecords.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/FindDuplicates.h"
#include "dedup/FreeSQL.h"
#include "dedup/PreviewTable.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"

#include "support/FaultyVfs.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace rowsifter::dedup {
namespace {

using Operation = test::FaultyVfs::Operation;

// i % 500 spreads the 1500 rows over 500 values of f, three rows each: v1 is held by ids 1, 501
// and 1001. The finder must therefore report all 1500 rows, and the de-duplication must leave ids
// 1001 to 1500. With 500 rows or fewer there would be no duplicates at all.
constexpr int kRows = 1500;

struct Command {
    const char *name;
    // Runs the command; returns what it reports, for the check after a success.
    std::function<std::int64_t(db::TFDConnection &, db::TFDQuery &)> run;
    // Borrowed from the fixture's strings, which SetUp has filled before a run compares against
    // them.
    const std::string *rowsAfterSuccess; // as rowsOf gives them
    std::int64_t reportedAfterSuccess;
};

// Flattens table t to one line per row, so that two states of a file compare as strings. ORDER BY
// id fixes the order of the lines. A NULL and an empty text both come out as nothing between the
// bars.
std::string rowsOf(const std::string &path)
{
    std::string text;
    for (const test::TextRow &row : test::queryRows(path, "SELECT id, f, payload FROM t ORDER BY id"))
        text += row[0].value_or("") + "|" + row[1].value_or("") + "|" + row[2].value_or("") + "\n";
    return text;
}

class IoFaultTest : public ::testing::Test {
protected:
    // The expected texts come from plain SQL, not from the commands under test, and are read
    // before a FaultyVfs exists, so no injected failure can reach them. createDatabase also runs
    // its script on the copies, changing the rows they already hold.
    void SetUp() override
    {
        original = dir.file("original.db");
        test::createDatabase(original, "CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT, payload TEXT);"
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                           std::to_string(kRows) +
                                           ") INSERT INTO t SELECT i, 'v' || (i % 500), printf('%040d', i) FROM n;");
        originalRows = rowsOf(original);
        const std::string done = dir.file("done.db");
        std::filesystem::copy_file(original, done);
        // Keeps the last row of each group: of ids 1, 501 and 1001 under v1, only 1001 stays.
        test::createDatabase(done, "DELETE FROM t WHERE id NOT IN (SELECT max(id) FROM t GROUP BY f);");
        deduplicatedRows = rowsOf(done);
        updated = dir.file("updated.db");
        std::filesystem::copy_file(original, updated);
        test::createDatabase(updated, "UPDATE t SET payload = 'x' WHERE id % 2 = 0;");
        updatedRows = rowsOf(updated);
    }

    // Runs `command` on a fresh copy with the `n`th call of `operation` failing (0: none);
    // returns how many calls of it the command made, and checks the outcome.
    int runFailing(const Command &command, Operation operation, int n)
    {
        const std::string path = dir.file("work.db");
        std::filesystem::remove(path);
        // A journal left by the run before would belong to another state of the file; SQLite could
        // take it for a hot journal of the fresh copy and roll it back into it.
        std::filesystem::remove(path + "-journal");
        std::filesystem::copy_file(original, path);
        bool succeeded = false;
        std::string failure;
        std::int64_t reported = -1;
        int calls = 0;
        {
            // Declared before the connection and the query, hence destroyed after both: they close
            // while the VFS still exists.
            test::FaultyVfs vfs;
            db::TFDConnection connection;
            db::TFDQuery query(connection);
            try {
                connection.Open(db::connectionStringFor(path));
                // Counted from here, after the opening, so that the returned number and n both
                // refer to calls that the command itself makes.
                const int before = vfs.calls(operation);
                if (n > 0)
                    vfs.failNth(operation, n);
                try {
                    reported = command.run(connection, query);
                    succeeded = true;
                } catch (const db::DatabaseError &error) {
                    EXPECT_NE(std::string(error.what()), "") << "a failure without the engine's message";
                    failure = error.what();
                }
                calls = vfs.calls(operation) - before;
            } catch (const db::DatabaseError &) {
                // The opening itself read the file.
            }
            vfs.clear();
        }
        // The next opening rolls back a hot journal, as it would for the user.
        EXPECT_EQ(test::queryColumn(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        if (succeeded) {
            EXPECT_EQ(reported, command.reportedAfterSuccess) << "success with a wrong result";
            EXPECT_EQ(rowsOf(path), *command.rowsAfterSuccess) << "success with the wrong rows";
        } else {
            EXPECT_EQ(rowsOf(path), originalRows) << "a failure changed the rows: " << failure;
        }
        return calls;
    }

    test::TempDir dir;
    std::string original;
    std::string updated;
    std::string originalRows;
    std::string deduplicatedRows;
    std::string updatedRows;
};

TEST_F(IoFaultTest, EveryFailedCallOfEveryCommandEndsInTheRightRowsOrTheOriginalOnes)
{
    const Command commands[] = {
        {"de-duplication",
         [](db::TFDConnection &connection, db::TFDQuery &query) {
             DeleteDuplicates(connection, query, "t", "f");
             return std::int64_t{0};
         },
         &deduplicatedRows, 0},
        {"finder",
         [](db::TFDConnection &connection, db::TFDQuery &query) {
             // The count alone could be right while later rows fail to load, so all rows are
             // fetched and compared with it. A mismatch yields -1, which never equals the expected
             // 1500.
             const std::int64_t count = FindDuplicates(connection, query, "t", "f").count;
             query.FetchAll();
             return count == static_cast<std::int64_t>(query.Result()->fetchedCount()) ? count : -1;
         },
         &originalRows, kRows},
        {"preview",
         [](db::TFDConnection &connection, db::TFDQuery &query) {
             return PreviewTable(connection, query, "t")->count;
         },
         &originalRows, kRows},
        {"record count",
         [](db::TFDConnection &connection, db::TFDQuery &) { return CountRecords(connection, "t", "f")->count; },
         &originalRows, kRows},
        {"free SQL",
         [](db::TFDConnection &, db::TFDQuery &query) {
             RunFreeSQL(query, "update t set payload = 'x' where id % 2 = 0");
             return std::int64_t{0};
         },
         &updatedRows, 0},
    };
    const std::pair<Operation, const char *> operations[] = {
        {Operation::Write, "write"},       {Operation::Sync, "sync"},     {Operation::Read, "read"},
        {Operation::Truncate, "truncate"}, {Operation::Delete, "delete"}};
    for (const Command &command : commands) {
        for (const auto &[operation, operationName] : operations) {
            SCOPED_TRACE(std::string(command.name) + ", " + operationName);
            const int calls = runFailing(command, operation, 0);
            // The run with 0 has just counted the calls, and each is now failed once on a fresh
            // copy. An operation that the command does not use gives 0 and no further runs.
            // HasFailure() covers the whole test, so after the first failed check no more calls
            // are failed, for later operations and commands either.
            for (int n = 1; n <= calls && !HasFailure(); ++n) {
                SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
                runFailing(command, operation, n);
            }
        }
    }
}

} // namespace
} // namespace rowsifter::dedup
