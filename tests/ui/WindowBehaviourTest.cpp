// The window driven as a user drives it: typing, clicks and keys, with the worker's hand-back
// awaited by condition, never by a fixed sleep.
#include "ui/Unit1.h"

#include "app/MessageBox.h"

#include "support/Gate.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace rowsifter::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

using test::Gate;

// Tables with names a user may meet: quotes, brackets, Chinese, no id, a view.
constexpr const char *kTricky = R"sql(
    CREATE TABLE "it's ""odd"" [x]"(id INTEGER PRIMARY KEY, "名 称" TEXT, n);
    INSERT INTO "it's ""odd"" [x]"("名 称", n) VALUES ('a', 1), ('b', 2), ('a', 3), ('c', 4), ('a', 5);
    CREATE TABLE noid(k, f);
    INSERT INTO noid VALUES (1, 'x'), (2, 'x');
    CREATE VIEW v AS SELECT * FROM noid;
    CREATE TABLE sixty(id INTEGER PRIMARY KEY, f);
    WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 60) INSERT INTO sixty(f) SELECT 'same' FROM s;
)sql";

// Gives each test a shown, active window whose message boxes, web links and beeps are recorded in
// members instead of reaching the desktop. The helpers work the window through its own widgets,
// and the tests then read the lists, the status line, the grid and the recorded effects. Commands
// run on a worker and change the window again at the hand-back, so a test has to wait for that
// before it reads an outcome. Database files are made in the fixture's own directory and often
// read again by path, apart from the window's connection.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The presenter is set for the whole process, not for one window, and the lambda holds
        // this fixture's address, so TearDown has to take it out again.
        app::setMessageBoxPresenter([this](const app::MessageBoxRequest &box) { boxes.push_back(box.text.toStdString()); });
        form.desktop.openUrl = [this](const QUrl &url) { urls.push_back(url); };
        form.desktop.beep = [this] { ++beeps; };
        // With a cancelled dialog, Button10 works from the text in the path box. Tests that need a
        // confirmed file install another executor.
        form.OpenDialog1.setExecutor([](OpenDialog &) { return false; }); // the user cancels
        form.show();
        QApplication::setActiveWindow(&form);
        // A fatal failure here makes googletest skip the test body, so no test types into a window
        // that never got the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Without this, a message box raised after the fixture is gone would write into a destroyed
    // vector.
    void TearDown() override { app::setMessageBoxPresenter({}); }

    // Types the path into the path box, presses "数据库" and cancels the dialog.
    void load(const std::string &path)
    {
        // keyClicks inserts into the text already there, so an earlier path left in the box would
        // become part of the new one. An empty path simply leaves the box empty.
        form.Editdb->clear();
        QTest::keyClicks(form.Editdb, QString::fromStdString(path));
        QTest::mouseClick(form.Button10, Qt::LeftButton);
    }

    // Chooses an entry of a list with the keyboard: focus, then type its first letters.
    void choose(DropDownList *list, const QString &letters)
    {
        // The letters are sent one by one within a single type-ahead, so "tr" reaches Track. They
        // have to lead to one entry of the list as it stands at that moment.
        list->setFocus();
        QTest::qWait(DropDownList::kTypeAheadMs + 1); // a fresh type-ahead; not a wait for a result
        for (const QChar letter : letters) {
            // keyClick takes a Latin-1 character, and a Chinese letter has none, so such a letter
            // travels as the text of a key event with an unknown key.
            if (letter.unicode() < 0x80)
                QTest::keyClick(list, letter.toLatin1());
            else // as an input method delivers it
                QTest::sendKeyEvent(QTest::Click, list, Qt::Key_unknown, QString(letter), Qt::NoModifier);
        }
    }

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Clicks a command that runs on the worker and waits for its hand-back.
    void run(QPushButton *button)
    {
        click(button);
        // A fatal assertion leaves only the function it stands in: after a timeout here the test
        // goes on with its next line. Tests that must stop at that point click and assert the wait
        // themselves.
        ASSERT_TRUE(waitForHandBack());
    }

    bool waitForHandBack()
    {
        // qWaitFor keeps processing events, which lets the hand-back arrive on this thread. It
        // returns true at once when no command is running, so it also passes for a button that
        // started nothing. The limit is 60 seconds.
        return QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000);
    }

    QStringList tableEntries() const
    {
        QStringList entries;
        for (int i = 0; i < form.ComboBoxDBnamelist->count(); ++i)
            entries << form.ComboBoxDBnamelist->itemText(i);
        return entries;
    }

    QStringList fieldEntries() const
    {
        QStringList entries;
        for (int i = 0; i < form.ComboBoxZDlist->count(); ++i)
            entries << form.ComboBoxZDlist->itemText(i);
        return entries;
    }

    QStringList column(int index) const
    {
        QAbstractItemModel *model = form.DBGrid1->model();
        QStringList cells;
        // rowCount covers the rows the grid has fetched so far, so for a long result this is the
        // first packet and not the whole column.
        for (int row = 0; row < model->rowCount(); ++row)
            cells << model->data(model->index(row, index)).toString();
        return cells;
    }

    std::string trickyDatabase()
    {
        const std::string path = dir.file("tricky.db");
        test::createDatabase(path, kTricky);
        return path;
    }

    // Declared before the form and therefore destroyed after it: the window and its connection are
    // gone before the directory object is.
    test::TempDir dir;
    TForm1 form;
    std::vector<std::string> boxes; // the texts of the error boxes shown
    std::vector<QUrl> urls;
    int beeps = 0;
};

