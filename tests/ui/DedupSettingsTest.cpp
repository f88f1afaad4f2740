// The page "去重设置" driven by its controls: each setting reaching the finder and the
// de-duplication, the summary in the status bar, the confirmation, the backup, and "停止".
#include "ui/Unit1.h"

#include "app/MessageBox.h"

#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace rowsifter::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// One row of the fixture, with its keys under each match mode written out by hand from the
// modes' definitions, so the rule is computed here without the code under test.
struct Row {
    // Equals the row's position in the table below, and is the value that decides which row stays
    // when keepBy is "id".
    int id;
    const char *name; // nullptr for NULL
    const char *city;
    // Ordered differently from id, so the two columns can choose different rows: of the NULL rows
    // 6 and 7, the largest id keeps 7 and the smallest ts keeps 6.
    int ts;
    const char *normalized; // the key of name under normalized
    const char *fingerprint;
};

// Grouped by name, Exact joins 1 and 4; Normalized adds 2 and 3, which differ by case, a trailing
// blank or a full-width letter; Fingerprint also adds 5, whose words stand in another order. Rows
// 6 and 7 form the NULL group, and 8 shares its key with no row in any mode.
const Row kRows[] = {
    {1, "Apple Pie", "bj", 10, "apple pie", "apple pie"},
    {2, "apple pie ", "bj", 30, "apple pie", "apple pie"},
    {3, "Ａpple Pie", "sh", 20, "apple pie", "apple pie"},
    {4, "Apple Pie", "bj", 5, "apple pie", "apple pie"},
    {5, "pie, apple", "bj", 7, "pie, apple", "apple pie"},
    {6, nullptr, "bj", 1, nullptr, nullptr},
    {7, nullptr, "bj", 2, nullptr, nullptr},
    {8, "Cafe", "sh", 3, "cafe", "cafe"},
};

// The key of a row's name under a match mode; nullptr for NULL.
const char *keyOf(const Row &row, db::MatchMode match)
{
    // A mode that is neither Exact nor Normalized gets the fingerprint. Rows 6 and 7 hold nullptr
    // in all three columns, so callers can test the result for NULL whatever the mode.
    return match == db::MatchMode::Exact ? row.name : match == db::MatchMode::Normalized ? row.normalized : row.fingerprint;
}

// The initial values are the ones the page starts with, so an empty initializer means the
// defaults. The tests fill the members by position, so reordering them changes what the cases
// mean.
struct Settings {
    db::MatchMode match = db::MatchMode::Exact;
    bool withCity = false;
    // Only "ts" is told apart in keptIds; any other text makes it compare ids.
    const char *keepBy = "id";
    bool smallest = false;
    bool nullsDistinct = false;
};

// The ids that the de-duplication keeps under `s`, computed from the rows above.
std::set<int> keptIds(const Settings &s)
{
    // Works in two passes: rows are gathered by key first, then each group gives up everything but
    // its best row. Under the defaults 4 wins over 1 and 7 over 6, which leaves 2, 3, 4, 5, 7 and
    // 8.
    std::map<std::string, std::vector<const Row *>> groups;
    std::set<int> kept;
    for (const Row &row : kRows) {
        const char *key = keyOf(row, s.match);
        // With nullsDistinct a NULL row joins no group, so it is kept without being compared with
        // any other.
        if (!key && s.nullsDistinct) {
            kept.insert(row.id);
            continue;
        }
        // The prefix keeps a name whose text is "null" apart from the group of real NULLs: the
        // first becomes "v:null", the second "null".
        std::string group = key ? std::string("v:") + key : std::string("null");
        if (s.withCity)
            group += std::string("|") + row.city;
        groups[group].push_back(&row);
    }
    for (const auto &[key, rows] : groups) {
        const auto value = [&](const Row *row) { return std::string(s.keepBy) == "ts" ? row->ts : row->id; };
        // A group comes into being when its first row is pushed, so front() has a row to return.
        // Starting from a real value avoids a sentinel that would have to suit both smallest and
        // largest.
        int best = value(rows.front());
        for (const Row *row : rows)
            best = s.smallest ? std::min(best, value(row)) : std::max(best, value(row));
        // The best value is known only after the whole group has been read, hence the second loop.
        // Ids and ts values are unique in the fixture, so exactly one row matches; equal values
        // added to kRows would make this keep several.
        for (const Row *row : rows) {
            if (value(row) == best)
                kept.insert(row->id);
        }
    }
    return kept;
}

