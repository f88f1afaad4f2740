/*
 * Checks the main window against values written out in the tests: where the controls stand, their
 * captions and fonts, the state at start, and how the keyboard moves through them. The tests of
 * layout, start and fonts build a form of their own. Those on focus share a fixture that shows the
 * form and waits until it is the active window, because key presses go to whatever holds the
 * focus. Focus is compared by object name, so an expected tab order reads as a list of names. A
 * form lives for one test, so a page change or a close does not reach the next.
 */
#include "ui/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace rowsifter::ui {
namespace {

// The casts are tried in turn and the first class that fits decides which property counts as the
// text. A widget of none of these classes gives an empty string, which equals an expected text of
// "" in the table below.
QString shownText(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(widget))
        return memo->toPlainText();
    return {};
}

TEST(MainWindow, ControlsStandWhereTheDesignPutsThemWithTheirCaptions)
{
    TForm1 form;
    struct Control {
        const char *name;
        const char *parent;
        QRect geometry;
        const char *text;
    };
    // Positions are relative to the parent named in the second column, as QWidget::geometry()
    // gives them. Neighbours therefore add up within one parent: GroupBox3 starts at 128 and is 65
    // high, so GroupBox2 follows at 193.
    const Control controls[] = {
        {"StatusBar1", "Form1", {0, 489, 586, 19}, ""},
        {"Button1", "Form1", {496, 458, 75, 25}, "退出"},
        {"Edit_SoftVer", "Form1", {8, 462, 121, 20}, "1.01"},
        {"Button2", "Form1", {406, 458, 75, 25}, "软件更新"},
        {"PageControl1", "Form1", {0, 0, 586, 452}, ""},
        {"GroupBox4", "TabSheet1", {0, 0, 576, 421}, "数据库"},
        {"Editdb", "GroupBox4", {9, 21, 225, 20}, ""},
        {"Button10", "GroupBox4", {240, 19, 75, 25}, "数据库"},
        {"Label4", "GroupBox4", {8, 55, 72, 12}, "数据库表列表"},
        {"ComboBoxDBnamelist", "GroupBox4", {88, 52, 145, 22}, ""},
        {"Button12", "GroupBox4", {240, 50, 75, 25}, "预览数据"},
        {"Label2", "GroupBox4", {32, 85, 48, 12}, "字段列表"},
        {"ComboBoxZDlist", "GroupBox4", {88, 81, 145, 22}, ""},
        {"Button9", "GroupBox4", {239, 79, 75, 25}, "查总记录"},
        {"Button4", "GroupBox4", {321, 79, 75, 25}, "查看重复记录"},
        {"Button6", "GroupBox4", {402, 79, 75, 25}, "一键去重"},
        {"GroupBox3", "GroupBox4", {2, 128, 572, 65}, "辅助"},
        {"Memo1", "GroupBox3", {2, 14, 476, 49}, ""},
        {"Button5", "GroupBox3", {484, 14, 75, 25}, "执行"},
        {"GroupBox2", "GroupBox4", {2, 193, 572, 226}, "预览"},
        {"DBGrid1", "GroupBox2", {2, 14, 568, 185}, ""},
        {"DBNavigator1", "GroupBox2", {2, 199, 568, 25}, ""},
        {"MemoDBinfo", "TabSheet3", {0, 0, 578, 421}, "MemoDBinfo"},
        {"Label1", "TabSheet2", {208, 208, 112, 16}, "www.example.com"},
        {"Button11", "Form1", {314, 458, 75, 25}, "在线文本工具"},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        // findChild searches the whole tree below the form, so finding a control says nothing
        // about where it hangs; the parent is compared separately.
        const auto *widget = form.findChild<QWidget *>(QString::fromLatin1(c.name));
        // Ends the test at a missing control, since the checks below dereference the pointer.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(shownText(widget), QString::fromUtf8(c.text));
    }
    // show() is not called in this test, so the pages must have their size before they are first
    // shown, the hidden ones too.
    for (const char *page : {"TabSheet1", "TabSheet4", "TabSheet3", "TabSheet2"})
        EXPECT_EQ(form.findChild<QWidget *>(QString::fromLatin1(page))->size(), QSize(578, 421)) << page;
}