TEST_F(WindowTest, ATypedPathLoadsWithACancelledDialogAndReloadingRebuildsEverything)
{
    const std::string path = test::copyChinook(dir.path());
    // A marker text: if loading wrote to the status line, the check for "kept" below would fail.
    form.setStatusLine("kept");
    load(path);

    EXPECT_EQ(tableEntries(), QStringList({"Album", "Artist", "Customer", "Employee", "Genre", "Invoice",
                                           "InvoiceLine", "MediaType", "Playlist", "PlaylistTrack", "Track"}));
    EXPECT_EQ(form.ComboBoxDBnamelist->currentText(), "Album");
    EXPECT_EQ(fieldEntries(), QStringList({"AlbumId", "Title", "ArtistId"}));
    EXPECT_EQ(form.ComboBoxZDlist->currentIndex(), -1) << "the user chooses the field";
    const QString info = form.MemoDBinfo->toPlainText();
    EXPECT_TRUE(info.startsWith("==> 获取连接信息:\n================================\n"
                                "Connection definition parameters\n"));
    EXPECT_THAT(info.toStdString(), HasSubstr("\nDatabase=" + path + "\n"));
    EXPECT_TRUE(info.endsWith("\n\n==> 获取数据库中的表名列表:\nAlbum\nArtist\nCustomer\nEmployee\nGenre\nInvoice\n"
                              "InvoiceLine\nMediaType\nPlaylist\nPlaylistTrack\nTrack\n\n==> 获取数据库中的查询名列表:"));
    EXPECT_EQ(form.PageControl1->activePage(), 0) << "the information page is filled, not brought forward";
    EXPECT_EQ(form.statusLine(), "kept");
    EXPECT_TRUE(boxes.empty());

    // Changing the table refills the field list, so the fields are checked before one of them is
    // chosen.
    choose(form.ComboBoxDBnamelist, "tr");
    EXPECT_EQ(form.ComboBoxDBnamelist->currentText(), "Track");
    EXPECT_EQ(fieldEntries().first(), "TrackId");
    choose(form.ComboBoxZDlist, "Com");
    EXPECT_EQ(form.ComboBoxZDlist->currentText(), "Composer");
    run(form.Button12);
    // Track holds far more rows than this. The grid shows the first packet of 50, the same size
    // the finder's test meets with its sixty rows.
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 50);

    // Pressing "数据库" again on the same file reloads it from the start.
    click(form.Button10);
    // Track and Composer were chosen before, so falling back to Album with no field shows that the
    // lists were rebuilt rather than kept.
    EXPECT_EQ(form.ComboBoxDBnamelist->currentText(), "Album");
    EXPECT_EQ(form.ComboBoxZDlist->currentIndex(), -1);
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0) << "reconnecting empties the grid";
    EXPECT_EQ(form.MemoDBinfo->toPlainText(), info);
}

