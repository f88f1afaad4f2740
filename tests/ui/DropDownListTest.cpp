/*
 * Drives a shown DropDownList of four entries with simulated keys and checks which entry is
 * current and how often userChanged fires. Time comes from a counter handed to the list as its
 * clock, so a pause between letters is made by adding to that counter and no test sleeps. Typing,
 * Backspace and arrows count as the user's changes, while an index set from code does not.
 */
#include "ui/DropDownList.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace rowsifter::ui {
namespace {

class DropDownListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.addItems({"orders", "Order_Items", "people", "表格"});
        list.setClock([this] { return now; });
        list.show();
    }

    void type(const QString &keys, qint64 gapMs = 0)
    {
        for (const QChar key : keys) {
            QTest::keyClicks(&list, QString(key));
            // Time passes after the last key too, so a later pause adds to this gap.
            now += gapMs;
        }
    }

    DropDownList list;
    qint64 now = 10'000;
};

TEST_F(DropDownListTest, KeepsInsertionOrderAndShowsAtMostEightEntries)
{
    EXPECT_EQ(list.itemText(0), "orders");
    EXPECT_EQ(list.itemText(3), "表格");
    EXPECT_EQ(list.maxVisibleItems(), 8);
    EXPECT_EQ(list.view()->sizeHintForRow(0), DropDownList::kEntryHeight);
    EXPECT_FALSE(list.isEditable());
}

TEST_F(DropDownListTest, TypeAheadExtendsWithinTheIntervalAndStartsAfreshAfterAPause)
{
    QSignalSpy changes(&list, &DropDownList::userChanged);
    type("order_", 100);
    EXPECT_EQ(list.currentText(), "Order_Items") << "letter case is ignored; quick keys extend";
    // Six keys give a single signal: letters that leave the same entry chosen add none.
    EXPECT_EQ(changes.count(), 1);

    // type() already added 100 after the last letter, so the gap is kTypeAheadMs + 100.
    now += DropDownList::kTypeAheadMs;
    type("p");
    EXPECT_EQ(list.currentText(), "people") << "after a pause the letters start afresh";

    now += DropDownList::kTypeAheadMs;
    type("z");
    EXPECT_EQ(list.currentText(), "people") << "no entry begins with z";
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(DropDownListTest, BackspaceCountsAsAChangeAndArrowsChoose)
{
    QSignalSpy changes(&list, &DropDownList::userChanged);
    list.setCurrentIndex(2);
    EXPECT_EQ(changes.count(), 0) << "a choice made from code is no change by the user";

    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(list.currentIndex(), 2);

    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.currentIndex(), 3);
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace rowsifter::ui
