/*
 * Checks the grid, its model and the navigator bar against queries opened on a form, along with
 * the data source that attaches them to the query. Most tests open a query, let the event loop run
 * and compare what the grid shows with the query's own state. Rows read through a statement arrive
 * from a worker, so the tests wait until the command runner is idle before looking at them. A
 * table of 60,000 rows at the end covers a model that holds just a window of the result, where a
 * grid row number and the query's row number differ.
 */
#include "ui/NavigatorStates.h"
#include "ui/Unit1.h"

#include "db/engine/ConnectionParams.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace rowsifter::ui {
namespace {

using B = NavigatorButton;

TEST(NavigatorStates, FollowTheResultSetsFlags)
{
    struct Case {
        const char *name;
        DataSetState state;
        std::array<bool, kNavigatorButtonCount> enabled; // First Prior Next Last Insert Delete Edit Post Cancel Refresh
    };
    // An empty {} leaves every element of the array false, so a closed set enables nothing
    // whatever its other flags say. An empty result counts as being at both ends: no moving and no
    // Delete, yet Insert stays on.
    const Case cases[] = {
        {"closed", {false, true, true, true, false, true}, {}},
        {"just opened", {true, true, false, true, false, true}, {0, 0, 1, 1, 1, 1, 1, 0, 0, 1}},
        {"in the middle", {true, false, false, true, false, true}, {1, 1, 1, 1, 1, 1, 1, 0, 0, 1}},
        {"at the end", {true, false, true, true, false, true}, {1, 1, 0, 0, 1, 1, 1, 0, 0, 1}},
        {"empty", {true, true, true, true, false, true}, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1}},
        {"editing", {true, false, false, true, true, true}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1}},
        {"read-only", {true, false, false, false, false, false}, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(navigatorStates(c.state), c.enabled) << c.name;
}

// The 120 rows make two full portions of 50 and a rest of 20. note is 'text ' plus the id for odd
// ids and NULL for even ones, as the CASE has no ELSE; n is ten times the id.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = dir.file("grid.db");
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT, n INTEGER);
            WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 120)
            INSERT INTO t SELECT i, CASE WHEN i % 2 THEN 'text ' || i END, i * 10 FROM k;
        )sql");
        form.FDConnection1.Open(db::connectionStringFor(path));
        // The exact button widths checked further down depend on the form having this size.
        form.resize(TForm1::kClientSize);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void open(const char *sql)
    {
        form.FDQuery1.SQL().Text(sql);
        form.FDQuery1.Open();
        QCoreApplication::processEvents();
    }

    bool enabled(B which) const { return form.DBNavigator1->button(which)->isEnabled(); }

    // Rows read through a statement come from the worker: the wait ends at its hand-back.
    void scrollToBottom()
    {
        QCoreApplication::processEvents(); // the view lays out the rows that came before
        QScrollBar *bar = form.DBGrid1->verticalScrollBar();
        // Reaching the end of the scroll range is what makes the view ask its model for more rows.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        waitForTheWorker();
    }

    void waitForTheWorker()
    {
        // A failing ASSERT_TRUE returns from this helper, not from the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000));
    }

    test::TempDir dir;
    TForm1 form;
};

// Portions of 50 take the row count from 50 to 100 to 120, where the short last one ends the
// fetching. RecordCount() gives the full 120 before that without adding rows to the grid.
TEST_F(GridTest, FetchesFiftyRowsAtOpeningAndTheNextFiftyOnScrolling)
{
    open("SELECT id, n FROM t");
    QAbstractItemModel *model = form.DBGrid1->model();
    EXPECT_EQ(model->rowCount(), 50);
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "id");
    EXPECT_EQ(form.FDQuery1.RecordCount(), 120);
    EXPECT_EQ(model->rowCount(), 50) << "counting fetches nothing for the grid";

    scrollToBottom();
    EXPECT_EQ(model->rowCount(), 100);
    scrollToBottom();
    EXPECT_EQ(model->rowCount(), 120);
    EXPECT_FALSE(model->canFetchMore({}));
    EXPECT_EQ(model->data(model->index(119, 1)).toString(), "1200");
}

// Letter case tells the two apart: id 1 has a text and shows capitals, id 2 is NULL and shows
// mixed case.
TEST_F(GridTest, MemoFieldsShowTheirKindInsteadOfTheValue)
{
    open("SELECT note FROM t WHERE id <= 2");
    QAbstractItemModel *model = form.DBGrid1->model();
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "(WIDEMEMO)");
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), "(WideMemo)") << "a NULL memo";
}