TEST_F(WindowTest, OnlyAnExistingFileIsLoadedAndAConfirmedOneGoesIntoThePathBox)
{
    const std::string path = trickyDatabase();
    load(path);
    const QStringList loaded = tableEntries();
    // The three tables and the view v make four entries. The size is asserted so that the
    // comparisons below cannot pass on two empty lists.
    ASSERT_EQ(loaded.size(), 4);

    const std::string link = dir.file("link.db");
    // The target is never made, so the link itself exists but leads to no file.
    std::filesystem::create_symlink(dir.file("gone.db"), link);
    // Four ways to name no file: an empty box, a directory, a missing file and a link that leads
    // nowhere.
    for (const std::string &nothing : {std::string(), dir.path().string(), dir.file("missing.db"), link}) {
        SCOPED_TRACE(nothing);
        load(nothing);
        EXPECT_EQ(tableEntries(), loaded) << "the database loaded before stays";
        // SQLite creates a missing file when it opens one in its default mode, so the absence of
        // the file is checked as well as the list.
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
    }
    EXPECT_TRUE(boxes.empty()) << "no message for a path that names no file";

    const std::string other = dir.file("other.db");
    test::createDatabase(other, "CREATE TABLE only_one(x);");
    // Plays a user who picks a file and confirms: the name is put into the dialog and true is
    // returned. The path box must then show that name, although the text typed before was another.
    form.OpenDialog1.setExecutor([&other](OpenDialog &dialog) {
        EXPECT_EQ(dialog.Filter, "db(*.db)|*.db");
        dialog.FileName = QString::fromStdString(other);
        return true;
    });
    click(form.Button10);
    EXPECT_EQ(form.Editdb->text().toStdString(), other);
    EXPECT_EQ(tableEntries(), QStringList({"only_one"}));

    // A blank at the end is part of a file name: the file tested is the file opened.
    test::createDatabase(dir.file("x.db"), "CREATE TABLE without_blank(x);");
    // Both names exist with different tables, so a path trimmed on its way would load the wrong
    // file and show without_blank instead of failing unnoticed.
    test::createDatabase(dir.file("x.db "), "CREATE TABLE with_blank(x);");
    form.OpenDialog1.setExecutor([](OpenDialog &) { return false; });
    load(dir.file("x.db "));
    EXPECT_EQ(tableEntries(), QStringList({"with_blank"}));

    // create_symlink fails when the name is taken, so the dead link has to go before it can be
    // made again with a real target.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(path, link);
    load(link);
    EXPECT_EQ(tableEntries(), loaded) << "a link to a database counts";
}

TEST_F(WindowTest, OnlyTheLoadingChainChangesTheFileTheWindowWorksOn)
{
    const std::string loaded = dir.file("a.db");
    // Both files have tables of the same names but different fields, so the field list tells which
    // file was read. Both also hold two equal values in second.f, so a de-duplication of the wrong
    // file would succeed and show in its bytes.
    test::createDatabase(loaded, "CREATE TABLE first(id INTEGER PRIMARY KEY, f);"
                                 "CREATE TABLE second(id INTEGER PRIMARY KEY, f); INSERT INTO second(f) VALUES ('x'), ('x');");
    const std::string typed = dir.file("b.db");
    test::createDatabase(typed, "CREATE TABLE first(id INTEGER PRIMARY KEY, g);"
                                "CREATE TABLE second(id INTEGER PRIMARY KEY, g, f); INSERT INTO second VALUES (1, 1, 'x'), (2, 2, 'x');");
    const std::string typedBytes = test::fileBytes(typed);
    load(loaded);
    const QString info = form.MemoDBinfo->toPlainText();

    // Typed into the path box, not loaded: the table list, its fields and the commands stay with A.
    form.Editdb->clear();
    QTest::keyClicks(form.Editdb, QString::fromStdString(typed));
    choose(form.ComboBoxDBnamelist, "s");
    ASSERT_EQ(form.ComboBoxDBnamelist->currentText(), "second");
    EXPECT_EQ(fieldEntries(), QStringList({"id", "f"}));
    // Index 1 is f in the loaded file but would be g in the typed one.
    form.ComboBoxZDlist->setCurrentIndex(1);
    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(form.statusLine().toStdString(), StartsWith("去重完成"));
    // Rows 1 and 2 share the value x and the one with the highest id stays, which leaves the
    // single id 2.
    EXPECT_EQ(form.FDConnection1.ExecSQLScalar("SELECT group_concat(id) FROM second"), db::Value{std::string("2")});
    EXPECT_EQ(test::fileBytes(typed), typedBytes) << "the typed file is untouched";
    EXPECT_EQ(form.MemoDBinfo->toPlainText(), info);

    // A missing path in the box is never created, by a change of table or by the loading chain.
    const std::string missing = dir.file("missing.db");
    form.Editdb->clear();
    QTest::keyClicks(form.Editdb, QString::fromStdString(missing));
    // Going back to the table first makes the window read fields while the box names a missing
    // file. The fields id and f show that it still reads the loaded one.
    choose(form.ComboBoxDBnamelist, "f");
    click(form.Button10);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(fieldEntries(), QStringList({"id", "f"}));

    // The loaded file deleted meanwhile is not made again, empty, by reopening.
    std::filesystem::remove(loaded);
    // A change of table reads the fields through the connection, so it has to meet the deleted
    // file. The expected result is one error box and no new file.
    choose(form.ComboBoxDBnamelist, "s");
    EXPECT_FALSE(std::filesystem::exists(loaded));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0], HasSubstr("unable to open database file"));
    EXPECT_TRUE(std::filesystem::exists(typed));
    EXPECT_EQ(test::fileBytes(typed), typedBytes);
}

