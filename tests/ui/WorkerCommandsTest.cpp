// The preview, the count, free SQL and the navigator's Refresh on the worker, as a user meets
// them: the outcome as ever, "停止" in the middle of each with the file as the status line says, other commands
// refused meanwhile, and the window closed while each runs; and the rows of a result read through
// its statement, read on the worker while the grid shows those it has. Every wait is for a
// condition.
#include "ui/Unit1.h"

#include "app/MessageBox.h"

#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace rowsifter::ui {
namespace {

using ::testing::MatchesRegex;

// pairs joins big with itself: reading or counting it takes many steps of the engine, so a stop
// lands inside the statement.
constexpr const char *kSchema = R"sql(
    CREATE TABLE a(id INTEGER PRIMARY KEY, v);
    INSERT INTO a VALUES (1, 10), (2, 20);
    CREATE TABLE big(id INTEGER PRIMARY KEY, f TEXT);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
    INSERT INTO big SELECT i, 'v' || (i % 1000) FROM n;
    CREATE TABLE log(x);
    CREATE VIEW pairs AS SELECT x.id, y.f FROM big x JOIN big y ON y.id = x.id;
)sql";

// One command as the user starts it, and what it shows where nothing stops it.
struct Command {
    const char *name;
    const char *table; // chosen in the table list
    const char *text;  // typed into the box, for free SQL
    QPushButton *TForm1::*button; // null: the navigator's Refresh, of the rows that `text` shows
    // The report at which the worker is held until the stop or the closing interrupts it.
    std::function<bool(const db::ProgressState &)> holdAt;
    const char *panel;    // the progress shown meanwhile
    const char *shown;    // the status line once it has run (a pattern)
    const char *stopped;  // the status line once stopped
    // After the stop: "a" and "log" as the file holds them; the big table is never changed.
    const char *aAfterStop;
    const char *logAfterStop;
};

bool phase(const db::ProgressState &state, const char *name, std::int64_t statement = 0)
{
    return state.phase == name && state.statement == statement;
}

const Command kCommands[] = {
    {"预览数据 of a view", "pairs", "", &TForm1::Button12,
     [](const db::ProgressState &s) { return phase(s, "counting"); }, "计数", "总数据:100000 耗时[0-9]+毫秒",
     "已停止，数据库未作改动", "10,20", ""},
    {"查总记录 of a view", "pairs", "", &TForm1::Button9,
     [](const db::ProgressState &s) { return phase(s, "counting"); }, "计数", "总数据:100000 耗时[0-9]+毫秒",
     "已停止，数据库未作改动", "10,20", ""},
    {"执行: stopped in the third statement, after two that changed rows", "a",
     "UPDATE a SET v = v + 1;\nINSERT INTO log VALUES ('one');\nUPDATE big SET f = f || 'x'", &TForm1::Button5,
     [](const db::ProgressState &s) { return phase(s, "executing", 3); }, "执行 3/3", "共0 耗时[0-9]+毫秒",
     "已停止：前 2 条语句已执行并保存，第 3 条已回滚", "11,21", "one"},
    {"执行: stopped after its last statement ended, while its rows are counted", "a",
     "REPLACE INTO log VALUES ('one');\nSELECT f FROM big WHERE f <> ''", &TForm1::Button5,
     [](const db::ProgressState &s) { return phase(s, "executing", 2) && s.done > 0; }, "执行 2/2",
     "共100000 耗时[0-9]+毫秒", "已停止：2 条语句均已执行并保存", "10,20", "one"},
    {"执行: stopped in its first statement", "a", "UPDATE big SET f = f || 'x';\nINSERT INTO log VALUES ('late')",
     &TForm1::Button5, [](const db::ProgressState &s) { return phase(s, "executing", 1); }, "执行 1/2",
     "共0 耗时[0-9]+毫秒", "已停止，数据库未作改动", "10,20", ""},
    {"执行: stopped while a sorting query copies its rows", "a", "SELECT * FROM pairs ORDER BY f",
     &TForm1::Button5, [](const db::ProgressState &s) { return phase(s, "executing", 1); }, "执行 1/1",
     "共100000 耗时[0-9]+毫秒", "已停止，数据库未作改动", "10,20", ""},
    {"Refresh of a sorted result after Last", "a", "SELECT * FROM pairs ORDER BY f", nullptr,
     [](const db::ProgressState &s) { return phase(s, "reading"); }, "读取", "before", "已停止，数据库未作改动",
     "10,20", ""},
};