// Gives each test its own window over a fresh file built from kRows. A test sets the page through
// apply() or the controls, clicks a command, waits for the hand-back, and then reads the grid, the
// status bar, the collected boxes or the file.
class DedupSettingsTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can take an active
    // window for granted.
    void SetUp() override
    {
        // Message boxes are collected as text in place of being shown, so none waits for an answer
        // and the tests can compare what was said.
        app::setMessageBoxPresenter([this](const app::MessageBoxRequest &box) { boxes.push_back(box.text.toStdString()); });
        // The open dialog answers false at once, so it cannot hold up a test by waiting for a
        // person.
        form.OpenDialog1.setExecutor([](OpenDialog &) { return false; });
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        path = dir.file("settings.db");
        // An INTEGER PRIMARY KEY is SQLite's row number under another name, so in this table "id"
        // and "行号" denote the same value.
        std::string script = "CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(30), city VARCHAR(10), ts INTEGER);";
        // The table is written from the same rows that keptIds reads, so the two cannot drift
        // apart. Names are put between quotes without escaping, so a name in kRows must not
        // contain an apostrophe.
        for (const Row &row : kRows)
            script += "INSERT INTO t VALUES (" + std::to_string(row.id) + ", " +
                      (row.name ? "'" + std::string(row.name) + "'" : std::string("NULL")) + ", '" + row.city + "', " +
                      std::to_string(row.ts) + ");";
        test::createDatabase(path, script);
        load();
    }

    // The presenter is set outside the fixture and captures it, so it is taken back before the
    // fixture and its list of boxes are destroyed.
    void TearDown() override { app::setMessageBoxPresenter({}); }

    // Opens whatever `path` names at the moment, so a test can point it at another file first. It
    // is also called again after the schema or the file has changed, to fill the lists anew, and
    // it ends with "name" as the chosen field.
    void load()
    {
        form.Editdb->setText(QString::fromStdString(path));
        form.Button10->click();
        form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText("name"));
    }

    // Sets these options in both directions, so nothing of them is left over from an earlier case.
    // The backup and confirmation boxes are not touched; a test that ticks them has to clear them
    // itself.
    void apply(const Settings &s)
    {
        DedupSettings &page = *form.DedupSettings1;
        (s.match == db::MatchMode::Normalized    ? page.RadioButtonNormalized
         : s.match == db::MatchMode::Fingerprint ? page.RadioButtonFingerprint
                                                 : page.RadioButtonExact)
            ->click();
        // Each item gets a state, ticked or not, and only "city" can be ticked.
        for (int i = 0; i < page.ListExtraFields->count(); ++i) {
            QListWidgetItem *item = page.ListExtraFields->item(i);
            item->setCheckState(s.withCity && item->text() == "city" ? Qt::Checked : Qt::Unchecked);
        }
        // findText matches the whole text, so this needs an entry reading exactly "id" or "ts".
        // For a table without an id the entry carries a suffix, the search gives -1, and the box
        // is left with no selection.
        page.ComboBoxKeepBy->setCurrentIndex(page.ComboBoxKeepBy->findText(s.keepBy));
        (s.smallest ? page.RadioButtonSmallest : page.RadioButtonLargest)->click();
        page.CheckBoxNulls->setChecked(s.nullsDistinct);
    }

    // Makes a table current as the user does, which loads its fields.
    void chooseTable(const char *name)
    {
        // Looks the table up by the item's data and not by its visible text.
        form.ComboBoxDBnamelist->setCurrentIndex(form.ComboBoxDBnamelist->findData(QString::fromUtf8(name)));
        // Raised by hand to stand for a choice made by a person, which is what loads the fields of
        // the table.
        emit form.ComboBoxDBnamelist->userChanged();
        // Has to follow the signal, because the field list belongs to the previous table until
        // then.
        form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText("name"));
    }

    // This one panel carries three things in turn: the summary of the settings, the progress of a
    // running command, and the number of rows deleted.
    QString summaryPanel() const { return form.StatusBar1->panel(1)->text(); }

    bool waitForHandBack()
    {
        // qWaitFor keeps processing events while it waits, which the hand-back to this thread
        // depends on; blocking the thread here would hold it up. False means the command was still
        // busy after a minute.
        return QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000);
    }

    std::set<int> idsInFile()
    {
        // Closes the window's connection first, so the file is read without that connection open.
        // A test that goes on with the window afterwards has to open the file again or let the
        // next command do so.
        form.FDConnection1.Close();
        std::set<int> ids;
        for (const std::string &id : test::queryColumn(path, "SELECT id FROM t"))
            ids.insert(std::stoi(id));
        return ids;
    }

    // Reads the model and not the painted cells, so rows scrolled out of view count too. Column 0
    // of the finder's result is the name.
    QStringList gridColumn(int column) const
    {
        QAbstractItemModel *model = form.DBGrid1->model();
        QStringList cells;
        for (int row = 0; row < model->rowCount(); ++row)
            cells << model->data(model->index(row, column)).toString();
        return cells;
    }

    // Declared before the form on purpose of order: members are destroyed in reverse, so the form
    // and its connection are gone before the directory object is.
    test::TempDir dir;
    std::string path;
    TForm1 form;
    // Nothing empties this list between commands, so a test that expects a box must clear it
    // before checking the next command.
    std::vector<std::string> boxes;
};