TEST_F(WindowTest, ADatabaseWithoutTablesKeepsTheFieldListOfTheTableBefore)
{
    load(trickyDatabase());
    // Leaves a field chosen, so that the empty database has something to keep and the count
    // further down has a field without a table.
    choose(form.ComboBoxZDlist, "n");
    const QStringList fields = fieldEntries();

    const std::string empty = dir.file("empty.db");
    test::createDatabase(empty, "");
    load(empty);
    EXPECT_EQ(form.ComboBoxDBnamelist->count(), 0);
    EXPECT_EQ(form.ComboBoxDBnamelist->currentIndex(), -1);
    EXPECT_EQ(fieldEntries(), fields);
    EXPECT_EQ(form.ComboBoxZDlist->currentText(), "n");
    EXPECT_TRUE(form.MemoDBinfo->toPlainText().endsWith(
        "\n\n==> 获取数据库中的表名列表:\n\n==> 获取数据库中的查询名列表:"));

    // A count with a field still chosen but no table: the engine's error, the wait text stays.
    run(form.Button9);
    EXPECT_THAT(boxes, ElementsAre("no such table: main.")) << "the file's table of no name";
    EXPECT_EQ(form.statusLine(), "请稍后...");
}

TEST_F(WindowTest, AFileThatIsNoDatabaseOrIsLockedByAnotherProgramReachesTheErrorBox)
{
    load(trickyDatabase());
    const QStringList loaded = tableEntries();
    const QStringList fields = fieldEntries();

    const std::string junk = dir.file("junk.db");
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are written
    // and the file closed before it is loaded. 4096 letters x do not begin with the header of an
    // SQLite file.
    std::ofstream(junk) << std::string(4096, 'x');
    load(junk);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "file is not a database.");
    EXPECT_EQ(fieldEntries(), fields) << "the field list keeps what it showed";

    const std::string locked = dir.file("locked.db");
    test::createDatabase(locked, "CREATE TABLE t(x);");
    // The object needs a name: an unnamed temporary would end with this statement, while the lock
    // has to last through the load below.
    const test::LockingProcess holder(locked, "BEGIN EXCLUSIVE");
    load(locked);
    // Boxes add up over the test, so the second failure is found at index 1.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "database is locked.");
}