TEST(MainWindow, StartsWithItsCaptionsAndEmptyControls)
{
    TForm1 form;
    form.show();
    // The height is where the status bar ends: 489 + 19 = 508.
    EXPECT_EQ(form.size(), QSize(586, 508));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window cannot be resized";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form.windowTitle(), "Rowsifter1.01");
    EXPECT_EQ(form.ProgramId(), "Ferrow");
    EXPECT_EQ(form.ProductName(), "Rowsifter");

    PageControl &pages = *form.PageControl1;
    // Stops here on a wrong count, before the captions are read by index.
    ASSERT_EQ(pages.pageCount(), 4);
    EXPECT_EQ(pages.pageCaption(0), "Rowsifter");
    EXPECT_EQ(pages.pageCaption(1), "去重设置");
    EXPECT_EQ(pages.pageCaption(2), "数据库信息");
    EXPECT_EQ(pages.pageCaption(3), "关于");
    EXPECT_EQ(pages.activePage(), 0);

    // isVisibleTo looks only at hiding between the control and the form, so the answer does not
    // depend on whether the form itself is on screen.
    EXPECT_FALSE(form.Edit_SoftVer->isVisibleTo(&form));
    // A text document without text still has one block, so 1 is the count for an empty memo.
    EXPECT_EQ(form.Memo1->document()->blockCount(), 1);
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.ComboBoxDBnamelist->count(), 0);
    EXPECT_EQ(form.ComboBoxZDlist->count(), 0);
    EXPECT_EQ(form.statusLine(), "");
    EXPECT_EQ(form.StatusBar1->panel(0)->width(), 250);
    // QRect::right() is left + width - 1, so a last panel that reaches the edge of a bar 586 wide
    // ends at 585.
    EXPECT_EQ(form.StatusBar1->panel(1)->geometry().right(), form.StatusBar1->width() - 1);
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "");
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
}

TEST(MainWindow, ChineseTextsUseTheSongStyleFace)
{
    TForm1 form;
    // QFontInfo tells which font was really found, where QFont would only repeat the request. The
    // test therefore needs this face installed on the machine that runs it.
    EXPECT_EQ(QFontInfo(form.Button1->font()).family(), "AR PL UMing CN");
    EXPECT_EQ(QFontInfo(form.Button1->font()).pixelSize(), 12);
    EXPECT_EQ(QFontInfo(form.Label1->font()).pixelSize(), 16);
}

class FocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        QApplication::setActiveWindow(&form);
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // wait has to come before a test reads the focus or sends keys to it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QString focused() const
    {
        const QWidget *widget = QApplication::focusWidget();
        return widget ? widget->objectName() : QStringLiteral("<none>");
    }

    // The list starts with the widget focused before the first press, so n presses give n + 1
    // names. The focus is asked for anew at each press, as the key must go to the widget the last
    // one reached.
    QStringList tabThrough(int presses)
    {
        QStringList visited{focused()};
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focused();
        }
        return visited;
    }

    TForm1 form;
};

TEST_F(FocusTest, TabFollowsTheDesignedOrderAndWrapsAround)
{
    EXPECT_EQ(focused(), "Button1") << "the focus starts on the exit button";
    // Fifteen presses give sixteen names; Button1 at both ends shows that the order wraps around.
    EXPECT_EQ(tabThrough(15), QStringList({"Button1", "Button2", "PageControl1Tabs", "Memo1", "Button5", "DBGrid1",
                                           "Editdb", "Button10", "ComboBoxDBnamelist", "Button12", "Button9",
                                           "ComboBoxZDlist", "Button4", "Button6", "Button11", "Button1"}));

    form.PageControl1->setActivePage(1);
    // Puts the focus back on Button1, so that the list for this page starts from the same place as
    // the one before.
    form.Button1->setFocus();
    // Of a group of radio buttons, Tab stops at the chosen one; the arrow keys move among them.
    EXPECT_EQ(tabThrough(11), QStringList({"Button1", "Button2", "PageControl1Tabs", "RadioButtonExact",
                                           "ComboBoxKeepBy", "RadioButtonLargest", "CheckBoxNulls", "CheckBoxBackup",
                                           "CheckBoxConfirm", "ListExtraFields", "Button11", "Button1"}));

    form.PageControl1->setActivePage(2);
    form.Button1->setFocus();
    EXPECT_EQ(tabThrough(5), QStringList({"Button1", "Button2", "PageControl1Tabs", "MemoDBinfo", "Button11", "Button1"}));

    form.PageControl1->setActivePage(3);
    form.Button1->setFocus();
    // Nothing stands between the page tabs and Button11 here: this page adds no stop of its own.
    EXPECT_EQ(tabThrough(4), QStringList({"Button1", "Button2", "PageControl1Tabs", "Button11", "Button1"}));
}

TEST_F(FocusTest, CtrlTabShowsTheNeighbourPagesButNotFromTheGrid)
{
    form.PageControl1->tabRow()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.PageControl1->activePage(), 1);
    // Two steps back from page 1: the first reaches page 0, the second wraps to page 3, the last
    // of four.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.PageControl1->activePage(), 3) << "wraps around";

    form.PageControl1->setActivePage(0);
    form.DBGrid1->setFocus();
    // Sent to the grid itself; were the key passed on to the page control, page 1 would show.
    QTest::keyClick(form.DBGrid1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.PageControl1->activePage(), 0);
}

TEST_F(FocusTest, EnterRightAfterStartClosesTheWindow)
{
    // Works through the initial focus: Return goes to Button1 without a click or a Tab before it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FocusTest, TheExitButtonClosesTheWindow)
{
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace rowsifter::ui