TEST_F(DedupSettingsTest, TheSettingsPageIsSecondAndStartsAtTheDefaults)
{
    EXPECT_EQ(form.PageControl1->pageCaption(1), "去重设置");
    const DedupSettings &page = *form.DedupSettings1;
    EXPECT_TRUE(page.RadioButtonExact->isChecked());
    EXPECT_TRUE(page.RadioButtonLargest->isChecked());
    EXPECT_EQ(page.ComboBoxKeepBy->currentText(), "id");
    EXPECT_FALSE(page.CheckBoxNulls->isChecked());
    EXPECT_FALSE(page.CheckBoxBackup->isChecked());
    EXPECT_FALSE(page.CheckBoxConfirm->isChecked());
    QStringList fields;
    for (int i = 0; i < page.ListExtraFields->count(); ++i) {
        fields << page.ListExtraFields->item(i)->text();
        EXPECT_EQ(page.ListExtraFields->item(i)->checkState(), Qt::Unchecked);
    }
    // Holds the fields in table order, which other tests rely on when they tick items by number: 1
    // is name and 2 is city.
    EXPECT_EQ(fields, QStringList({"id", "name", "city", "ts"}));
    // The chosen field is passed in because ticking that same field again adds nothing to the key
    // and still counts as the defaults.
    EXPECT_TRUE(page.atDefaults("name"));
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "");

    // Each control of the page lies inside the page area, so nothing is cut off.
    for (const QWidget *child : page.findChildren<QWidget *>()) {
        // A nested widget's position is relative to its own parent, so it is mapped to the page
        // before being compared. findChildren is recursive and reaches those nested widgets.
        const QRect inPage(child->mapTo(&page, QPoint(0, 0)), child->size());
        EXPECT_TRUE(QRect(0, 0, 578, 421).contains(inPage)) << child->objectName().toStdString();
    }
}

// Runs the finder and then the de-duplication under each setting, and compares both with results
// worked out from kRows. Normalized, for example, must list the four "apple pie" rows and leave 4,
// 5, 7 and 8 in the file.
TEST_F(DedupSettingsTest, EachSettingReachesTheFinderAndTheDeDuplication)
{
    // Members left out of a case keep the defaults, so each case names just what it changes and
    // what stands before it.
    const struct {
        const char *name;
        Settings settings;
    } cases[] = {
        {"defaults", {}},
        {"normalized", {db::MatchMode::Normalized}},
        {"fingerprint", {db::MatchMode::Fingerprint}},
        {"a second field", {db::MatchMode::Exact, true}},
        {"keep the smallest ts", {db::MatchMode::Exact, false, "ts", true}},
        {"NULLs never go", {db::MatchMode::Normalized, false, "id", false, true}},
    };
    // Taken once before the first case, because each case deletes rows from the file and the next
    // must start from all eight.
    const std::string pristine = test::fileBytes(path);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The connection is closed before the file is replaced; otherwise it could go on holding
        // the removed file.
        form.FDConnection1.Close();
        std::filesystem::remove(path);
        {
            // The enclosing block ends the stream's life, which writes out and closes the file
            // before load() opens it.
            std::ofstream copy(path, std::ios::binary);
            copy << pristine;
        }
        load();
        apply(c.settings);
        const std::set<int> kept = keptIds(c.settings);

        // The finder has to run first, since the de-duplication removes the very duplicates it is
        // meant to list.
        form.Button4->click();
        ASSERT_TRUE(waitForHandBack());
        EXPECT_TRUE(boxes.empty());
        // The finder lists every row that shares its key with another, none with a NULL key.
        const QStringList listed = gridColumn(0);
        // A multiset, because equal names must be counted: under the defaults "Apple Pie" is
        // expected twice, for rows 1 and 4.
        std::multiset<std::string> expectedNames;
        std::map<std::string, int> groupSizes;
        // Group sizes are completed in this loop before the next one judges any row; a row met
        // early cannot yet know whether a partner follows.
        for (const Row &row : kRows) {
            if (!row.name)
                continue;
            const char *key = keyOf(row, c.settings.match);
            ++groupSizes[std::string(key) + (c.settings.withCity ? std::string("|") + row.city : "")];
        }
        for (const Row &row : kRows) {
            const char *key = keyOf(row, c.settings.match);
            // The name is tested first, so for a NULL row the key, which is a null pointer, is not
            // turned into a string.
            if (row.name && groupSizes[std::string(key) + (c.settings.withCity ? std::string("|") + row.city : "")] > 1)
                expectedNames.insert(row.name);
        }
        std::multiset<std::string> shownNames;
        for (const QString &name : listed)
            shownNames.insert(name.toStdString());
        EXPECT_EQ(shownNames, expectedNames);
        // The pattern must match the whole line, with only the time left open. The count is 2
        // under the defaults, 4 when normalized and 5 by fingerprint.
        EXPECT_THAT(form.statusLine().toStdString(),
                    MatchesRegex("重复数据:" + std::to_string(expectedNames.size()) + " 耗时[0-9]+毫秒"));

        form.Button6->click();
        ASSERT_TRUE(waitForHandBack());
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
        EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("去重完成 耗时[0-9]+毫秒"));
        // Checked in the file and not in the grid, so it shows what was really deleted.
        EXPECT_EQ(idsInFile(), kept);
    }
}