TEST_F(WindowTest, PreviewCountAndFreeSqlHandBackTheirStatusTexts)
{
    load(trickyDatabase());
    // The list shows the raw name between backticks, with its double quotes single. The statement
    // in Memo1 below has them doubled, as SQL needs inside a quoted name.
    ASSERT_EQ(form.ComboBoxDBnamelist->currentText(), "`it's \"odd\" [x]`");
    EXPECT_EQ(fieldEntries(), QStringList({"id", "名 称", "n"}));

    run(form.Button12);
    EXPECT_EQ(form.Memo1->toPlainText(), "SELECT * FROM \"it's \"\"odd\"\" [x]\"");
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:5 耗时[0-9]+毫秒"));
    EXPECT_EQ(column(2), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(column(1).first(), "(WIDEMEMO)") << "a TEXT column shows its kind";

    // With no field chosen the count does nothing, and the status still read below is the one the
    // preview left.
    run(form.Button9);
    EXPECT_TRUE(boxes.empty());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:5 耗时[0-9]+毫秒")) << "no field: nothing";
    choose(form.ComboBoxZDlist, "n");
    // The count gives the same text as the preview, so without this marker an old status would
    // pass for a new one.
    form.setStatusLine("before");
    run(form.Button9);
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:5 耗时[0-9]+毫秒"));
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 5) << "the preview stays in the grid";

    // The values of n run from 1 to 5, so the condition leaves 3, 4 and 5: three rows for the
    // status and the grid. The line break shows that a statement may span lines.
    form.Memo1->setPlainText("SELECT n FROM \"it's \"\"odd\"\" [x]\"\nWHERE n > 2");
    run(form.Button5);
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("共3 耗时[0-9]+毫秒"));
    EXPECT_EQ(column(0), QStringList({"3", "4", "5"}));

    // Unlike the SELECT above, this one, with its alias created_at, is expected to be executed and
    // not opened, as the error text shows. The failure keeps the status of the earlier run but
    // empties the grid.
    form.Memo1->setPlainText("SELECT f AS created_at FROM sixty");
    run(form.Button5);
    EXPECT_THAT(boxes, ElementsAre("Cannot execute a command that returns a result set. Use Open for such commands."));
    EXPECT_THAT(form.statusLine().toStdString(), StartsWith("共3 ")) << "a failed free statement keeps the status";
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
}

TEST_F(WindowTest, FreeSqlThatWouldOpenATransactionIsRefusedAndTheWindowStaysAsItWas)
{
    const std::string path = trickyDatabase();
    load(path);
    run(form.Button12);
    const QString status = form.statusLine();
    ASSERT_THAT(status.toStdString(), MatchesRegex("总数据:5 耗时[0-9]+毫秒"));
    const QStringList shown = column(2);
    // Taken after the preview, so that the comparison in the loop covers the refused texts alone.
    const std::string before = test::fileBytes(path);

    // The second text begins with a byte-order mark, which the engine reads as a blank.
    for (const QString &text : {QString("begin; select * from sixty"),
                                QChar(0xFEFF) + QString("BEGIN; INSERT INTO sixty(f) VALUES ('late')")}) {
        SCOPED_TRACE(text.toStdString());
        // ElementsAre matches the whole vector, so the box of the first text must not be left over
        // for the second.
        boxes.clear();
        form.Memo1->setPlainText(text);
        run(form.Button5);
        EXPECT_THAT(boxes, ElementsAre("BEGIN is refused: free SQL cannot begin, end or name a transaction or "
                                       "savepoint, since the tool manages transactions itself."));
        EXPECT_EQ(form.statusLine(), status);
        EXPECT_EQ(column(2), shown) << "the grid keeps its rows";
        EXPECT_FALSE(form.FDConnection1.InTransaction());
        EXPECT_EQ(form.Memo1->toPlainText(), text) << "the text stays for editing";
        // Compared inside EXPECT_TRUE, so a failure does not print two whole database files.
        EXPECT_TRUE(test::fileBytes(path) == before);
    }

    // The commands that begin transactions of their own go on as before.
    form.setStatusLine("before");
    run(form.Button12);
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:5 耗时[0-9]+毫秒"));
    // The one box is that of the second refused text; the preview added none.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(WindowTest, FreeSqlWithStatementsLeftAfterTheOneThatYieldsRowsReachesTheErrorBox)
{
    const std::string path = trickyDatabase();
    load(path);
    form.setStatusLine("before");
    // The first statement adds row 3, the second returns rows and stops the run, and the third,
    // which would add row 4, is not reached.
    form.Memo1->setPlainText("INSERT INTO noid VALUES (3, 'y'); SELECT 1; INSERT INTO noid VALUES (4, 'z')");
    run(form.Button5);
    EXPECT_THAT(boxes, ElementsAre("the run stopped after statement 2, which returns rows: 1 statement after it was "
                                   "not run, and the changes made up to there stay."));
    EXPECT_EQ(form.statusLine(), "before");
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
    EXPECT_FALSE(form.FDConnection1.InTransaction());
    // Closed first, so that the query below reads what the file itself holds through a connection
    // of its own.
    form.FDConnection1.Close();
    EXPECT_EQ(test::queryColumn(path, "SELECT k FROM noid"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(WindowTest, FinderAndDeDuplicationRunOnAWorkerAndHandBackTheirStatus)
{
    const std::string path = trickyDatabase();
    load(path);
    choose(form.ComboBoxZDlist, "名");
    // click and not run, since the wait text can be read only between the start of the command and
    // its hand-back.
    click(form.Button4);
    EXPECT_EQ(form.statusLine(), "请稍后...");
    ASSERT_TRUE(waitForHandBack());
    // The value a stands in rows 1, 3 and 5, while b and c occur once. The finder counts all the
    // rows of a repeated value, hence 3.
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("重复数据:3 耗时[0-9]+毫秒"));
    EXPECT_EQ(form.DBGrid1->model()->columnCount(), 1);
    EXPECT_EQ(form.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), "名 称");
    EXPECT_TRUE(form.DBNavigator1->button(NavigatorButton::Next)->isEnabled()) << "attached again";

    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("去重完成 耗时[0-9]+毫秒"));
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0) << "the grid stays empty after a de-duplication";
    EXPECT_TRUE(boxes.empty());
    form.FDConnection1.Close();
    // Of rows 1, 3 and 5 with the value a the highest id stays; rows 2 and 4 are single and
    // untouched.
    EXPECT_EQ(test::queryColumn(path, "SELECT id FROM \"it's \"\"odd\"\" [x]\""),
              (std::vector<std::string>{"2", "4", "5"}));
}

