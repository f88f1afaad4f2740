// Editing through the grid and the navigator bar, driven by keys and clicks.
#include "ui/Unit1.h"

#include "app/MessageBox.h"
#include "db/engine/ConnectionParams.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rowsifter::ui {
namespace {

using B = NavigatorButton;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Each test gets a form on a fresh file with three rows. Columns of SELECT * count from 0 (id,
// name, note, n) and so do grid rows, so row 1 is id 2, 'bob'. Two hooks turn dialogs into data:
// error boxes collect in boxes, confirmations in asked, with confirmAnswer as the reply.
class GridEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both hooks are in place before the database is opened, so a box raised during the rest
        // of the set-up is recorded too.
        app::setMessageBoxPresenter([this](const app::MessageBoxRequest &box) { boxes.push_back(box.text.toStdString()); });
        form.desktop.confirm = [this](const QString &caption, const QString &text) {
            asked.push_back((caption + ": " + text).toStdString());
            return confirmAnswer;
        };
        path = dir.file("edit.db");
        // NOT NULL on name and UNIQUE on n are what the failing posts run into. VARCHAR against
        // TEXT decides which cells can open an editor, since the TEXT column shows as a memo.
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(20) NOT NULL, note TEXT, n INTEGER UNIQUE);
            INSERT INTO t(name, note, n) VALUES ('ann', 'a note', 1), ('bob', NULL, 2), ('cy', NULL, 3);
        )sql");
        form.FDConnection1.Open(db::connectionStringFor(path));
        form.show();
        // key() and type() send to QApplication::focusWidget(), which is null unless a window of
        // the program is active; hence the wait before any key is sent.
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        open("SELECT * FROM t");
    }

    // The presenter is kept outside the fixture but captures it, so it has to be taken back before
    // the fixture is destroyed.
    void TearDown() override { app::setMessageBoxPresenter({}); }

    void open(const char *sql)
    {
        form.FDQuery1.SQL().Text(sql);
        form.FDQuery1.Open();
        QCoreApplication::processEvents();
    }

    QAbstractItemModel *model() const { return form.DBGrid1->model(); }
    QString cell(int row, int column) const { return model()->data(model()->index(row, column)).toString(); }
    QString indicator(int row) const { return model()->headerData(row, Qt::Vertical).toString(); }
    bool enabled(B which) const { return form.DBNavigator1->button(which)->isEnabled(); }
    void clickButton(B which) { QTest::mouseClick(form.DBNavigator1->button(which), Qt::LeftButton); }
    // Refresh reads the rows again on the worker: the grid shows them at the hand-back.
    void refresh()
    {
        clickButton(B::Refresh);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }));
    }

    // Puts the grid's focus on a cell, as a click does.
    void goTo(int row, int column)
    {
        form.DBGrid1->setFocus();
        form.DBGrid1->setCurrentIndex(model()->index(row, column));
    }

    // Goes to whatever has the focus, so the same call reaches either the grid or an open cell
    // editor.
    void key(Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), which, modifiers);
    }

    // Types into the current cell: the first key opens its editor; Return commits the text.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c); // after the first key, the editor has it
        key(Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits its editor from the event queue
    }

    // Reads the table through the form's connection, not the rows the grid holds, so a test can
    // tell a typed change from a written one.
    std::string scalar(const std::string &sql)
    {
        return db::toText(form.FDConnection1.ExecSQLScalar(sql));
    }

    // Declared before form and therefore destroyed after it: the directory outlasts the form's
    // connection to the file in it.
    test::TempDir dir;
    std::string path;
    TForm1 form;
    std::vector<std::string> boxes;
    std::vector<std::string> asked;
    // Read at the moment a question is asked, so a test can change the reply between two
    // deletions.
    bool confirmAnswer = true;
};

// Follows one value from the cell to the file. Return puts 'bert' into the row and leaves the row
// in editing while the file still has 'bob'; Down leaves the row, and that posts it.
TEST_F(GridEditTest, TypingIntoACellAndMovingToAnotherRowWritesIt)
{
    goTo(1, 1);
    type("bert");
    EXPECT_EQ(indicator(1), "I") << "editing";
    EXPECT_TRUE(enabled(B::Post));
    EXPECT_EQ(scalar("SELECT name FROM t WHERE id = 2"), "bob") << "nothing written yet";
    key(Qt::Key_Down);
    EXPECT_EQ(indicator(2), "▶");
    EXPECT_EQ(scalar("SELECT group_concat(name) FROM t"), "ann,bert,cy");
    EXPECT_TRUE(boxes.empty());
}