// Row 5 is absent from the expected list because "pie, apple" has a normalized key of its own, and
// the finder leaves out the NULL rows.
TEST_F(DedupSettingsTest, UnderAnySettingButTheDefaultsTheRowsOfAGroupStandTogether)
{
    apply({db::MatchMode::Normalized, false, "ts", false});
    form.Button4->click();
    ASSERT_TRUE(waitForHandBack());
    // Ordered by the key, then by ts: 4 (5), 1 (10), 3 (20), 2 (30).
    EXPECT_EQ(gridColumn(0), QStringList({"Apple Pie", "Apple Pie", "Ａpple Pie", "apple pie "}));
}

// Ties two answers together: the summary is empty exactly when atDefaults says so. Each case makes
// one kind of change, so its phrase can be traced to it.
TEST_F(DedupSettingsTest, TheStatusBarSaysWhatDiffersFromTheDefaults)
{
    const struct {
        const char *name;
        std::function<void(DedupSettings &)> change;
        const char *summary;
    } cases[] = {
        {"normalized", [](DedupSettings &p) { p.RadioButtonNormalized->click(); }, "规范化"},
        {"fingerprint", [](DedupSettings &p) { p.RadioButtonFingerprint->click(); }, "指纹"},
        {"a second field", [](DedupSettings &p) { p.ListExtraFields->item(2)->setCheckState(Qt::Checked); }, "2个字段"},
        {"the chosen field ticked again", [](DedupSettings &p) { p.ListExtraFields->item(1)->setCheckState(Qt::Checked); },
         ""},
        {"the chosen field and a second one ticked",
         [](DedupSettings &p) {
             // Item 1 is the chosen field and item 2 is city. The chosen field is counted once
             // even when ticked, so the summary says two fields and not three.
             p.ListExtraFields->item(1)->setCheckState(Qt::Checked);
             p.ListExtraFields->item(2)->setCheckState(Qt::Checked);
         },
         "2个字段"},
        {"smallest", [](DedupSettings &p) { p.RadioButtonSmallest->click(); }, "保留最小id"},
        {"another column", [](DedupSettings &p) { p.ComboBoxKeepBy->setCurrentIndex(p.ComboBoxKeepBy->findText("ts")); },
         "保留最大ts"},
        {"NULLs", [](DedupSettings &p) { p.CheckBoxNulls->setChecked(true); }, "空值不去重"},
        {"backup", [](DedupSettings &p) { p.CheckBoxBackup->setChecked(true); }, "先备份"},
        {"confirm", [](DedupSettings &p) { p.CheckBoxConfirm->setChecked(true); }, "先确认"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(); // a reload sets the fields and the keep column back
        apply({});
        // apply() leaves these two boxes alone, so without clearing them the "backup" case would
        // still show in the summary of "confirm".
        form.DedupSettings1->CheckBoxBackup->setChecked(false);
        form.DedupSettings1->CheckBoxConfirm->setChecked(false);
        // Proves the starting point is empty, so the text checked below comes from this case's
        // change alone.
        EXPECT_EQ(form.StatusBar1->panel(1)->text(), "");
        c.change(*form.DedupSettings1);
        EXPECT_EQ(form.StatusBar1->panel(1)->text().toStdString(), c.summary);
        EXPECT_EQ(form.DedupSettings1->atDefaults("name"), std::string(c.summary).empty());
    }
    // The last case left the confirmation ticked, and that is where the third part of the combined
    // summary comes from.
    form.DedupSettings1->RadioButtonNormalized->click();
    form.DedupSettings1->RadioButtonSmallest->click();
    EXPECT_EQ(form.StatusBar1->panel(1)->text().toStdString(), "规范化 · 保留最小id · 先确认");
}

TEST_F(DedupSettingsTest, TheKeepColumnListMarksAMissingIdAndOffersTheRowNumberWhereThereIsOne)
{
    // Four shapes beside t: n is an ordinary table without an id, w has no row number because it
    // is WITHOUT ROWID, v is a view, and r has a column of its own called rowid.
    form.FDConnection1.ExecSQL("CREATE TABLE n(name, city); CREATE TABLE w(k PRIMARY KEY, name) WITHOUT ROWID;"
                               "CREATE VIEW v AS SELECT name FROM t; CREATE TABLE r(rowid, name);");
    load();
    const struct {
        const char *table;
        QStringList entries;
        // In r the name rowid means the table's own column, so the row number has to be reached by
        // SQLite's other name, _rowid_.
        const char *rowNumber; // what "行号" keeps by; nullptr where it is not offered
    } cases[] = {
        {"t", {"id", "name", "city", "ts", "行号"}, "rowid"},
        {"n", {"id（无此列）", "name", "city", "行号"}, "rowid"},
        {"w", {"id（无此列）", "k", "name"}, nullptr},
        {"v", {"id（无此列）", "name"}, nullptr},
        {"r", {"id（无此列）", "rowid", "name", "行号"}, "_rowid_"},
    };
    const QComboBox &keepBy = *form.DedupSettings1->ComboBoxKeepBy;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        chooseTable(c.table);
        QStringList entries;
        for (int i = 0; i < keepBy.count(); ++i)
            entries << keepBy.itemText(i);
        EXPECT_EQ(entries, c.entries);
        // The id entry stays selected even when it is marked as missing; the page does not move to
        // another column by itself.
        EXPECT_EQ(keepBy.currentIndex(), 0);
        // The rule holds the plain column name, so the suffix on the marked entry is for display
        // and does not reach the command.
        EXPECT_EQ(form.DedupSettings1->rule("name").keepBy, "id") << "the default stays";
        EXPECT_EQ(summaryPanel(), "");
        if (c.rowNumber) {
            EXPECT_EQ(keepBy.itemData(keepBy.findText("行号")).toString().toStdString(), c.rowNumber);
        }
    }
}