TEST_F(WindowTest, ATemporaryTableMadeInTheBoxNeverTakesTheCommandsFromTheTableOfTheFile)
{
    const std::string path = dir.file("shadowed.db");
    // The numbers tell the two tables apart: this one has 3 rows with 2 duplicates, the temporary
    // one below has 4 rows that are all duplicates.
    test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, f VARCHAR(10));"
                               "INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b');");
    load(path);
    choose(form.ComboBoxZDlist, "f");
    // SQLite looks for an unqualified name among the temporary tables first, so from here on a
    // plain t in this connection means the temporary table.
    form.Memo1->setPlainText("create temp table t(id integer primary key, f varchar(10));"
                             "insert into t values (7, 'x'), (8, 'x'), (9, 'x'), (10, 'x')");
    run(form.Button5);
    ASSERT_TRUE(boxes.empty()) << boxes.front();

    run(form.Button12);
    EXPECT_EQ(form.Memo1->toPlainText(), "SELECT * FROM main.\"t\"") << "the text the preview ran, to run again";
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), form.FDQuery1.SQL().Text());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:3 耗时[0-9]+毫秒"));
    EXPECT_EQ(column(0), QStringList({"1", "2", "3"}));
    run(form.Button9);
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:3 耗时[0-9]+毫秒"));
    click(form.Button4);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("重复数据:2 耗时[0-9]+毫秒"));
    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("去重完成 耗时[0-9]+毫秒"));
    // All four rows share the value x, so a de-duplication that hit the temporary table would have
    // left one.
    EXPECT_EQ(form.FDConnection1.ExecSQLScalar("SELECT count(*) FROM temp.t"), db::Value{std::int64_t{4}});
    EXPECT_TRUE(boxes.empty());
    // A temporary table lives as long as its connection, so closing drops it. That is why the
    // preview at the end goes without the main prefix.
    form.FDConnection1.Close();
    EXPECT_EQ(test::queryColumn(path, "SELECT id FROM t"), (std::vector<std::string>{"2", "3"}));

    // Without the temporary table the statement is the plain one.
    run(form.Button12);
    EXPECT_EQ(form.Memo1->toPlainText(), "SELECT * FROM \"t\"");
}

TEST_F(WindowTest, TheFinderShowsItsFirstPacketAndTheCountTheWorkerMade)
{
    load(trickyDatabase());
    choose(form.ComboBoxDBnamelist, "s");
    choose(form.ComboBoxZDlist, "f");
    run(form.Button12);
    // Kept to show later that the finder replaced the statement of the shared query.
    const std::string preview = form.FDQuery1.SQL().Text();

    click(form.Button4);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_NE(form.FDQuery1.SQL().Text(), preview) << "the finder's rows are installed at the hand-back";
    // All sixty rows hold the same value, so all count as duplicates. The grid has fetched 50 of
    // them and 10 are still to come, while RecordCount already gives the full 60.
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("重复数据:60 耗时[0-9]+毫秒"));
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 50);
    EXPECT_EQ(form.FDQuery1.RecordCount(), 60);
    EXPECT_TRUE(form.FDQuery1.CanFetchMore()) << "nothing fetched every row on the UI thread";

    // The de-duplication leaves its statement in the shared query, closed.
    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_FALSE(form.FDQuery1.Active());
    EXPECT_THAT(form.FDQuery1.SQL().Text(), HasSubstr("DELETE FROM"));
}

