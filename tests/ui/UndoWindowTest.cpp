// "撤销" and Ctrl+Z: de-duplications and the grid's changes taken back, last first, exactly.
#include "ui/Unit1.h"

#include "app/MessageBox.h"

#include "support/Gate.h"
#include "support/Snapshot.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rowsifter::ui {
namespace {

using ::testing::HasSubstr;

// Gives each test a window with a small database loaded, table t and field name chosen, and the
// focus available. Message boxes are collected in boxes rather than shown, so a test can tell a
// quiet success from a refusal. Work is started by clicking the window's own buttons, followed by
// a wait until the command runner is idle again.
class UndoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::setMessageBoxPresenter([this](const app::MessageBoxRequest &box) { boxes.push_back(box.text.toStdString()); });
        form.OpenDialog1.setExecutor([](OpenDialog &) { return false; });
        form.desktop.confirm = [](const QString &, const QString &) { return true; };
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // By name, ann has three rows, bob two and cy one, so a de-duplication deletes 6 - 3 = 3.
        // The values are ones that an inexact restore would change: 2.5 in an INTEGER column,
        // 9007199254740993, which is 2^53 + 1 and does not fit a double, and an empty blob beside
        // NULL. The child rows refer to rows 1 and 2 and are deleted by cascade with them.
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(20), n INTEGER, b BLOB);
            INSERT INTO t VALUES (1, 'ann', 1, x'00'), (2, 'ann', 2.5, NULL), (3, 'bob', 3, x''), (4, 'ann', NULL, x'ff'),
                                 (5, 'bob', 9007199254740993, NULL), (6, 'cy', -1, NULL);
            CREATE TABLE child(id INTEGER PRIMARY KEY, tid REFERENCES t(id) ON DELETE CASCADE);
            INSERT INTO child VALUES (10, 1), (11, 2);
        )sql");
        load(path);
    }

    // The presenter is set for the whole program and captures this fixture, so it has to go before
    // the fixture does.
    void TearDown() override { app::setMessageBoxPresenter({}); }

    void load(const std::string &file)
    {
        form.Editdb->setText(QString::fromStdString(file));
        form.Button10->click();
        // In a database without a table t, findData gives -1 and no table is selected.
        form.ComboBoxDBnamelist->setCurrentIndex(form.ComboBoxDBnamelist->findData(QStringLiteral("t")));
        // Choosing an index in code is not a choice by the user, so the signal for one is sent by
        // hand. It comes before the field is looked up, as the field list depends on the table.
        emit form.ComboBoxDBnamelist->userChanged();
        form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText("name"));
    }

    // Keeps the event loop running while it waits, so the window can take in the end of the
    // command. Gives false after 60 seconds, which is why callers assert the result.
    bool waitForHandBack()
    {
        return QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000);
    }

    // The file as another program reads it: the window lets go of it first.
    std::string fileNow()
    {
        // The query is closed before the connection it reads through. The window can be used
        // afterwards, as the tests that go on to undo show.
        form.FDQuery1.Close();
        form.FDConnection1.Close();
        return test::snapshot(path);
    }

    // Expects boxes to be empty, so a test that provoked a message has to clear it first. A
    // failing ASSERT leaves only this helper; the test itself goes on.
    void deduplicate()
    {
        form.Button6->click();
        ASSERT_TRUE(waitForHandBack());
        ASSERT_TRUE(boxes.empty()) << boxes.front();
    }

    enum class Way { Button, CtrlZ };
    // Ctrl+Z goes to the focused widget, so the caller first puts the focus where the key is meant
    // to act, such as the grid. Messages are not checked here because some tests expect a refusal.
    void undo(Way way)
    {
        if (way == Way::Button) {
            ASSERT_TRUE(form.ButtonUndo->isVisible());
            QTest::mouseClick(form.ButtonUndo, Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Z,
                            Qt::ControlModifier);
        }
        ASSERT_TRUE(waitForHandBack());
    }

    // Panel 1 names the action that would be taken back next, or the progress while a command
    // runs; statusLine() carries the outcome of the last command.
    QString panel() const { return form.StatusBar1->panel(1)->text(); }
    QAbstractItemModel *model() const { return form.DBGrid1->model(); }
    QString cell(int row, int column) const { return model()->data(model()->index(row, column)).toString(); }

    void goTo(int row, int column)
    {
        form.DBGrid1->setFocus();
        form.DBGrid1->setCurrentIndex(model()->index(row, column));
    }
    // Goes to the focused widget rather than to the grid, since that may be a cell's editor.
    void key(Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), which, modifiers);
    }
    // The first character opens the cell's editor and the next ones go into it, because the focus
    // is asked for at each key. Return finishes the cell, and the queued events run before the
    // next step. The row is not yet posted: the tests press Down for that.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
        key(Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // The order of the members counts: path is made from dir, and the form is destroyed before
    // dir, so the window is gone before the directory that holds its database.
    test::TempDir dir;
    std::string path = dir.file("undo.db");
    TForm1 form;
    std::vector<std::string> boxes;
};