// First shows that a missing id fails with an error and leaves the file unchanged, then that the
// row number does the job on the same table.
TEST_F(DedupSettingsTest, WithoutIdTheDefaultsFailAsTheyAlwaysDidAndTheRowNumberCanKeepInstead)
{
    form.FDConnection1.ExecSQL(
        "CREATE TABLE n(name, city); INSERT INTO n VALUES ('a', 'x'), ('a', 'y'), ('b', 'z'), ('a', 'w');");
    load();
    chooseTable("n");
    form.FDConnection1.Close();
    // Read after closing the connection, as is the later copy, so the two can be compared byte for
    // byte.
    const std::string before = test::fileBytes(path);
    form.Button6->click();
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(boxes, ElementsAre("no such column: n.id."));
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), before);

    boxes.clear();
    DedupSettings &page = *form.DedupSettings1;
    // Looked up by its visible label; the item's data carries the column name that the rule uses.
    page.ComboBoxKeepBy->setCurrentIndex(page.ComboBoxKeepBy->findText("行号"));
    page.RadioButtonSmallest->click();
    EXPECT_EQ(summaryPanel(), "保留最小行号");
    form.Button6->click();
    ASSERT_TRUE(waitForHandBack());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    form.FDConnection1.Close();
    // The three rows named a have the numbers 1, 2 and 4, and the smallest stays; b is alone with
    // number 3. That leaves "1ax" and "3bz".
    EXPECT_EQ(test::queryColumn(path, "SELECT rowid || name || city FROM n"), (std::vector<std::string>{"1ax", "3bz"}));
}

TEST_F(DedupSettingsTest, ADeDuplicationOfAViewIsRefusedBeforeItGoesThroughTheRows)
{
    form.FDConnection1.ExecSQL("CREATE VIEW v AS SELECT * FROM t");
    load();
    chooseTable("v");
    // The gate is called from the worker while this thread reads the list, so both sides take the
    // lock.
    std::mutex reported;
    std::vector<std::string> phases;
    // Any report at all means that work on the rows had begun, so an empty list shows the refusal
    // came first. The gate refers to local variables, so no command may still be running when the
    // test ends.
    form.progressRelay().setReportGate([&](const db::ProgressState &state) {
        const std::lock_guard lock(reported);
        phases.push_back(state.phase);
    });
    // With the confirmation a dry run would come first, and without it the delete itself; the view
    // must be refused on both paths.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "with the confirmation" : "without it");
        form.DedupSettings1->CheckBoxConfirm->setChecked(confirm);
        // Reaching the dialog is itself the failure here, since it would mean a plan had been
        // worked out for a view.
        form.confirmDedup = [](ConfirmDedupDialog &) {
            ADD_FAILURE() << "a plan was made";
            return false;
        };
        form.FDConnection1.Close();
        const std::string before = test::fileBytes(path);
        form.Button6->click();
        ASSERT_TRUE(waitForHandBack());
        EXPECT_THAT(boxes, ElementsAre("cannot modify v because it is a view."));
        boxes.clear();
        {
            const std::lock_guard lock(reported);
            EXPECT_TRUE(phases.empty()) << "the first phase: " << phases.front();
            phases.clear();
        }
        form.FDConnection1.Close();
        EXPECT_EQ(test::fileBytes(path), before);
    }
}