TEST_F(WindowTest, FailuresOfTheCommandsReachTheErrorBoxAndLeaveAnEmptyStatusLine)
{
    const std::string path = trickyDatabase();
    load(path);
    // The table noid has no id column, which the de-duplication needs to tell which row to keep.
    choose(form.ComboBoxDBnamelist, "no");
    choose(form.ComboBoxZDlist, "f");
    const std::string before = test::fileBytes(path);

    // The marker shows that the failed command itself emptied the line. It is set again before the
    // finder's failure below.
    form.setStatusLine("before");
    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(boxes, ElementsAre("no such column: noid.id."));
    EXPECT_EQ(form.statusLine(), "");

    choose(form.ComboBoxDBnamelist, "v");
    choose(form.ComboBoxZDlist, "f");
    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_EQ(boxes.back(), "cannot modify v because it is a view.");
    EXPECT_EQ(form.statusLine(), "");

    // No field chosen: the finder's statement cannot be made.
    choose(form.ComboBoxDBnamelist, "s");
    form.setStatusLine("before");
    click(form.Button4);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_EQ(boxes.back(), "no such column: sixty.");
    EXPECT_EQ(form.statusLine(), "");

    // A table dropped since the list was loaded.
    form.Memo1->setPlainText("DROP TABLE sixty");
    run(form.Button5);
    boxes.clear();
    run(form.Button12);
    EXPECT_THAT(boxes, ElementsAre("no such table: sixty."));
    EXPECT_EQ(form.statusLine(), "");
    EXPECT_EQ(form.Memo1->toPlainText(), "SELECT * FROM \"sixty\"") << "the statement goes to the box all the same";

    form.FDConnection1.Close();
    // Both rows of noid are still there after the de-duplication that failed on it.
    EXPECT_EQ(test::queryColumn(path, "SELECT count(*) FROM noid"), std::vector<std::string>{"2"});
}

TEST_F(WindowTest, ADeDuplicationThatATriggerChangedSaysWhatDifferedAndChangesNothing)
{
    const std::string path = dir.file("guarded.db");
    // The rule deletes row 1 and keeps row 2. The trigger then deletes whatever else has the value
    // a, which takes row 2 as well: the 1 row named in the message.
    test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, f); INSERT INTO t VALUES (1,'a'),(2,'a'),(3,'b');"
                               "CREATE TRIGGER k AFTER DELETE ON t BEGIN DELETE FROM t WHERE f = old.f; END;");
    load(path);
    choose(form.ComboBoxZDlist, "f");
    // The bytes are read with the window's connection closed, here and after the command, so both
    // readings are of a file at rest.
    form.FDConnection1.Close();
    const std::string before = test::fileBytes(path);
    click(form.Button6);
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(boxes, ElementsAre(HasSubstr("a trigger or a foreign-key action deleted 1 row that the rule keeps")));
    EXPECT_EQ(form.statusLine(), "");
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), before);
}

TEST_F(WindowTest, TheFinderWithNoTableChosenKeepsTheWaitTextAndStartsNothing)
{
    const std::string empty = dir.file("empty.db");
    test::createDatabase(empty, "");
    load(empty);
    click(form.Button4);
    // No wait is needed: the click writes the wait text and returns without starting a worker, so
    // no hand-back comes to replace it.
    EXPECT_EQ(form.statusLine(), "请稍后...");
    EXPECT_FALSE(form.commandRunner().busy());
}