// Insert puts the new row at the current position, which pushes 'bob' from row 1 to row 2. Two
// Tabs go from name (1) past note to n (3). id is left empty: with ids 1 to 3 used, AUTOINCREMENT
// gives 4, and the grid has to show that key without a refresh.
TEST_F(GridEditTest, InsertAddsARowThatMovingAwayPostsAndTheKeyComesBack)
{
    goTo(1, 1);
    key(Qt::Key_Insert);
    EXPECT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(indicator(1), "*");
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 1);
    type("dan");
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    type("4");
    key(Qt::Key_Up); // leaving the changed new row posts it
    // front() is evaluated just when the check fails, and then boxes holds at least one text.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(scalar("SELECT id || ':' || name || ':' || n FROM t WHERE name = 'dan'"), "4:dan:4");
    EXPECT_EQ(cell(1, 0), "4") << "the key the engine gave";
}

// An untouched new row is provisional: moving up, taking the focus out of the grid and choosing
// another row each drop it. Nothing reaches the table, whose count is still 3 at the end.
TEST_F(GridEditTest, DownFromTheLastRowAppendsAndAnUnchangedNewRowGoesAgain)
{
    goTo(2, 1);
    key(Qt::Key_Down);
    EXPECT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(indicator(3), "*");
    key(Qt::Key_Down);
    EXPECT_EQ(model()->rowCount(), 4) << "no second new row below an unchanged one";
    key(Qt::Key_Up);
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse);

    key(Qt::Key_Insert);
    form.Button12->setFocus(); // leaving the grid drops it too
    EXPECT_EQ(model()->rowCount(), 3);

    goTo(1, 1);
    key(Qt::Key_Insert);
    // With the new row at 1 the grid reads ann, new, bob, cy, so row 3 is cy. Dropping the new row
    // moves cy up to row 2, and the current index has to move with it.
    goTo(3, 1); // a click on another row: the new row goes, and the row clicked is current
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 2);
    EXPECT_EQ(cell(form.FDQuery1.RecNo(), 1), "cy");
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), "3");
}

// Key and button lead to the same question, and refusing it leaves the three rows alone. asked is
// not emptied in between, so one comparison covers both attempts.
TEST_F(GridEditTest, DeletingAsksFirstByKeyAndByButton)
{
    goTo(0, 0);
    confirmAnswer = false;
    key(Qt::Key_Delete, Qt::ControlModifier);
    clickButton(B::Delete);
    EXPECT_THAT(asked, ElementsAre("Confirm: Delete record?", "Confirm: Delete record?"));
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), "3");

    confirmAnswer = true;
    // Deletes id 1, after which 'bob' moves up to row 0 and is the current row.
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(cell(0, 1), "bob") << "the next row is current";
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM t"), "2,3");
}