// Holds the dry run in its first phase to look at the progress, then lets it finish and turns the
// dialog down.
TEST_F(DedupSettingsTest, TheDryRunBeforeTheConfirmationShowsItsPhasesAndTheSummaryComesBack)
{
    form.DedupSettings1->CheckBoxConfirm->setChecked(true);
    ASSERT_EQ(summaryPanel(), "先确认");
    std::mutex reported;
    std::vector<std::string> phases; // each phase once, in the order they began
    test::Gate gate;
    form.progressRelay().setReportGate([&](const db::ProgressState &state) {
        {
            const std::lock_guard lock(reported);
            // Many reports can come from one phase; comparing with the last entry keeps one of
            // each run.
            if (phases.empty() || phases.back() != state.phase)
                phases.push_back(state.phase);
        }
        // Waits after the block above has given up the lock, so the mutex is free while the worker
        // stands at the gate.
        if (state.phase == "grouping")
            gate.wait();
    });
    QString atTheDialog;
    // Notes the panel at the moment the dialog opens, to show that the progress has already given
    // way to the summary. False stands for cancelling.
    form.confirmDedup = [&](ConfirmDedupDialog &) {
        atTheDialog = summaryPanel();
        return false;
    };
    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form.ButtonStop->isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return summaryPanel().startsWith("分组"); }, 10000));
    EXPECT_THAT(summaryPanel().toStdString(), MatchesRegex("分组 [0-9]+%"));
    // Must come before waiting for the hand-back, which cannot arrive while the worker is held.
    gate.open();
    ASSERT_TRUE(waitForHandBack());
    {
        const std::lock_guard lock(reported);
        // "deleting" appears although the dialog is turned down: the dry run passes through that
        // phase too.
        EXPECT_EQ(phases, (std::vector<std::string>{"grouping", "comparing", "listing", "deleting"}));
    }
    EXPECT_EQ(atTheDialog, "先确认");
    EXPECT_EQ(summaryPanel(), "先确认");
    EXPECT_EQ(form.statusLine(), "已取消，数据库未作改动");
    EXPECT_FALSE(form.ButtonStop->isVisible());
}

// Goes through three answers: refused, accepted, and accepted after the table has changed in
// between.
TEST_F(DedupSettingsTest, ConfirmationShowsThePlanAndDeletesExactlyItOrNothing)
{
    form.DedupSettings1->CheckBoxConfirm->setChecked(true);
    std::vector<std::string> shownDeleted;
    QString summary;
    bool answer = false;
    // Stays in place for the first two runs and reads `answer` by reference, so changing that
    // variable is enough to accept the second time. The third column lists the ids to go, joined
    // by a comma and a blank.
    form.confirmDedup = [&](ConfirmDedupDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "确认去重");
        summary = dialog.LabelSummary->text();
        shownDeleted.clear();
        for (int row = 0; row < dialog.TableGroups->rowCount(); ++row)
            for (const QString &id : dialog.TableGroups->item(row, 2)->text().split(", "))
                shownDeleted.push_back(id.toStdString());
        return answer;
    };

    form.FDConnection1.Close();
    const std::string before = test::fileBytes(path);
    form.Button6->click();
    ASSERT_TRUE(waitForHandBack());
    // Row 1 goes in favour of 4, and row 6 in favour of 7. That makes two rows in two groups, one
    // of them with a NULL key.
    EXPECT_EQ(summary, "将删除 2 行（2 组重复，其中 1 行的键为空值）");
    EXPECT_EQ(form.statusLine(), "已取消，数据库未作改动");
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), before) << "取消 changes nothing";

    answer = true;
    form.Button6->click();
    ASSERT_TRUE(waitForHandBack()); // the dry run's hand-back starts the delete
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("去重完成 耗时[0-9]+毫秒"));
    std::set<int> expected{1, 2, 3, 4, 5, 6, 7, 8};
    // Starts from all eight ids and takes away those the dialog showed, so a row deleted without
    // being shown fails as surely as one shown but kept.
    for (const std::string &id : shownDeleted)
        expected.erase(std::stoi(id));
    EXPECT_EQ(idsInFile(), expected) << "删除 removes exactly the rows shown";

    // A table changed between the plan and the answer: the delete refuses.
    load();
    // Row 9 gives "Cafe" a second row beside 8, so the new plan has something to delete.
    form.FDConnection1.ExecSQL("INSERT INTO t VALUES (9, 'Cafe', 'bj', 4)");
    form.confirmDedup = [this](ConfirmDedupDialog &) {
        // Runs after the plan was made and before it is carried out, which is the gap the refusal
        // has to cover.
        form.FDConnection1.ExecSQL("INSERT INTO t VALUES (10, 'Cafe', 'bj', 4)");
        return true;
    };
    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.empty(); }, 60000));
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(boxes, ElementsAre(HasSubstr("changed")));
    form.FDConnection1.Close();
    // Six rows were left, and 9 and 10 were added; eight means that the refused plan deleted none.
    EXPECT_EQ(test::queryColumn(path, "SELECT count(*) FROM t"), std::vector<std::string>{"8"});
}