// The control that starts the command; for Refresh, once "执行" has shown the rows and Last has
// gone to the end of them.
QAbstractButton *startingButton(TForm1 &form, const Command &command)
{
    if (command.button)
        return form.*command.button;
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    QTest::mouseClick(form.DBNavigator1->button(NavigatorButton::Last), Qt::LeftButton);
    return form.DBNavigator1->button(NavigatorButton::Refresh);
}

class WorkerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::setMessageBoxPresenter([this](const app::MessageBoxRequest &box) { boxes.push_back(box.text.toStdString()); });
    }
    void TearDown() override { app::setMessageBoxPresenter({}); }

    void load(TForm1 &form, const Command &command)
    {
        form.OpenDialog1.setExecutor([](OpenDialog &) { return false; });
        form.desktop.beep = [this] { ++beeps; };
        form.show();
        form.Editdb->setText(QString::fromStdString(path));
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        form.ComboBoxDBnamelist->setCurrentIndex(form.ComboBoxDBnamelist->findData(command.table));
        form.Button3Click();
        form.ComboBoxZDlist->setCurrentIndex(1);
        form.Memo1->setPlainText(QString::fromUtf8(command.text));
    }

    // Holds the worker at the command's report until the connection is interrupted; should the
    // interrupt never come, it goes on after a minute rather than hang the test.
    void holdUntilInterrupted(TForm1 &form, const Command &command)
    {
        form.progressRelay().setReportGate([&form, &command, this](const db::ProgressState &state) {
            if (!command.holdAt(state))
                return;
            held = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!form.FDConnection1.Interrupted() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    std::string column(const char *sql) const
    {
        std::string joined;
        for (const std::string &value : test::queryColumn(path, sql))
            joined += (joined.empty() ? "" : ",") + value;
        return joined;
    }

    test::TempDir dir;
    std::string path;
    std::vector<std::string> boxes;
    int beeps = 0;
    std::atomic<bool> held{false};
};

TEST_F(WorkerCommandsTest, EachCommandShowsItsOutcomeAsEverAndItsStopTellsWhatTheFileHolds)
{
    int run = 0;
    for (const Command &command : kCommands) {
        SCOPED_TRACE(command.name);
        path = dir.file("shown" + std::to_string(++run) + ".db");
        test::createDatabase(path, kSchema);
        {
            // Nothing stops it: the status text as ever, and the command's rows in the grid.
            TForm1 form;
            load(form, command);
            QAbstractButton *start = startingButton(form, command);
            form.setStatusLine("before");
            QTest::mouseClick(start, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
            EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex(command.shown));
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            if (!command.button) {
                EXPECT_EQ(form.FDQuery1.RecNo(), 99999u) << "the current row found again";
            }
        }
        path = dir.file("stopped" + std::to_string(run) + ".db");
        test::createDatabase(path, kSchema);
        const std::string before = test::fileBytes(path);
        TForm1 form;
        load(form, command);
        QAbstractButton *start = startingButton(form, command);
        if (command.button)
            form.FDConnection1.Close();
        held = false;
        holdUntilInterrupted(form, command);
        form.setStatusLine("before");
        QTest::mouseClick(start, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return held.load(); }, 60000));
        // Only the count writes a wait text, as it always did.
        EXPECT_EQ(form.statusLine(), command.button == &TForm1::Button9 ? "请稍后..." : "before");

        // Past the moment its progress and "停止" show; every other command waits its turn.
        ASSERT_TRUE(QTest::qWaitFor([&form] { return form.ButtonStop->isVisible(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&form, &command] { return form.StatusBar1->panel(1)->text() == QString::fromUtf8(command.panel); },
            10000))
            << form.StatusBar1->panel(1)->text().toStdString();
        const int beepsBefore = beeps;
        for (QPushButton *other : {form.Button12, form.Button9, form.Button5, form.Button4})
            QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_EQ(beeps, beepsBefore + 4);
        EXPECT_TRUE(form.commandRunner().busy());

        QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
        EXPECT_EQ(form.statusLine().toStdString(), command.stopped);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_FALSE(form.ButtonStop->isVisible());
        form.FDConnection1.Close();
        EXPECT_EQ(column("SELECT v FROM a ORDER BY id"), command.aAfterStop);
        EXPECT_EQ(column("SELECT x FROM log"), command.logAfterStop);
        EXPECT_EQ(column("SELECT count(*) FROM big WHERE f LIKE '%x'"), "0") << "the statement stopped is rolled back";
        if (std::string(command.stopped) == TForm1::kStoppedText) {
            EXPECT_TRUE(test::fileBytes(path) == before);
        }
        EXPECT_EQ(column("PRAGMA integrity_check"), "ok");
    }
}

TEST_F(WorkerCommandsTest, ClosingTheWindowDuringEachCommandStopsItAndLeavesTheFileSound)
{
    int run = 0;
    for (const Command &command : kCommands) {
        SCOPED_TRACE(command.name);
        path = dir.file("closed" + std::to_string(++run) + ".db");
        test::createDatabase(path, kSchema);
        const std::string before = test::fileBytes(path);
        {
            TForm1 form;
            load(form, command);
            QAbstractButton *start = startingButton(form, command);
            held = false;
            holdUntilInterrupted(form, command);
            QTest::mouseClick(start, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([this] { return held.load(); }, 60000));
            EXPECT_TRUE(form.close());
            EXPECT_FALSE(form.commandRunner().busy()) << "the worker ended before the window did";
        }
        EXPECT_EQ(column("SELECT v FROM a ORDER BY id"), command.aAfterStop);
        EXPECT_EQ(column("SELECT x FROM log"), command.logAfterStop);
        EXPECT_EQ(column("SELECT count(*) FROM big WHERE f LIKE '%x'"), "0");
        if (std::string(command.stopped) == TForm1::kStoppedText) {
            EXPECT_TRUE(test::fileBytes(path) == before);
        }
        EXPECT_EQ(column("PRAGMA integrity_check"), "ok");
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
}

// Matches far apart, in no order that asks for a sort: the statement is stepped as the rows are
// read, and every packet steps over many rows of the table. More rows than the grid's cache holds.
const Command kSlowResult = {"a filter of the big table", "a", "SELECT id, f FROM big WHERE id % 20 = 0",
                             &TForm1::Button5, [](const db::ProgressState &s) { return phase(s, "reading"); },
                             "读取", "共5000 耗时[0-9]+毫秒", "已停止，数据库未作改动", "10,20", ""};

TEST_F(WorkerCommandsTest, NextAndLastReadASlowResultOnTheWorkerWhileTheGridShowsItsRows)
{
    path = dir.file("slow.db");
    test::createDatabase(path, kSchema);
    const std::vector<std::string> ids = test::queryColumn(path, "SELECT id FROM big WHERE id % 20 = 0 ORDER BY id");
    TForm1 form;
    load(form, kSlowResult);
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    const QString shown = form.statusLine();
    EXPECT_THAT(shown.toStdString(), MatchesRegex(kSlowResult.shown));
    QAbstractItemModel &grid = *form.DBGrid1->model();
    const std::size_t fetched = form.FDQuery1.FetchedCount();

    // Next on the last row fetched: the next packet is read on the worker, then the row moves.
    form.FDQuery1.MoveTo(fetched - 1);
    QTest::mouseClick(form.DBNavigator1->button(NavigatorButton::Next), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    EXPECT_EQ(form.FDQuery1.RecNo(), fetched);
    EXPECT_EQ(db::toText(form.FDQuery1.RowAt(fetched).front()), ids[fetched]);

    // Last, held on the worker: the grid keeps its rows and the window answers; the rows held
    // can be moved through, and the navigator's and the window's other commands are refused.
    test::Gate gate;
    form.commandRunner().setWorkerGate([&gate] { gate.wait(); });
    QTest::mouseClick(form.DBNavigator1->button(NavigatorButton::Last), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 60000));
    EXPECT_TRUE(form.commandRunner().busy());
    EXPECT_TRUE(form.DataSource1.Active());
    EXPECT_EQ(grid.data(grid.index(0, 0)).toString().toStdString(), ids[0]);
    const int beepsBefore = beeps;
    QTest::mouseClick(form.DBNavigator1->button(NavigatorButton::Prior), Qt::LeftButton);
    EXPECT_EQ(form.FDQuery1.RecNo(), fetched - 1);
    for (QAbstractButton *refused : std::initializer_list<QAbstractButton *>{form.DBNavigator1->button(NavigatorButton::Insert),
                                     form.DBNavigator1->button(NavigatorButton::Refresh),
                                     form.Button12})
        QTest::mouseClick(refused, Qt::LeftButton);
    EXPECT_EQ(beeps, beepsBefore + 3);
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), QString::fromUtf8(TForm1::kBusyText));
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    form.commandRunner().setWorkerGate({});
    ASSERT_EQ(form.FDQuery1.FetchedCount(), ids.size());
    EXPECT_EQ(form.FDQuery1.RecNo(), ids.size() - 1);
    const int last = static_cast<int>(ids.size() - 1) - static_cast<int>(static_cast<ResultSetModel &>(grid).queryRow(0));
    EXPECT_EQ(grid.data(grid.index(last, 0)).toString().toStdString(), ids.back());
    EXPECT_EQ(form.statusLine(), shown);

    // A row that the cache let go is read on the worker as the grid shows it.
    const std::size_t middle = ids.size() / 2;
    form.FDQuery1.MoveTo(middle);
    auto &model = static_cast<ResultSetModel &>(grid);
    const QModelIndex cell = model.index(model.modelRow(middle), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !form.commandRunner().busy() && grid.data(cell).toString().toStdString() == ids[middle]; },
        60000));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(WorkerCommandsTest, StopDuringLastKeepsTheRowsShownAndTheFileAsItWas)
{
    path = dir.file("slowstop.db");
    test::createDatabase(path, kSchema);
    const std::string before = test::fileBytes(path);
    const std::vector<std::string> ids = test::queryColumn(path, "SELECT id FROM big WHERE id % 20 = 0 ORDER BY id");
    TForm1 form;
    load(form, kSlowResult);
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    const int rows = form.DBGrid1->model()->rowCount();
    ASSERT_GT(rows, 0);

    held = false;
    holdUntilInterrupted(form, kSlowResult);
    QTest::mouseClick(form.DBNavigator1->button(NavigatorButton::Last), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return held.load(); }, 60000));
    // Past the moment its progress shows, "停止" stands beside it.
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.ButtonStop->isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&form] { return form.StatusBar1->panel(1)->text() == QString::fromUtf8(kSlowResult.panel); }, 10000));
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    form.progressRelay().setReportGate({});
    EXPECT_EQ(form.statusLine().toStdString(), kSlowResult.stopped);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(form.FDQuery1.Active());
    EXPECT_GE(form.DBGrid1->model()->rowCount(), rows);
    EXPECT_EQ(form.FDQuery1.RecNo(), 0u);
    EXPECT_TRUE(test::fileBytes(path) == before);

    // The connection answers again: Last now reads to the end.
    QTest::mouseClick(form.DBNavigator1->button(NavigatorButton::Last), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 60000));
    EXPECT_EQ(form.FDQuery1.RecNo(), ids.size() - 1);
    EXPECT_EQ(db::toText(form.FDQuery1.RowAt(ids.size() - 1).front()), ids.back());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

} // namespace
} // namespace rowsifter::ui
