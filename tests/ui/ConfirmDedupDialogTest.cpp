// The dialog "确认去重" on its own, over the plan of a real dry run: the counts of its summary,
// each in its place, and that no key but a click on "删除" accepts it.
#include "ui/ConfirmDedupDialog.h"

#include "db/engine/ConnectionParams.h"
#include "dedup/DeletionPlan.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace rowsifter::ui {
namespace {

// Groups of unequal sizes: a (ids 1 to 4; three go) and NULL (5, 6; one goes), so no two of the
// counts agree.
dedup::DeletionPlan planOfUnequalCounts(std::optional<std::size_t> limit)
{
    test::TempDir dir;
    const std::string path = dir.file("unequal.db");
    test::createDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, f);"
                               "INSERT INTO t VALUES (1,'a'),(2,'a'),(3,'a'),(4,'a'),(5,NULL),(6,NULL),(7,'b');");
    db::TFDConnection connection;
    connection.Open(db::connectionStringFor(path));
    return dedup::PlanDeleteDuplicates(connection, "t", "f", limit);
}

TEST(ConfirmDedupDialog, TheSummaryCountsRowsGroupsAndRowsWithANullKeyEachInItsPlace)
{
    const ConfirmDedupDialog dialog(planOfUnequalCounts(std::nullopt));
    EXPECT_EQ(dialog.LabelSummary->text(), "将删除 4 行（2 组重复，其中 1 行的键为空值）");
    ASSERT_EQ(dialog.TableGroups->rowCount(), 2);
    const auto cells = [&dialog](int row) {
        return QStringList{dialog.TableGroups->item(row, 0)->text(), dialog.TableGroups->item(row, 1)->text(),
                           dialog.TableGroups->item(row, 2)->text()};
    };
    EXPECT_EQ(cells(0), QStringList({"（空值）", "6", "5"}));
    EXPECT_EQ(cells(1), QStringList({"a", "4", "1, 2, 3"}));

    const ConfirmDedupDialog capped(planOfUnequalCounts(1));
    EXPECT_EQ(capped.LabelSummary->text(), "将删除 4 行（2 组重复，其中 1 行的键为空值）") << "every group counted";
    ASSERT_EQ(capped.TableGroups->rowCount(), 2);
    EXPECT_EQ(capped.TableGroups->item(1, 0)->text(), "……");
}

TEST(ConfirmDedupDialog, EnterAndEscapeTurnItDownWhereverTheFocusIsAndOnlyDeleteAccepts)
{
    const struct {
        const char *name;
        bool onDelete; // the focus moved to "删除" first
        Qt::Key key;
    } cases[] = {
        {"Enter as the dialog opens", false, Qt::Key_Return},
        {"Enter on the keypad", false, Qt::Key_Enter},
        {"Enter with the focus on 删除", true, Qt::Key_Return},
        {"Escape", false, Qt::Key_Escape},
    };
    const dedup::DeletionPlan plan = planOfUnequalCounts(std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmDedupDialog dialog(plan);
        std::optional<int> result;
        QObject::connect(&dialog, &QDialog::finished, [&result](int code) { result = code; });
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        if (c.onDelete)
            dialog.ButtonDelete->setFocus();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(result, std::optional<int>(QDialog::Rejected));
    }

    ConfirmDedupDialog dialog(plan);
    std::optional<int> result;
    QObject::connect(&dialog, &QDialog::finished, [&result](int code) { result = code; });
    dialog.show();
    QTest::mouseClick(dialog.ButtonDelete, Qt::LeftButton);
    EXPECT_EQ(result, std::optional<int>(QDialog::Accepted));
}

} // namespace
} // namespace rowsifter::ui