TEST_F(GridTest, NavigatorButtonsShareTheBarsWidthAndTakeNoFocus)
{
    // The bar's 568 pixels over ten buttons make 56.8 each. Rounding the edges gives 57, 114, 170,
    // 227 and so on, hence 56 for the third button (170 - 114) and for the eighth (454 - 398),
    // with no gap left at the right.
    const int widths[] = {57, 57, 56, 57, 57, 57, 57, 56, 57, 57};
    int left = 0;
    for (int i = 0; i < static_cast<int>(kNavigatorButtonCount); ++i) {
        const QToolButton *button = form.DBNavigator1->button(static_cast<B>(i));
        EXPECT_EQ(button->geometry(), QRect(left, 0, widths[i], 25)) << "button " << i;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(button->toolTip().isEmpty());
        left += widths[i];
    }
    EXPECT_EQ(left, form.DBNavigator1->width());
}

TEST_F(GridTest, NavigatorButtonsFollowOpeningMovingAndClosing)
{
    for (int i = 0; i < static_cast<int>(kNavigatorButtonCount); ++i)
        EXPECT_FALSE(form.DBNavigator1->button(static_cast<B>(i))->isEnabled()) << "closed: button " << i;

    open("SELECT id FROM t");
    EXPECT_FALSE(enabled(B::First));
    EXPECT_FALSE(enabled(B::Prior));
    EXPECT_TRUE(enabled(B::Next));
    EXPECT_TRUE(enabled(B::Last));
    EXPECT_TRUE(enabled(B::Delete));
    EXPECT_FALSE(enabled(B::Post));

    QTest::mouseClick(form.DBNavigator1->button(B::Next), Qt::LeftButton);
    EXPECT_TRUE(enabled(B::First));
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 1);

    QTest::mouseClick(form.DBNavigator1->button(B::Last), Qt::LeftButton);
    // Last has to read the 70 rows not fetched yet, so the position and the buttons are checked
    // after the hand-back.
    waitForTheWorker();
    EXPECT_FALSE(enabled(B::Next));
    EXPECT_FALSE(enabled(B::Last));
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 120) << "Last fetches every row";
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 119);

    QTest::mouseClick(form.DBNavigator1->button(B::First), Qt::LeftButton);
    EXPECT_FALSE(enabled(B::Prior));
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 0);

    form.DBGrid1->setCurrentIndex(form.DBGrid1->model()->index(5, 0));
    EXPECT_EQ(form.FDQuery1.RecNo(), 5u) << "a click in the grid moves the query";
    EXPECT_TRUE(enabled(B::Prior));

    // Clearing the statement closes the query, which must bring grid and navigator back to where
    // they began.
    form.FDQuery1.SQL().Clear();
    QCoreApplication::processEvents();
    for (int i = 0; i < static_cast<int>(kNavigatorButtonCount); ++i)
        EXPECT_FALSE(form.DBNavigator1->button(static_cast<B>(i))->isEnabled()) << "closed again: button " << i;
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
}

// A view may still look at the old rows until the reset takes place, so the old result has to be
// readable at the announcement. Expected are 50 at closing, 0 at opening, as there was no result
// before it, and 7 at detaching.
TEST_F(GridTest, TheModelAnnouncesAResetWhileTheOldRowsAreStillThere)
{
    open("SELECT id FROM t");
    std::vector<std::size_t> rowsAtAnnouncement;
    QObject::connect(form.DBGrid1->model(), &QAbstractItemModel::modelAboutToBeReset, [&] {
        const db::ResultSet *result = form.FDQuery1.Result();
        rowsAtAnnouncement.push_back(result ? result->fetchedCount() : 0);
    });
    form.FDQuery1.SQL().Clear();                                // closing
    open("SELECT id FROM t WHERE id <= 7");                     // opening
    form.DataSource1.SetEnabled(false);                         // detaching
    EXPECT_EQ(rowsAtAnnouncement, (std::vector<std::size_t>{50, 0, 7}));
    form.DataSource1.SetEnabled(true);
}

// Detaching leaves the query open: FetchNext() takes it from 50 to 100 rows unseen, and attaching
// again shows those 100.
TEST_F(GridTest, ADetachedGridShowsNothingAndFetchesNothing)
{
    open("SELECT id FROM t");
    form.DataSource1.SetEnabled(false);
    QAbstractItemModel *model = form.DBGrid1->model();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->canFetchMore({}));
    EXPECT_FALSE(enabled(B::Next));

    // What happens to the query meanwhile reaches neither grid nor navigator.
    form.FDQuery1.FetchNext();
    EXPECT_EQ(model->rowCount(), 0);

    form.DataSource1.SetEnabled(true);
    EXPECT_EQ(model->rowCount(), 100);
    EXPECT_TRUE(enabled(B::Next));
}

TEST(DataSourceDeathTest, AQueryChangedOffTheUiThreadWhileAttachedStopsTheProgramInEveryBuild)
{
    // The guarded statement starts a thread, so the style that runs the child as a fresh process
    // is chosen over a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    db::TFDConnection connection;
    db::TFDQuery query(connection);
    // Not used by name again, but its being attached to the query is what the check needs.
    TDataSource source(query);
    query.SQL().Text("SELECT 1");
    // The statement runs in a child process, so the test program itself goes on after the stop.
    EXPECT_DEATH(std::thread([&query] { query.Open(); }).join(), "the query changed off the UI thread");
}

} // namespace
} // namespace rowsifter::ui