TEST_F(UndoWindowTest, ADeDuplicationComesBackWholeByTheButtonOrByCtrlZ)
{
    // Both ways run in the same window, so the second round also shows that a de-duplication can
    // be done and undone again after an undo.
    for (const Way way : {Way::Button, Way::CtrlZ}) {
        SCOPED_TRACE(way == Way::Button ? "撤销" : "Ctrl+Z");
        const std::string original = fileNow();
        EXPECT_FALSE(form.ButtonUndo->isVisible()) << "nothing to take back";
        deduplicate();
        EXPECT_EQ(panel(), "已删除 3 行");
        EXPECT_TRUE(form.ButtonUndo->isVisible());
        // A picture is saved only when the environment variable names a directory for it.
        if (way == Way::Button && qEnvironmentVariableIsSet("ROWSIFTER_SCREENSHOTS"))
            form.grab().save(QString::fromLocal8Bit(qgetenv("ROWSIFTER_SCREENSHOTS")) + "/undo.png");
        const std::string deduplicated = fileNow();
        // Makes sure that there was a change to take back; otherwise the last comparison would
        // prove nothing.
        ASSERT_NE(deduplicated, original);

        // Gives Ctrl+Z a target that passes it to the window's undo, unlike a text box, which
        // would use it for its own text.
        form.DBGrid1->setFocus();
        undo(way);
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
        EXPECT_EQ(form.statusLine(), "已撤销，恢复 3 行");
        EXPECT_FALSE(form.ButtonUndo->isVisible()) << "nothing more to take back";
        EXPECT_EQ(fileNow(), original) << "every row, its children too, as it was";
    }
}

TEST_F(UndoWindowTest, TheGridsChangesComeBackLastFirst)
{
    form.Button12->click(); // the preview of t
    ASSERT_TRUE(waitForHandBack());
    const std::string original = fileNow();
    // fileNow() closed the query the grid shows, so the preview has to be read again.
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());

    goTo(0, 1);
    type("anna");
    key(Qt::Key_Down); // posts the edit
    EXPECT_EQ(panel(), "已修改 1 行");
    EXPECT_TRUE(form.ButtonUndo->isVisible());

    // The third row is the one with id 3, bob; its return is checked by name below.
    goTo(2, 1);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(panel(), "已删除 1 行");

    goTo(0, 1);
    key(Qt::Key_Insert);
    type("dan");
    key(Qt::Key_Down); // posts the new row
    EXPECT_EQ(panel(), "已新增 1 行");
    ASSERT_TRUE(boxes.empty()) << boxes.front();

    // Taken back last first; each time the panel names the one that comes next.
    goTo(0, 0);
    undo(Way::CtrlZ);
    EXPECT_EQ(form.statusLine(), "已撤销新增");
    EXPECT_EQ(panel(), "已删除 1 行");
    goTo(0, 0);
    undo(Way::CtrlZ);
    EXPECT_EQ(form.statusLine(), "已撤销，恢复 1 行");
    EXPECT_EQ(panel(), "已修改 1 行");
    // With the new row gone and the deleted one back, bob stands in the third row again.
    EXPECT_EQ(cell(2, 1), "bob") << "the grid shows the table as it is now";
    undo(Way::Button);
    EXPECT_EQ(form.statusLine(), "已撤销修改");
    EXPECT_EQ(cell(0, 1), "ann");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(fileNow(), original);
}

