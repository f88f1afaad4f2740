// What a screen reader is told of each control: its role and its name, with no visible change.
#include "ui/Unit1.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace rowsifter::ui {
namespace {

// Compares role and name exactly, so a changed caption, object name or control type fails here
// until its row in the table changes with it.
TEST(Accessibility, EveryControlHasTheRoleAndTheNameAPersonWouldSay)
{
    // The form is built and shown before any query, so the interfaces describe controls as they
    // stand in an open window.
    TForm1 form;
    form.show();
    struct Control {
        const char *objectName;
        QAccessible::Role role;
        const char *name;
    };
    // The first field is the lookup key and the last is the exact text expected. The navigator's
    // buttons are listed under English words, the toolbar that holds them under a Chinese one.
    const Control controls[] = {
        {"Form1", QAccessible::Window, "Rowsifter1.01"},
        {"StatusBar1", QAccessible::StatusBar, "状态栏"},
        {"Button1", QAccessible::Button, "退出"},
        {"Editdb", QAccessible::EditableText, "数据库文件路径"},
        {"Button10", QAccessible::Button, "数据库"},
        {"ComboBoxDBnamelist", QAccessible::ComboBox, "数据库表列表"},
        {"ComboBoxZDlist", QAccessible::ComboBox, "字段列表"},
        {"GroupBox4", QAccessible::Grouping, "数据库"},
        {"GroupBox3", QAccessible::Grouping, "辅助"},
        {"GroupBox2", QAccessible::Grouping, "预览"},
        {"Memo1", QAccessible::EditableText, "SQL 语句"},
        {"MemoDBinfo", QAccessible::EditableText, "数据库信息"},
        {"DBGrid1", QAccessible::Table, "预览"},
        {"DBNavigator1", QAccessible::ToolBar, "导航栏"},
        {"First", QAccessible::Button, "First"},
        {"Prior", QAccessible::Button, "Prior"},
        {"Next", QAccessible::Button, "Next"},
        {"Last", QAccessible::Button, "Last"},
        {"Insert", QAccessible::Button, "Insert"},
        {"Delete", QAccessible::Button, "Delete"},
        {"Edit", QAccessible::Button, "Edit"},
        {"Post", QAccessible::Button, "Post"},
        {"Cancel", QAccessible::Button, "Cancel"},
        {"Refresh", QAccessible::Button, "Refresh"},
        {"GroupBoxMatch", QAccessible::Grouping, "匹配方式"},
        {"RadioButtonNormalized", QAccessible::RadioButton, "规范化匹配"},
        {"GroupBoxKeep", QAccessible::Grouping, "保留哪一行"},
        {"ComboBoxKeepBy", QAccessible::ComboBox, "id"}, // named by its entry; the label 按列 is its buddy
        {"RadioButtonSmallest", QAccessible::RadioButton, "最小"},
        {"CheckBoxNulls", QAccessible::CheckBox, "空值行不去重"},
        {"CheckBoxBackup", QAccessible::CheckBox, "去重前先备份数据库"},
        {"CheckBoxConfirm", QAccessible::CheckBox, "去重前确认"},
        {"ListExtraFields", QAccessible::List, "附加字段"},
        {"ButtonStop", QAccessible::Button, "停止"},
    };
    for (const Control &control : controls) {
        // Every row runs through the same assertions, so the trace is what tells which control a
        // failure belongs to.
        SCOPED_TRACE(control.objectName);
        // The form needs its own branch because findChild searches descendants and does not return
        // the object it is called on.
        QObject *object = form.objectName() == control.objectName
                              ? &form
                              : form.findChild<QObject *>(QString::fromLatin1(control.objectName));
        // A missing control ends the test here, since the lines below dereference the pointer.
        ASSERT_NE(object, nullptr);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), control.role);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), control.name);
    }

    // The status line is the status bar's first panel, read by its text.
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(form.StatusBar1);
    // The text is set after the bar's interface was obtained, so the child must report the current
    // text of the panel.
    form.setStatusLine(QStringLiteral("总数据:8 耗时16毫秒"));
    ASSERT_GE(bar->childCount(), 1);
    // Compares the object itself and not just its text, which ties the order of the accessible
    // children to the order of the panels.
    EXPECT_EQ(bar->child(0)->object(), form.StatusBar1->panel(0));
    EXPECT_EQ(bar->child(0)->text(QAccessible::Name), "总数据:8 耗时16毫秒");
    // The changing text is the name and the fixed label is the description, so the two can be told
    // apart.
    EXPECT_EQ(bar->child(0)->text(QAccessible::Description), "状态行");
    EXPECT_TRUE(form.DBNavigator1->button(NavigatorButton::First)->toolTip().isEmpty()) << "no tool tips";
}

} // namespace
} // namespace rowsifter::ui