TEST_F(GridEditTest, OnlyCellsThatShowTheirValueAndComeFromTheTableCanBeEdited)
{
    EXPECT_TRUE(model()->flags(model()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model()->flags(model()->index(0, 2)) & Qt::ItemIsEditable) << "a memo shows a placeholder";
    // Of these three, name alone comes straight from a column of t; twice is computed and total is
    // a subquery, so neither has a column to be written to.
    open("SELECT name, n * 2 AS twice, (SELECT count(*) FROM t) AS total FROM t");
    EXPECT_TRUE(model()->flags(model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model()->flags(model()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model()->flags(model()->index(0, 2)) & Qt::ItemIsEditable);
    goTo(0, 1);
    QTest::keyClicks(form.DBGrid1, "9");
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse) << "typing into a read-only cell starts nothing";
}

// Goes through Edit and then Insert, cancelling each. The navigator's buttons take no focus, so
// after a click on Edit the keys still go to the grid's cell.
TEST_F(GridEditTest, TheNavigatorFollowsTheEditingState)
{
    goTo(0, 1);
    EXPECT_TRUE(enabled(B::Edit));
    EXPECT_FALSE(enabled(B::Post));
    clickButton(B::Edit);
    EXPECT_FALSE(enabled(B::Edit));
    EXPECT_TRUE(enabled(B::Post));
    EXPECT_TRUE(enabled(B::Cancel));
    type("zed");
    // Return has already moved 'zed' into the row, so Cancel must restore the row's old value and
    // not merely close an editor.
    clickButton(B::Cancel);
    EXPECT_EQ(cell(0, 1), "ann") << "the old value is back";
    EXPECT_TRUE(enabled(B::Edit));

    clickButton(B::Insert);
    EXPECT_EQ(indicator(0), "*");
    clickButton(B::Cancel);
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(scalar("SELECT name FROM t WHERE id = 1"), "ann");
}

// Unlike type(), the helper here sends no Return, so the text is still in the editor when a button
// is pressed. Post must take it into the row and write it, Cancel must discard it, and both must
// leave the query in Browse.
TEST_F(GridEditTest, TypedTextReachesTheRowBeforeAnyButtonActsAndCancelDropsIt)
{
    const auto typeWithoutEnter = [](const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c); // after the first key, the editor has it
    };
    // An open cell editor takes the focus from the grid, so focus anywhere else stands for an open
    // editor.
    const auto editorOpen = [this] { return QApplication::focusWidget() != form.DBGrid1; };

    // The open editor shows as editing at once.
    goTo(1, 1);
    typeWithoutEnter("bert");
    ASSERT_TRUE(editorOpen());
    EXPECT_EQ(indicator(1), "I");
    EXPECT_FALSE(enabled(B::Edit));
    EXPECT_TRUE(enabled(B::Post));
    EXPECT_TRUE(enabled(B::Cancel));
    clickButton(B::Post);
    EXPECT_EQ(scalar("SELECT name FROM t WHERE id = 2"), "bert");
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse);
    EXPECT_FALSE(editorOpen());

    // Cancel drops the typed text; nothing is written.
    form.FDConnection1.Close();
    // Both snapshots are taken with the connection closed, so they compare the file at rest.
    // Comparing the bytes also catches a write outside the name column.
    const std::string before = test::fileBytes(path);
    form.FDConnection1.Open(db::connectionStringFor(path));
    open("SELECT * FROM t");
    goTo(2, 1);
    typeWithoutEnter("zed");
    clickButton(B::Cancel);
    EXPECT_EQ(cell(2, 1), "cy");
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse);
    EXPECT_TRUE(enabled(B::Edit));
    goTo(2, 1);
    typeWithoutEnter("x");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse) << "Escape in the editor ends an edit without change";
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), before);
    form.FDConnection1.Open(db::connectionStringFor(path));
    open("SELECT * FROM t");

    // Any other navigator button writes it as moving away does; a command button puts it into
    // the row first.
    goTo(0, 1);
    typeWithoutEnter("anna");
    clickButton(B::Next);
    EXPECT_EQ(scalar("SELECT name FROM t WHERE id = 1"), "anna");
    goTo(2, 1);
    typeWithoutEnter("cyd");
    // This command leaves the row changed but not posted: the cell shows 'cyd' and Modified() is
    // true. The refresh that follows posts the row before it reads again, or the typed text would
    // be lost.
    form.Button9->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }));
    EXPECT_EQ(cell(2, 1), "cyd");
    EXPECT_TRUE(form.FDQuery1.Modified());
    refresh();
    EXPECT_EQ(scalar("SELECT name FROM t WHERE id = 3"), "cyd");
}

// A post that lacks a required value is refused, with the new row still in Insert and the table at
// three rows. The focus goes from n (3), where the typing was, to name (1), where the value is
// missing.
TEST_F(GridEditTest, ARequiredColumnLeftEmptyPutsTheFocusOnItsCell)
{
    goTo(0, 3);
    clickButton(B::Insert);
    // Insert has made a new row 0, so this picks the n cell of that row; moving within the row
    // does not drop it.
    goTo(0, 3);
    type("9");
    clickButton(B::Post);
    EXPECT_THAT(boxes, ElementsAre("Field 'name' must have a value."));
    EXPECT_EQ(form.DBGrid1->currentIndex().column(), 1);
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Insert);
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), "3");
}

