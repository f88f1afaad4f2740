// The progress of a command in the window's words, from the states the engine reports while a
// de-duplication runs: a percentage never past 100, and none where there is nothing to count.
#include "ui/ProgressRelay.h"

#include "db/engine/ConnectionParams.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/HashedGrouping.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rowsifter::ui {
namespace {

TEST(ProgressRelay, DescribesThePhaseAndAPercentageThatNeverPassesAHundred)
{
    // A state holds the phase, the steps done, their total, then the number of the current
    // statement and of all statements. {"executing", 1, 4, 1, 1} reads 1/1 with 1 * 100 / 4 = 25%,
    // and 250 of 100 is held at 100%. A total of 0 leaves the percentage out whatever the steps
    // done, and a phase without a Chinese name is shown by its own word.
    const struct {
        const char *name;
        db::ProgressState state;
        const char *shown;
    } cases[] = {
        {"part of the way", {"grouping", 35, 100, 0, 0}, "分组 35%"},
        {"all of it", {"deleting", 100, 100, 0, 0}, "删除 100%"},
        {"more steps than rows", {"deleting", 250, 100, 0, 0}, "删除 100%"},
        {"nothing to go through", {"deleting", 0, 0, 0, 0}, "删除"},
        {"steps without a total", {"listing", 7, 0, 0, 0}, "列出"},
        {"a preview's opening", {"reading", 40, 0, 0, 0}, "读取"},
        {"a count", {"counting", 0, 0, 0, 0}, "计数"},
        {"the second of five statements", {"executing", 900, 0, 2, 5}, "执行 2/5"},
        {"a statement whose rows are known", {"executing", 1, 4, 1, 1}, "执行 1/1 25%"},
        {"a phase without a name of its own", {"measuring", 1, 3, 0, 0}, "measuring 33%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressRelay::describe(c.state).toStdString(), c.shown);
    }
}

TEST(ProgressRelay, WhatTheEngineReportsDuringADeDuplicationStaysWithinItsTotals)
{
    // The tables differ in what the engine has to go through. With i % 700 over 5000 rows there
    // are 700 groups and 4300 rows to delete; with f equal to i each value occurs once and nothing
    // is deleted. The text ids are padded to five digits, so their order as text is that of the
    // numbers.
    const struct {
        const char *name;
        const char *script;
    } cases[] = {
        {"an empty table", "CREATE TABLE t(id INTEGER PRIMARY KEY, f);"},
        {"a table without duplicates, whose delete lists no row",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) INSERT INTO t SELECT i, i FROM n;"},
        {"text ids, through the window function",
         "CREATE TABLE t(id TEXT, f);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
         "INSERT INTO t SELECT printf('%05d', i), i % 700 FROM n;"},
        {"a table without row numbers",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f) WITHOUT ROWID;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) INSERT INTO t SELECT i, i % 700 FROM n;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("progress.db");
        test::createDatabase(path, c.script);
        db::TFDConnection connection;
        connection.Open(db::connectionStringFor(path));
        ProgressRelay relay;
        std::vector<db::ProgressState> reported;
        // The gate serves as a recorder here: it stores the state and returns at once, so the run
        // is not held up.
        relay.setReportGate([&reported](const db::ProgressState &state) { reported.push_back(state); });
        connection.SetProgressObserver(&relay);
        dedup::DeleteDuplicates(connection, "t", dedup::DuplicateRule::byField("f"));
        // The relay is declared after the connection and so destroyed before it; detaching it
        // keeps the connection from holding a pointer to a relay that is gone.
        connection.SetProgressObserver(nullptr);

        // Without any report the loop below would pass without having checked anything.
        ASSERT_FALSE(reported.empty());
        for (const db::ProgressState &state : reported) {
            SCOPED_TRACE(state.phase + " " + std::to_string(state.done) + " of " + std::to_string(state.total));
            EXPECT_GE(state.done, 0);
            // A total of 0 means that there is no count to measure against, so the steps done have
            // no upper bound then.
            if (state.total > 0) {
                EXPECT_LE(state.done, state.total);
            }
            const QString described = ProgressRelay::describe(state);
            // A phase that describe() has no Chinese name for would appear as its raw word and
            // fail here.
            EXPECT_TRUE(described.startsWith("分组") || described.startsWith("比对") || described.startsWith("删除"))
                << described.toStdString();
        }
    }
}

// A grouping of more rows than a step of its count, in more parts than one: each phase is named,
// counts within its total, and its share done only grows.
TEST(ProgressRelay, EachPhaseOfTheGroupingCountsUpWithinItsTotal)
{
    test::TempDir dir;
    const std::string path = dir.file("progress.db");
    // The values i % 9000 make 9000 groups of the 40000 rows, which leaves 31000 to delete.
    test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, f);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                               "INSERT INTO t SELECT i, i % 9000 FROM n;");
    // passMemoryBound() returns a reference to a setting that outlives this test. The exchange
    // lowers it to 65536 and keeps the old value, so that the grouping needs more than one part.
    const std::size_t bound = std::exchange(dedup::HashedGrouping::passMemoryBound(), 64 * 1024);
    db::TFDConnection connection;
    connection.Open(db::connectionStringFor(path));
    ProgressRelay relay;
    std::vector<db::ProgressState> reported;
    relay.setReportGate([&reported](const db::ProgressState &state) { reported.push_back(state); });
    connection.SetProgressObserver(&relay);
    dedup::DeleteDuplicates(connection, "t", dedup::DuplicateRule::byField("f"));
    connection.SetProgressObserver(nullptr);
    // Restored before the first assertion, so a failing ASSERT below cannot leave the lowered
    // bound to the tests that follow.
    dedup::HashedGrouping::passMemoryBound() = bound;

    std::vector<std::string> phases;
    std::int64_t lastPercent = 0;
    for (const db::ProgressState &state : reported) {
        SCOPED_TRACE(state.phase + " " + std::to_string(state.done) + " of " + std::to_string(state.total));
        // Reports in a row with the same phase add one entry. A phase that came back after another
        // would be listed twice and fail the comparison at the end. The percentage starts again
        // from 0 because each phase counts against its own total.
        if (phases.empty() || phases.back() != state.phase) {
            phases.push_back(state.phase);
            lastPercent = 0;
        }
        // Also guards the division below.
        ASSERT_GT(state.total, 0);
        EXPECT_LE(state.done, state.total);
        const std::int64_t percent = state.done * 100 / state.total;
        EXPECT_GE(percent, lastPercent) << "the share done went back";
        lastPercent = percent;
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"grouping", "comparing", "deleting"}));
}

} // namespace
} // namespace rowsifter::ui