TEST_F(WindowTest, WhileAWorkerRunsEveryOtherUseOfTheConnectionIsRefusedVisibly)
{
    const std::string path = trickyDatabase();
    load(path);
    choose(form.ComboBoxZDlist, "名");
    Gate gate;
    // The lambda refers to a local of this test, so the worker must be through the gate before the
    // test returns; the open and the wait below see to that.
    form.commandRunner().setWorkerGate([&gate] { gate.wait(); });
    click(form.Button6);
    // From here the worker holds the connection and cannot finish, so each refusal below meets a
    // command that is really running.
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 30000));

    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0) << "detached";
    for (int i = 0; i < static_cast<int>(kNavigatorButtonCount); ++i)
        EXPECT_FALSE(form.DBNavigator1->button(static_cast<NavigatorButton>(i))->isEnabled());
    // Six buttons pressed here and one change of table after the loop make the seven beeps.
    for (QPushButton *button : {form.Button12, form.Button9, form.Button4, form.Button6, form.Button10, form.Button5}) {
        EXPECT_TRUE(button->isEnabled()) << "every control stays enabled";
        click(button);
    }
    choose(form.ComboBoxDBnamelist, "s");
    EXPECT_EQ(beeps, 7);
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "正在执行，请稍后");
    EXPECT_EQ(form.statusLine(), "请稍后...");
    EXPECT_EQ(form.ComboBoxDBnamelist->currentIndex(), 0) << "the table stays as it was";
    EXPECT_EQ(form.ComboBoxZDlist->currentText(), "名 称");

    click(form.Button2);
    EXPECT_EQ(urls.size(), 1u) << "a web link needs no connection";

    // Opened after all refusals are checked, since from here on the hand-back may change the
    // window.
    gate.open();
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("去重完成 耗时[0-9]+毫秒"));
    // Rows 1 and 3 go and row 5 keeps the value a, so two rows were deleted, and the refused
    // clicks added nothing to that.
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "已删除 2 行") << "the busy text gives way to the outcome";
    EXPECT_TRUE(boxes.empty());
    form.FDConnection1.Close();
    EXPECT_EQ(test::queryColumn(path, "SELECT id FROM \"it's \"\"odd\"\" [x]\""),
              (std::vector<std::string>{"2", "4", "5"}));
}

TEST_F(WindowTest, TheWebLinksCarryTheProgramAndTheVersionText)
{
    click(form.Button2);
    click(form.Button11);
    // The version is read from the edit at each click, so the third link carries the new text
    // while the first two keep the old one.
    form.Edit_SoftVer->setText("2.0");
    click(form.Button2);
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0].toString(), "https://www.example.com/?v=Ferrow1.01");
    EXPECT_EQ(urls[1].toString(), "https://tools.example.com/?v=Ferrow1.01");
    EXPECT_EQ(urls[2].toString(), "https://www.example.com/?v=Ferrow2.0");
}

TEST(WindowClosing, ClosingDuringADeDuplicationLosesNothing)
{
    test::TempDir dir;
    const std::string path = dir.file("large.db");
    // f takes 1000 different values, each in 300 rows. A de-duplication that went through would
    // delete 299000 rows and leave 1000.
    test::createDatabase(path, R"sql(
        CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)
        INSERT INTO t SELECT i, 'v' || (i % 1000) FROM n;
    )sql");
    const std::string before = test::fileBytes(path);
    {
        // The window lives in an inner block, so it is destroyed with its connection before the
        // file is read again below.
        TForm1 form;
        form.OpenDialog1.setExecutor([](OpenDialog &) { return false; });
        form.show();
        form.Editdb->setText(QString::fromStdString(path));
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        form.ComboBoxZDlist->setCurrentIndex(1);
        ASSERT_EQ(form.ComboBoxZDlist->currentText(), "f");
        // The worker is held before its command until the closing window has interrupted the
        // connection; the window then waits for a command that starts interrupted. Should the
        // interrupt never come, the worker goes on after a minute rather than hang the test,
        // and the rows it deletes show the fault.
        std::atomic<bool> held{false};
        form.commandRunner().setWorkerGate([&form, &held] {
            // Set before the loop, so that the test closes the window when the worker has already
            // arrived here and not earlier.
            held = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!form.FDConnection1.Interrupted() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTest::mouseClick(form.Button6, Qt::LeftButton);
        ASSERT_TRUE(form.commandRunner().busy());
        ASSERT_TRUE(QTest::qWaitFor([&held] { return held.load(); }, 30000));
        // close is called on the UI thread while the worker is held, and returns true once the
        // window accepts the closing. By then the worker has to have ended, as the next line
        // checks.
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(form.commandRunner().busy()) << "the worker ended before the window did";
    }
    // The count shows that no row was lost, and the bytes show that nothing else in the file
    // changed either.
    EXPECT_EQ(test::queryInteger(path, "SELECT count(*) FROM t"), 300000);
    EXPECT_TRUE(test::fileBytes(path) == before);
}

} // namespace
} // namespace rowsifter::ui