// n of row 0 goes from 1 to 2, which 'bob' already has, so the post that Down sets off fails. The
// row stays current and in Edit until Cancel brings back the 1.
TEST_F(GridEditTest, AConstraintFailureReachesTheErrorBoxAndTheRowKeepsItsChange)
{
    goTo(0, 3);
    type("2");
    key(Qt::Key_Down);
    QCoreApplication::processEvents(); // the box comes once the editor's commit is done
    EXPECT_THAT(boxes, ElementsAre("UNIQUE constraint failed: t.n."));
    EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Edit);
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 0) << "the grid stays on the row";
    EXPECT_EQ(scalar("SELECT n FROM t WHERE id = 1"), "1");
    clickButton(B::Cancel);
    EXPECT_EQ(cell(0, 3), "1");
}

// Runs the same two-part check on each listed command: a change that can be written is posted
// before the command acts, and one that cannot be written keeps the command from running.
TEST_F(GridEditTest, ACommandThatReplacesTheResultPostsATypedChangeFirstOrDoesNotRun)
{
    // The table list needs a second entry, which the "another table" case picks with index 1.
    form.FDConnection1.ExecSQL("CREATE TABLE u(x)");
    form.OpenDialog1.setExecutor([](OpenDialog &) { return false; });
    form.Editdb->setText(QString::fromStdString(path));
    const auto typeWithoutEnter = [](const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
    };
    // When a press starts no command the runner is idle and the wait ends at once, so refused
    // presses can go through it too.
    const auto waitForHandBack = [this] { return QTest::qWaitFor([this] { return !form.commandRunner().busy(); }); };
    const struct {
        const char *name;
        std::function<void()> press;
    } commands[] = {
        {"预览数据", [&] { form.Button12->click(); waitForHandBack(); }},
        {"执行", [&] { form.Memo1->setPlainText("SELECT * FROM t"); form.Button5->click(); waitForHandBack(); }},
        {"查看重复记录", [&] { form.Button4->click(); waitForHandBack(); }},
        {"一键去重", [&] { form.Button6->click(); waitForHandBack(); }},
        {"数据库", [this] { form.Button10->click(); }},
        {"another table", [this] {
             // An index set from code raises no userChanged, so the signal is sent by hand to
             // stand for the user's choice.
             form.ComboBoxDBnamelist->setCurrentIndex(1);
             emit form.ComboBoxDBnamelist->userChanged();
         }},
        {"退出", [this] { form.close(); }},
    };
    // The exit case hides the form once its close goes through, so the form is shown and made
    // active again before more keys are sent. Button10 then loads the database anew.
    const auto showAndLoad = [this] {
        if (!form.isVisible()) {
            form.show();
            QApplication::setActiveWindow(&form);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        }
        form.Button10->click();
    };
    // Numbers the typed texts name1, name2 and so on, so that a value written in an earlier round
    // cannot pass for this round's.
    int edits = 0;
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        showAndLoad();
        form.ComboBoxZDlist->setCurrentIndex(1);
        form.Button12->click();
        ASSERT_TRUE(waitForHandBack());
        ASSERT_EQ(model()->rowCount(), 3);

        // A change typed into a cell, its editor still open, is written before the command runs.
        const std::string typed = "name" + std::to_string(++edits);
        goTo(1, 1);
        typeWithoutEnter(typed.c_str());
        c.press();
        EXPECT_EQ(scalar("SELECT name FROM t WHERE id = 2"), typed);
        EXPECT_TRUE(boxes.empty());

        // One that cannot be written: the error box says why, the command does not run, and the
        // change waits for the user to mend or cancel it.
        showAndLoad();
        form.Button12->click();
        ASSERT_TRUE(waitForHandBack());
        // A marker that must survive the refused press. The form must also stay visible, which
        // matters for the exit case, and the table list must show t again after "another table"
        // had moved it.
        form.setStatusLine("kept");
        goTo(1, 3);
        typeWithoutEnter("1"); // the UNIQUE n of the first row
        c.press();
        QCoreApplication::processEvents();
        EXPECT_THAT(boxes, ElementsAre("UNIQUE constraint failed: t.n."));
        // Emptied for the next round, whose first half expects no box.
        boxes.clear();
        EXPECT_EQ(form.statusLine(), "kept");
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Edit);
        EXPECT_EQ(form.ComboBoxDBnamelist->currentText(), "t");
        clickButton(B::Cancel);
        EXPECT_EQ(scalar("SELECT n FROM t WHERE id = 2"), "2");
    }
}