TEST_F(UndoWindowTest, CtrlZInATextBoxOrACellEditorUndoesItsTextOnly)
{
    // There must be an action that Ctrl+Z could wrongly take back, or the checks on ButtonUndo and
    // the file would show nothing.
    deduplicate();
    const std::string deduplicated = fileNow();
    form.Memo1->setFocus();
    // setPlainText clears the box's undo history, so only the typing that follows can be undone.
    // The three letters are typed in a row and count as one step.
    form.Memo1->setPlainText("");
    QTest::keyClicks(form.Memo1, "abc");
    ASSERT_EQ(form.Memo1->toPlainText(), "abc");
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form.Memo1->toPlainText(), "") << "the box's own undo took the typing back";

    form.Button12->click();

    ASSERT_TRUE(waitForHandBack());
    goTo(0, 1);
    QTest::keyClick(form.DBGrid1, Qt::Key_X); // opens the cell's editor with the text "x"
    QTest::keyClicks(QApplication::focusWidget(), "yz");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    // Leaves the editor and the row without posting, so that a difference in the file could only
    // come from an undo.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    EXPECT_FALSE(form.commandRunner().busy());
    EXPECT_TRUE(form.ButtonUndo->isVisible()) << "the de-duplication is still to take back";
    EXPECT_EQ(fileNow(), deduplicated);
}

TEST_F(UndoWindowTest, ARowChangedSinceRefusesTheWholeUndoAndTheActionStays)
{
    deduplicate();
    // Takes the number of a row the de-duplication deleted, so the undo cannot put its own row 1
    // back.
    form.Memo1->setPlainText("insert into t values (1, 'new', 0, NULL)");
    form.Button5->click();
    ASSERT_TRUE(waitForHandBack());
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    form.FDConnection1.Close();
    // The bytes are compared rather than the contents: a refused undo must not write to the file
    // at all. The connection is closed before each reading.
    const std::string bytes = test::fileBytes(path);

    undo(Way::Button);
    // One of the three rows is in the way, and none of them is restored.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes.front(), HasSubstr("1 row has changed since (the first: row 1 of t is there again)"));
    EXPECT_TRUE(form.ButtonUndo->isVisible()) << "to try again once mended";
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), bytes);

    // Mended, it goes through.
    boxes.clear();
    // Frees the number again. Statements run in between do not drop the recorded action, so the
    // same undo can be tried a second time.
    form.Memo1->setPlainText("delete from t where id = 1");
    form.Button5->click();
    ASSERT_TRUE(waitForHandBack());
    undo(Way::Button);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(form.statusLine(), "已撤销，恢复 3 行");
}

TEST_F(UndoWindowTest, AnotherDatabaseStartsWithoutHistory)
{
    deduplicate();
    ASSERT_TRUE(form.ButtonUndo->isVisible());
    const std::string other = dir.file("other.db");
    test::createDatabase(other, "CREATE TABLE u(id INTEGER PRIMARY KEY, name)");
    // This database has only a table u, so load() leaves no table chosen; the history is gone all
    // the same.
    load(other);
    EXPECT_FALSE(form.ButtonUndo->isVisible());
    form.DBGrid1->setFocus();
    QTest::keyClick(form.DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    // An undo would run as a command, so an idle runner straight after the key shows that none was
    // started.
    EXPECT_FALSE(form.commandRunner().busy()) << "nothing to take back";
}

TEST_F(UndoWindowTest, StopDuringAnUndoLeavesTheFileAsTheDeDuplicationLeftIt)
{
    const std::string big = dir.file("big.db");
    test::createDatabase(big, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                              "INSERT INTO t SELECT i, 'v' || (i % 100) FROM n;");
    // path is turned to the big file as well, so that fileNow() reads the database that is loaded.
    path = big;
    load(big);
    // Of 20000 rows with 100 different names, 19900 are deleted, which gives the undo enough to do
    // to be stopped midway.
    deduplicate();
    const std::string deduplicated = fileNow();

    test::Gate gate;
    // Holds the undo at its first report with rows already put back, so the stop has something to
    // roll back. The window stays responsive meanwhile, as the waits and the click below need.
    form.progressRelay().setReportGate([&gate](const db::ProgressState &state) {
        if (state.phase == "restoring" && state.done > 0)
            gate.wait();
    });
    QTest::mouseClick(form.ButtonUndo, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form.ButtonStop->isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return panel().startsWith("恢复"); }, 10000));
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    // Opened only after the click, so that the stop is already asked for when the undo goes on.
    gate.open();
    ASSERT_TRUE(waitForHandBack());
    // The callback refers to the local gate, so it is removed before the gate goes out of scope
    // and once the command has ended.
    form.progressRelay().setReportGate({});

    EXPECT_EQ(form.statusLine(), "已停止，数据库未作改动");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_TRUE(form.ButtonUndo->isVisible()) << "still to take back";
    EXPECT_EQ(fileNow(), deduplicated);
}

