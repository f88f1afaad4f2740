// Which command's outcome reaches `finished`, and how often, when a command is stopped and
// another one started. Workers are held at the runner's gate and hand-backs are delivered by
// draining the event queue, so the order of events is the test's own, not the scheduler's.
#include "ui/CommandRunner.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "ui/TDataSource.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace rowsifter::ui {
namespace {

dedup::CommandResult resultWithCount(std::int64_t count)
{
    return {dedup::Command::FindDuplicates, count, 0};
}

// A command that returns a result of `count`, or throws "failed <count>".
std::function<dedup::CommandResult()> command(std::int64_t count, bool fails)
{
    return [count, fails]() -> dedup::CommandResult {
        if (fails)
            throw std::runtime_error("failed " + std::to_string(count));
        return resultWithCount(count);
    };
}

std::string failureText(const CommandOutcome &outcome)
{
    if (!outcome.failure)
        return "no failure";
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
    }
    return "a failure of unknown kind";
}

class CommandRunnerTest : public ::testing::Test {
protected:
    CommandRunnerTest()
    {
        QObject::connect(&runner, &CommandRunner::finished, &runner,
                         [this](const CommandOutcome &outcome) { outcomes.push_back(outcome); });
    }

    // Delivers every hand-back posted so far.
    static void deliverHandBacks() { QCoreApplication::sendPostedEvents(); }

    db::TFDConnection connection;
    db::TFDQuery query{connection};
    TDataSource dataSource{query};
    CommandRunner runner{dataSource, connection};
    std::vector<CommandOutcome> outcomes;
};

TEST_F(CommandRunnerTest, ACommandStoppedByInterruptAndWaitNeverFinishes)
{
    runner.start(command(1, false));
    runner.interruptAndWait();
    EXPECT_FALSE(runner.busy());
    EXPECT_TRUE(dataSource.Enabled());

    deliverHandBacks();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(runner.busy());
    EXPECT_TRUE(dataSource.Enabled());
}

TEST_F(CommandRunnerTest, AfterInterruptAndWaitOnlyTheNextCommandFinishesOnceWithItsOwnOutcome)
{
    struct Case {
        const char *name;
        bool staleFails;
        bool currentFails;
    };
    const Case cases[] = {
        {"both succeed", false, false},
        {"the stopped command failed", true, false},
        {"the next command fails", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        runner.setWorkerGate({});
        runner.start(command(1, c.staleFails));
        // The stopped command has posted its hand-back by now; it waits in the event queue.
        runner.interruptAndWait();

        std::promise<void> release;
        runner.setWorkerGate([held = release.get_future().share()] { held.wait(); });
        runner.start(command(2, c.currentFails));

        deliverHandBacks();
        EXPECT_TRUE(outcomes.empty()) << "the stale hand-back is dropped";
        EXPECT_TRUE(runner.busy()) << "and does not end the running command";
        EXPECT_FALSE(dataSource.Enabled());

        release.set_value();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !outcomes.empty(); }, 30000));
        deliverHandBacks();
        ASSERT_EQ(outcomes.size(), 1u);
        if (c.currentFails) {
            EXPECT_FALSE(outcomes[0].result.has_value());
            EXPECT_EQ(failureText(outcomes[0]), "failed 2");
        } else {
            EXPECT_FALSE(outcomes[0].failure);
            EXPECT_EQ(outcomes[0].result, resultWithCount(2));
        }
        EXPECT_FALSE(runner.busy());
        EXPECT_TRUE(dataSource.Enabled());
    }
}

} // namespace
} // namespace rowsifter::ui