// One key is sent to a cell that cannot be edited. The query must stay in Browse, and where the
// result set has a reason to give, it arrives in an error box; a plain expression such as n * 2
// brings none.
TEST_F(GridEditTest, TypingIntoACellOfAResultThatIsReadOnlyForAReasonSaysWhy)
{
    form.FDConnection1.ExecSQL("CREATE VIEW tv AS SELECT * FROM t;"
                               "CREATE TABLE g(id INTEGER PRIMARY KEY, a VARCHAR(10), twice AS (a || a));"
                               "INSERT INTO g(a) VALUES ('q');");
    const struct {
        const char *statement;
        int column;
        const char *reason; // "" for none
    } cases[] = {
        {"SELECT * FROM tv", 1, "Cannot modify the row: the update table tv is a view"},
        {"SELECT id, name, name AS again FROM t", 2,
         "Field 'again' cannot be modified: it shows the column name of t, which the result set shows 2 times (name, again)"},
        {"SELECT id, name FROM t UNION ALL SELECT id, name FROM t", 1, "Cannot modify the row: the result set joins"},
        {"SELECT * FROM g", 2, "Field 'twice' cannot be modified: it shows the generated column twice of g"},
        {"SELECT id, n * 2 AS twice FROM t", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        open(c.statement);
        goTo(0, c.column);
        key(Qt::Key_X);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.FDQuery1.State(), db::DataSetState::Browse);
        if (*c.reason)
            EXPECT_THAT(boxes, ElementsAre(StartsWith(c.reason)));
        else
            EXPECT_TRUE(boxes.empty());
        boxes.clear();
    }
}

// Both triggers change rows other than the one the user works on: deleting id 2 also deletes id 3,
// and changing v in a row adds 1 to n of id 4. That inner update sets n and not v, so tu is not
// set off again.
TEST_F(GridEditTest, RowsThatTriggersChangedAreShownAsTheyAreOrTheStatusBarSaysHowToSeeThem)
{
    form.FDConnection1.ExecSQL(
        "CREATE TABLE u(id INTEGER PRIMARY KEY, v VARCHAR(10), n INTEGER);"
        "INSERT INTO u VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40);"
        "CREATE TRIGGER td BEFORE DELETE ON u WHEN old.id = 2 BEGIN DELETE FROM u WHERE id = 3; END;"
        "CREATE TRIGGER tu AFTER UPDATE OF v ON u BEGIN UPDATE u SET n = n + 1 WHERE id = 4; END;");
    const auto column = [this](int index) {
        QStringList cells;
        for (int row = 0; row < model()->rowCount(); ++row)
            cells << cell(row, index);
        return cells;
    };

    // The table's preview: the row the trigger deleted goes, the row it changed shows its new
    // value, and a later change finds it.
    open("SELECT * FROM u");
    goTo(1, 1);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(column(0), QStringList({"1", "4"}));
    goTo(0, 1);
    type("x");
    key(Qt::Key_Down);
    EXPECT_EQ(column(2), QStringList({"10", "41"}));
    // Down left id 4 current. The condition of td does not hold for it, so a single row goes.
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(column(0), QStringList({"1"}));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "");

    // A result read through a statement shows the rows as read, and says so until "刷新".
    form.FDConnection1.ExecSQL("INSERT INTO u VALUES (2, 'b', 20), (3, 'c', 30), (4, 'd', 40)");
    open("SELECT id, v, n FROM u WHERE id > 0");
    goTo(0, 1);
    type("y");
    key(Qt::Key_Down);
    // The file already has 41 for id 4, but the grid keeps the 40 it read; the status text counts
    // that one row.
    EXPECT_EQ(column(2), QStringList({"10", "20", "30", "40"}));
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "触发器另改动了 1 行，按“刷新”重新读取");
    refresh();
    EXPECT_EQ(column(2), QStringList({"10", "20", "30", "41"}));
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "") << "the settings summary again";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The UPDATE goes past the result set, so the new name has to come from the reading that Refresh
// starts. Current row and status line must come through that reading unchanged.
TEST_F(GridEditTest, RefreshShowsTheFileAsItIsAndLeavesTheStatusLine)
{
    form.setStatusLine("kept");
    goTo(2, 1);
    form.FDConnection1.ExecSQL("UPDATE t SET name = 'changed' WHERE id = 3");
    refresh();
    EXPECT_EQ(cell(2, 1), "changed");
    EXPECT_EQ(form.DBGrid1->currentIndex().row(), 2);
    EXPECT_EQ(form.statusLine(), "kept");
}

} // namespace
} // namespace rowsifter::ui