namespace rowsifter::ui {
namespace {

// A result far larger than the grid's window of rows: the view never holds a row per row of
// the result, yet every row can be reached, shown and changed.
class LargeGridTest : public ::testing::Test {
protected:
    // Ids run from 1 without gaps, so an id is the query's row number plus 1; the checks below
    // rely on that.
    void SetUp() override
    {
        path = dir.file("large.db");
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(20));
            WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 60000)
            INSERT INTO t SELECT i, 'v' || i FROM k;
        )sql");
        form.FDConnection1.Open(db::connectionStringFor(path));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.FDQuery1.SQL().Text("SELECT * FROM t");
        form.FDQuery1.Open();
        QCoreApplication::processEvents();
    }

    ResultSetModel &model() { return form.DBGrid1->resultModel(); }
    // Takes a row of the model's window, not of the result; queryRow() gives the result's row for
    // it.
    QString idAt(int row) { return model().data(model().index(row, 0)).toString(); }
    QString topId() { return idAt(form.DBGrid1->rowAt(0)); }
    void click(B which)
    {
        QTest::mouseClick(form.DBNavigator1->button(which), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    test::TempDir dir;
    std::string path;
    TForm1 form;
};

TEST_F(LargeGridTest, TheWindowOfRowsFollowsJumpsScrollingAndKeys)
{
    click(B::Last);
    EXPECT_LE(static_cast<std::size_t>(model().rowCount()), ResultSetModel::kWindowRows);
    EXPECT_EQ(form.DBGrid1->verticalHeader()->count(), model().rowCount());
    // Asserted, because the lines below use currentRow() as an index into the window.
    ASSERT_GE(model().currentRow(), 0);
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), model().currentRow());
    EXPECT_EQ(idAt(model().currentRow()), "60000");
    EXPECT_EQ(model().headerData(model().currentRow(), Qt::Vertical).toString(), "▶");

    click(B::First);
    EXPECT_EQ(model().currentRow(), 0);
    EXPECT_EQ(idAt(0), "1");

    // Scrolling to the window's bottom edge moves it on; the rows in view stay in view.
    QScrollBar *bar = form.DBGrid1->verticalScrollBar();
    // Events are handled after each jump, so the model can bring in more rows and the scroll range
    // can change before the next one.
    for (int step = 0; step < 4; ++step) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    const QString before = topId();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_GT(model().queryRow(0), 0u) << "the window moved on";
    EXPECT_GE(topId().toInt(), before.toInt());
    // A stride of 997 samples the window instead of reading each row.
    for (int row = 0; row < model().rowCount(); row += 997)
        EXPECT_EQ(idAt(row).toULongLong(), model().queryRow(row) + 1) << row;
    // And back up to the very first row.
    while (model().queryRow(0) > 0 || bar->value() > bar->minimum()) {
        // The bar can be at its minimum while the window still starts further down the result, so
        // the loop goes on until both are at the top.
        bar->setValue(bar->minimum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(topId(), "1");

    // Down from the last row of the window goes on to the next row of the result.
    form.DBGrid1->setFocus();
    click(B::Last);
    click(B::First);
    form.DBGrid1->setCurrentIndex(model().index(model().rowCount() - 1, 1));
    const std::size_t at = form.FDQuery1.RecNo();
    QTest::keyClick(form.DBGrid1, Qt::Key_Down);
    // RecNo() counts from 0 and ids from 1: after Down the query stands on row at + 1, whose id is
    // at + 2.
    EXPECT_EQ(form.FDQuery1.RecNo(), at + 1);
    EXPECT_EQ(idAt(form.DBGrid1->currentIndex().row()).toULongLong(), at + 2);

    // Typing into the last row puts that row, not the window's row of the same number, into editing.
    click(B::Last);
    form.DBGrid1->setFocus();
    QTest::keyClick(form.DBGrid1, 'z');
    // Id 60000 is query row 59999, whereas the grid's row number stays below kWindowRows; using
    // the grid's number for the query would edit another row.
    EXPECT_EQ(form.FDQuery1.RecNo(), 59999u);
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Edit);
    click(B::Cancel);

    // An edit of the last row reaches that row of the file.
    click(B::Last);
    // The value goes in through the query and not by keys, so this checks the post alone.
    form.FDQuery1.SetFieldValue(1, std::string("last"));
    click(B::Post);
    EXPECT_EQ(db::toText(form.FDConnection1.ExecSQLScalar("SELECT v FROM t WHERE id = 60000")), "last");
}

} // namespace
} // namespace rowsifter::ui