TEST_F(UndoWindowTest, StopWhileTheGridIsReadAgainAfterAnUndoKeepsTheUndoAndSaysSo)
{
    const std::string original = fileNow();
    deduplicate();
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());

    // The undo is done and saved before the grid's rows are read again: the stop comes there.
    test::Gate gate;
    // Waits for the phase after the restoring, unlike the test above: a stop there leaves the file
    // as it was, a stop here comes too late to take the undo back.
    form.progressRelay().setReportGate([&gate](const db::ProgressState &state) {
        if (state.phase == "reading")
            gate.wait();
    });
    QTest::mouseClick(form.ButtonUndo, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form.ButtonStop->isVisible(); }, 10000));
    EXPECT_EQ(panel(), "读取");
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    gate.open();
    ASSERT_TRUE(waitForHandBack());
    form.progressRelay().setReportGate({});

    // The outcome reported is that of the undo, not that of the stopped reading.
    EXPECT_EQ(form.statusLine(), "已撤销，恢复 3 行");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(fileNow(), original);
}

// A de-duplication that deleted nothing is no action: the panel and "撤销" name the action that
// "撤销" would really take back.
TEST_F(UndoWindowTest, ADeDuplicationThatDeletesNothingIsNoAction)
{
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());
    const std::string original = fileNow();
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());
    goTo(0, 1);
    type("anna");
    key(Qt::Key_Down); // posts the edit
    ASSERT_EQ(panel(), "已修改 1 行");

    // id is the primary key, so each value occurs once and the de-duplication finds nothing to
    // delete.
    form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText("id"));
    deduplicate();
    EXPECT_EQ(panel(), "已修改 1 行");
    // The tooltip and the panel have to agree on the action; it is still the edit made before the
    // empty run.
    EXPECT_EQ(form.ButtonUndo->toolTip(), "撤销：已修改 1 行");
    undo(Way::Button);
    EXPECT_EQ(form.statusLine(), "已撤销修改");
    EXPECT_EQ(fileNow(), original);
}

// A file that is no database leaves the loaded one, its lists and its history as they were.
TEST_F(UndoWindowTest, AFailedLoadKeepsTheDatabaseAndItsHistory)
{
    const std::string original = fileNow();
    deduplicate();
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());
    // The inner block closes the stream, so the text is in the file before the window tries to
    // open it.
    const std::string text = dir.file("notes.db");
    {
        std::ofstream out(text);
        out << "not a database, but some text of sufficient length to fill a header";
    }
    form.Editdb->setText(QString::fromStdString(text));
    form.Button10->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes.front(), HasSubstr("file is not a database"));
    boxes.clear();
    EXPECT_TRUE(form.ButtonUndo->isVisible());
    EXPECT_EQ(form.ComboBoxDBnamelist->currentData().toString(), "t");
    // The three rows left of six by the de-duplication, read before the failed load.
    EXPECT_EQ(model()->rowCount(), 3) << "the grid keeps its rows";

    form.Button12->click(); // the preview still reads the database loaded
    ASSERT_TRUE(waitForHandBack());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(model()->rowCount(), 3);
    undo(Way::Button);
    EXPECT_EQ(form.statusLine(), "已撤销，恢复 3 行");
    EXPECT_EQ(fileNow(), original);
}