TEST_F(DedupSettingsTest, TheBackupIsNamedForTheMomentNeverOverwritesAndFailingStopsTheDelete)
{
    form.DedupSettings1->CheckBoxBackup->setChecked(true);
    // A fixed clock makes the backup's name predictable and lets the second run meet the same name
    // again.
    form.clock = [] { return QDateTime(QDate(2026, 12, 16), QTime(19, 30, 5)); };
    const std::string backup = path + ".20261216-193005.bak";
    form.FDConnection1.Close();
    // Sets a definite mode on the database, so the check below can tell that the backup takes over
    // its permissions.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::replace);
    const std::vector<std::string> rowsBefore = test::queryColumn(path, "SELECT id || name FROM t");

    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000));
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(std::filesystem::exists(backup));
    EXPECT_EQ(test::queryColumn(backup, "SELECT id || name FROM t"), rowsBefore) << "the rows before the delete";
    EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "-- 去重前已备份数据库到: " + backup);
    // Shows that the delete did go ahead after the backup, so the backup holds rows that the
    // database no longer has.
    EXPECT_LT(idsInFile().size(), rowsBefore.size());

    // The same moment again: the backup would overwrite, so neither it nor the delete happens,
    // and no backup is reported.
    load();
    // Adds a duplicate of row 8, so there is a row to delete and the unchanged file means that the
    // delete was stopped.
    form.FDConnection1.ExecSQL("INSERT INTO t VALUES (20, 'Cafe', 'bj', 1)");
    form.FDConnection1.Close();
    // A known text in the memo, so that finding it untouched shows no backup was reported.
    form.Memo1->setPlainText("SELECT 1");
    const std::string before = test::fileBytes(path);
    const std::string backupBefore = test::fileBytes(backup);
    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000));
    EXPECT_THAT(boxes, ElementsAre(HasSubstr("already exists")));
    EXPECT_EQ(form.Memo1->toPlainText(), "SELECT 1");
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(path), before);
    EXPECT_EQ(test::fileBytes(backup), backupBefore);

    // A backup made before a delete that fails is reported all the same: it is there.
    const std::string later = path + ".20261216-193006.bak";
    // One second later gives a free name, so this time the backup succeeds and only the delete can
    // fail.
    form.clock = [] { return QDateTime(QDate(2026, 12, 16), QTime(19, 30, 6)); };
    load();
    // Aborts any delete on t. Rows 8 and 20 are still duplicates, so the de-duplication does try
    // to delete one.
    form.FDConnection1.ExecSQL("CREATE TRIGGER k BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'kept by k'); END");
    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000));
    // The box from the refused backup is still in the list, so the newest one is looked at.
    EXPECT_THAT(boxes.back(), HasSubstr("kept by k"));
    EXPECT_TRUE(std::filesystem::exists(later));
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "-- 去重前已备份数据库到: " + later);
}

TEST_F(DedupSettingsTest, PanelOneSaysHowManyRowsWentUntilTheNextCommandOrChangeOfTheSettings)
{
    // Returns the result of the wait so that each call can stand in an ASSERT and a timeout ends
    // the test.
    const auto deduplicate = [this] {
        form.Button6->click();
        return waitForHandBack();
    };
    // At the defaults: "Apple Pie" 1 and NULL 6 go.
    ASSERT_TRUE(deduplicate());
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "已删除 2 行");
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("去重完成 耗时[0-9]+毫秒")) << "the status line as ever";
    form.Button12->click();
    ASSERT_TRUE(waitForHandBack());
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "") << "the next command: the summary of the defaults";

    // Normalized: 4 and 3 go with the others of "apple pie"; a change of the settings brings the
    // summary back.
    form.DedupSettings1->RadioButtonNormalized->click();
    // Rows 2, 3, 4, 5, 7 and 8 are left. Normalized groups 2, 3 and 4, the largest id stays, and
    // so 2 and 3 go.
    ASSERT_TRUE(deduplicate());
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "已删除 2 行");
    form.DedupSettings1->CheckBoxNulls->setChecked(true);
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "规范化 · 空值不去重");

    // Confirmed first, then deleted; nothing left to delete is no action: the panel names the
    // one that "撤销" would take back, the one before.
    form.DedupSettings1->CheckBoxConfirm->setChecked(true);
    // Accepts whatever plan is shown. With 4, 5, 7 and 8 left no two rows share a key, so there is
    // nothing to delete.
    form.confirmDedup = [](ConfirmDedupDialog &) { return true; };
    ASSERT_TRUE(deduplicate());
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "已删除 2 行");
    EXPECT_EQ(form.ButtonUndo->toolTip(), "撤销：已删除 2 行");
    form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText("city"));
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "规范化 · 空值不去重 · 先确认") << "another field";
    EXPECT_TRUE(boxes.empty());
}


TEST_F(DedupSettingsTest, StopDuringADeDuplicationOfManyRowsChangesNothing)
{
    const std::string big = dir.file("big.db");
    // The remainder gives 100000 names with three rows each, so a completed run would delete
    // 200000 rows and an unchanged file is a real result.
    test::createDatabase(big, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, ts INTEGER);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
                              "INSERT INTO t SELECT i, 'v' || (i % 100000), 'c', i FROM n;");
    path = big;
    load();
    form.FDConnection1.Close();
    const std::string before = test::fileBytes(big);

    // The worker waits at its first report of the delete until "停止" has been pressed.
    test::Gate gate;
    form.progressRelay().setReportGate([&gate](const db::ProgressState &state) {
        if (state.phase == "deleting")
            gate.wait();
    });
    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 60000));
    // Past the moment, the progress and "停止" show while the delete runs; the panel shows the
    // delete's phase at its next repaint.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form.ButtonStop->isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return form.StatusBar1->panel(1)->text().startsWith("删除"); }, 10000));
    EXPECT_THAT(form.StatusBar1->panel(1)->text().toStdString(), MatchesRegex("删除 [0-9]+%"));
    // Pressed while the worker is held at the gate, so the request is in place before the delete
    // can go on; opening the gate first would let the delete race the click.
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000));

    EXPECT_EQ(form.statusLine(), "已停止，数据库未作改动");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(form.ButtonStop->isVisible());

    // The connection works again for the next command, as the window left it.
    form.progressRelay().setReportGate({});
    // The gate is removed beforehand, so this command runs freely. Its count of 300000 shows that
    // the stop did not carry over to the next command.
    form.Button9->click();
    ASSERT_TRUE(waitForHandBack());
    EXPECT_THAT(form.statusLine().toStdString(), MatchesRegex("总数据:300000 耗时[0-9]+毫秒"));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(big), before);
}

// "停止" reaches the backup that a de-duplication makes first: the partial copy goes, nothing is
// deleted. Meanwhile a click on another command is refused with a text that the progress does not
// write over at once.
TEST_F(DedupSettingsTest, StopDuringTheBackupRemovesItAndARefusalStaysReadable)
{
    const std::string big = dir.file("big.db");
    // Two rows share each name, and city is padded to 100 digits, which makes the file large
    // enough for the copy to take many steps.
    test::createDatabase(big, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, ts INTEGER);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                              "INSERT INTO t SELECT i, 'v' || (i % 100000), printf('%0100d', i), i FROM n;");
    path = big;
    load();
    form.DedupSettings1->CheckBoxBackup->setChecked(true);
    form.clock = [] { return QDateTime(QDate(2026, 12, 16), QTime(19, 30, 5)); };
    form.FDConnection1.Close();
    const std::string before = test::fileBytes(big);
    const std::string backup = big + ".20261216-193005.bak";

    test::Gate gate;
    form.progressRelay().setReportGate([&gate](const db::ProgressState &state) {
        // Waits for a report with some progress, so part of the copy already exists when the stop
        // arrives.
        if (state.phase == "backing up" && state.done > 0)
            gate.wait();
    });
    form.Button6->click();
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.reached(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form.StatusBar1->panel(1)->text().startsWith("备份"); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(backup)) << "the copy is under way";

    // Clicked while the backup is held, so the window is certainly busy and has to refuse.
    form.Button9->click();
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "正在执行，请稍后");
    QTest::qWait(4 * 100); // several ticks of the progress
    EXPECT_EQ(form.StatusBar1->panel(1)->text(), "正在执行，请稍后");

    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form.commandRunner().busy(); }, 60000));
    // The gate object is local to this test, so the relay must let go of it before the test ends.
    form.progressRelay().setReportGate({});
    EXPECT_EQ(form.statusLine(), "已停止，数据库未作改动");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_FALSE(std::filesystem::exists(backup));
    // The memo announces a backup only when one is there, and this one was removed.
    EXPECT_NE(form.Memo1->toPlainText().toStdString(), "-- 去重前已备份数据库到: " + backup);
    form.FDConnection1.Close();
    EXPECT_EQ(test::fileBytes(big), before);
}

} // namespace
} // namespace rowsifter::ui