// A refused undo changes nothing the user sees either: the grid keeps its rows, the status line
// its text.
TEST_F(UndoWindowTest, ARefusedUndoLeavesTheGridAndTheStatusLineAsTheyWere)
{
    deduplicate();
    form.FDConnection1.Close();
    // Run on the existing file, the script adds a row from outside the window, whose own
    // connection is closed at the time.
    test::createDatabase(path, "INSERT INTO t VALUES (1, 'new', 0, NULL)"); // takes a deleted row's number
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());
    // Three rows left by the de-duplication and the one added from outside.
    ASSERT_EQ(model()->rowCount(), 4);
    form.FDConnection1.Close();
    const std::string bytes = test::fileBytes(path);
    // Closing the connection for the bytes took the grid's rows away. They are read again, so that
    // the refused undo meets a filled grid and a status text to compare with.
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());
    const QString shown = form.statusLine();

    undo(Way::Button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes.front(), HasSubstr("row 1 of t is there again"));
    EXPECT_EQ(form.statusLine(), shown);
    EXPECT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(cell(0, 1), "new");
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), bytes);
}

// The finder's list, read again after an undo, lists the duplicates as the table holds them.
TEST_F(UndoWindowTest, TheFindersListAfterAnUndoListsTheDuplicatesOfTheTableAsItIsNow)
{
    deduplicate();
    form.Button4->click();
    ASSERT_TRUE(waitForHandBack());
    // The list starts out empty, so the rows checked below can only come from a reading after the
    // undo.
    ASSERT_TRUE(form.statusLine().startsWith("重复数据:0"));
    undo(Way::Button);
    EXPECT_EQ(form.statusLine(), "已撤销，恢复 3 行");
    EXPECT_EQ(model()->rowCount(), 5); // ann three times, bob twice
    EXPECT_EQ(cell(0, 0), "ann");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

// Another file in the loaded one's place (another program replaced it) does not take the undo.
TEST_F(UndoWindowTest, AnUndoIsRefusedOnAnotherFileInTheLoadedOnesPlace)
{
    deduplicate();
    form.FDConnection1.Close();
    const std::string replacement = dir.file("replacement.db");
    // The copy has the same bytes and takes over the same name, so neither contents nor path tells
    // the two apart: the refusal has to notice that it is a different file.
    std::filesystem::copy_file(path, replacement);
    std::filesystem::rename(replacement, path);
    const std::string bytes = test::fileBytes(path);

    undo(Way::Button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes.front(), HasSubstr("is another file; nothing was changed"));
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), bytes);
}

// What cannot be recorded exactly is done all the same, but offers no "撤销", and says why.
TEST_F(UndoWindowTest, AnActionThatCannotBeRecordedExactlyOffersNoUndoAndSaysWhy)
{
    form.FDConnection1.Close();
    // Deleting an ann row makes the trigger insert ann into seen, where the unique name is already
    // taken. REPLACE then removes the old row of seen, and SQLite by default fires no delete
    // trigger for that, so the change escapes a record kept by triggers.
    test::createDatabase(path, "CREATE TABLE seen(name UNIQUE ON CONFLICT REPLACE, at);"
                               "INSERT INTO seen VALUES ('ann', 0);"
                               "CREATE TRIGGER noted AFTER DELETE ON t BEGIN "
                               "INSERT INTO seen VALUES (old.name, old.id); END;");
    int beeps = 0;
    form.desktop.beep = [&beeps] { ++beeps; };
    deduplicate();
    // The deletion itself went through: the panel counts its three rows and adds the reason why
    // they cannot be taken back.
    EXPECT_EQ(panel().toStdString(), "已删除 3 行，无法撤销：a row of seen changed without firing its triggers (a row "
                                     "that a REPLACE conflict deleted, say), so its values cannot be recorded exactly");
    EXPECT_FALSE(form.ButtonUndo->isVisible());
    const std::string deduplicated = fileNow();
    form.DBGrid1->setFocus();
    QTest::keyClick(form.DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(form.commandRunner().busy());
    // With nothing to take back, Ctrl+Z on the grid answers with a single beep and leaves the file
    // alone.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(fileNow(), deduplicated);
}

} // namespace
} // namespace rowsifter::ui
