#pragma once

#include "CommandRunner.h"
#include "ConfirmDedupDialog.h"
#include "DBGrid.h"
#include "DedupSettings.h"
#include "DBNavigator.h"
#include "Desktop.h"
#include "DropDownList.h"
#include "OpenDialog.h"
#include "PageControl.h"
#include "ProgressRelay.h"
#include "StatusBar.h"
#include "TDataSource.h"

#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "db/history/HistoryFile.h"
#include "dedup/DuplicateRule.h"
#include "dedup/FindDuplicates.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace rowsifter::ui {

// The main window. Owns, for its whole life, the connection, the shared query and the data
// source that shows the query in the grid and the navigator bar; destroying the window closes
// the connection. Fixed client area of 586 x 508, no maximise, no resizing.
//
// Every handler runs on the UI thread. Every command that reads or writes rows (the preview,
// the count, free SQL, the finder, the de-duplication, the undo, the navigator's Refresh) runs
// on a worker (CommandRunner), which alone uses the connection and the query meanwhile: the grid
// and the navigator are detached, and a click on another command, on "数据库", or a change of
// table is refused with a beep and "正在执行，请稍后" in panel 1 until the hand-back.
// Closing the window meanwhile interrupts the worker and waits for it: its command rolls back,
// or, when its commit had already begun, ends whole; of free SQL, which runs in the engine's
// automatic-commit mode, the statements that had ended stay and the one running rolls back.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    static constexpr QSize kClientSize{586, 508};

    // The status texts that the window writes itself.
    static constexpr const char *kWaitText = "请稍后...";
    static constexpr const char *kBusyText = "正在执行，请稍后";
    static constexpr const char *kStoppedText = "已停止，数据库未作改动";
    static constexpr const char *kCancelledText = "已取消，数据库未作改动";
    // Free SQL stopped after statements that changed the database: "%1" of them ran and were
    // saved; the next one ("%2") was rolled back; or all "%1" had ended before the stop.
    static constexpr const char *kStoppedAfterStatementsText = "已停止：前 %1 条语句已执行并保存，第 %2 条已回滚";
    static constexpr const char *kStoppedAfterAllText = "已停止：%1 条语句均已执行并保存";
    // What the last recorded action did, in panel 1 beside "撤销", and what taking it back did,
    // in the status line.
    static constexpr const char *kDeletedRowsText = "已删除 %1 行";
    static constexpr const char *kEditedRowText = "已修改 1 行";
    static constexpr const char *kInsertedRowText = "已新增 1 行";
    static constexpr const char *kRestoredRowsText = "已撤销，恢复 %1 行";
    static constexpr const char *kUndoneEditText = "已撤销修改";
    static constexpr const char *kUndoneInsertText = "已撤销新增";
    // An action that could not be recorded exactly ("%1" what it did, "%2" why), which "撤销"
    // cannot take back; and the tooltip of "撤销", which names what it would take back.
    static constexpr const char *kCannotUndoText = "%1，无法撤销：%2";
    static constexpr const char *kUndoToolTip = "撤销：%1";
    // Panel 1, after a change in the grid whose triggers changed rows that the grid shows as
    // they were read ("%1": how many).
    static constexpr const char *kTriggerNoticeText = "触发器另改动了 %1 行，按“刷新”重新读取";
    // How long a command on the worker runs before its progress and "停止" are shown.
    static constexpr int kProgressDelayMs = 500;
    // How long "正在执行，请稍后" stays in panel 1 before the progress may write over it.
    static constexpr int kBusyTextShownMs = 2000;

    // Set by FormCreate and kept until the program ends.
    QString ProgramId() const { return m_programId; }
    QString ProductName() const { return m_productName; }

    // The status line: the text of panel 0 of the status bar.
    void setStatusLine(const QString &text) { StatusBar1->panel(0)->setText(text); }
    QString statusLine() const { return StatusBar1->panel(0)->text(); }

    // Components, destroyed in reverse order of declaration (the query before the connection
    // it uses), after the destructor has deleted the controls that show them.
    db::TFDConnection FDConnection1;
    db::TFDQuery FDQuery1{FDConnection1};
    TDataSource DataSource1{FDQuery1};
    OpenDialog OpenDialog1{this};
    // The web links and the beep; tests replace them.
    Desktop desktop = Desktop::system();
    // The clock that names a backup; tests set it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Shows the dialog "确认去重" and answers whether the user chose "删除"; tests replace it.
    std::function<bool(ConfirmDedupDialog &)> confirmDedup = [](ConfirmDedupDialog &dialog) {
        return dialog.exec() == QDialog::Accepted;
    };

    // Controls, named as in the window's design.
    StatusBar *StatusBar1;
    QPushButton *Button1;
    QLineEdit *Edit_SoftVer;
    QPushButton *Button2;
    PageControl *PageControl1;
    QWidget *TabSheet1;
    QGroupBox *GroupBox4;
    QLineEdit *Editdb;
    QPushButton *Button10;
    QLabel *Label4;
    DropDownList *ComboBoxDBnamelist;
    QPushButton *Button12;
    QLabel *Label2;
    DropDownList *ComboBoxZDlist;
    QPushButton *Button9;
    QPushButton *Button4;
    QPushButton *Button6;
    QGroupBox *GroupBox3;
    QPlainTextEdit *Memo1;
    QPushButton *Button5;
    QGroupBox *GroupBox2;
    DBGrid *DBGrid1;
    DBNavigator *DBNavigator1;
    QWidget *TabSheet4;
    DedupSettings *DedupSettings1;
    QWidget *TabSheet3;
    QPlainTextEdit *MemoDBinfo;
    QWidget *TabSheet2;
    QLabel *Label1;
    QPushButton *Button11;
    QPushButton *ButtonStop;
    QPushButton *ButtonUndo;

    // The runner of the background commands; tests hold its worker with a gate.
    CommandRunner &commandRunner() { return m_runner; }
    // The progress of the command on the worker; tests hold the worker at a report.
    ProgressRelay &progressRelay() { return m_progress; }

    // The handlers, named after their control and event. Each may throw; the window's wiring
    // hands a failure to the default error box.
    void FormCreate();
    void Button1Click();
    void Button10Click();
    void ButtonGetbiaoClick();
    void Button3Click();
    void ComboBoxDBnamelistChange();
    void Button12Click();
    void Button9Click();
    void Button5Click();
    void Button4Click();
    void Button6Click();
    void Button2Click();
    void Button11Click();
    void ButtonStopClick();
    // Takes back the last action of the history (a de-duplication, or a change made in the grid)
    // on the worker; also Ctrl+Z, unless a text box or a cell editor has the focus.
    void ButtonUndoClick();
    // The navigator's Refresh, on the worker: a pending change of the current row is written here
    // first; then the rows are read again and the current row found again by its key, else by
    // its position. The status line stays as it was, but after a stop.
    void NavigatorRefreshClick();

    // The name of the backup that "一键去重" makes first when asked to, for the database
    // loaded and the moment given: beside it, "<file name>.<yyyyMMdd-HHmmss>.bak"; empty when
    // no database is loaded.
    std::string backupPathFor(const QDateTime &moment) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's design; in Unit1Design.cpp.
    void buildControls();
    void nameForScreenReaders();
    void setKeyboardOrder();
    // Wires each control to its handler.
    void connectHandlers();

    // The bare names of the current table and field, and the path in Editdb, as typed.
    std::string currentTable() const;
    std::string fieldName() const;
    std::string databasePath() const;
    // The connection string of the database that the loading chain last pointed the connection
    // at: that file only, never created.
    std::string loadedConnectionString() const;

    // True, with the beep and the busy text, when a worker holds the connection.
    bool refuseWhileBusy();
    // The de-duplication by `rule`, on the worker: the backup first when `backup` names one,
    // then the delete, of exactly the plan with `digest` when one was confirmed.
    void startDeletion(const std::string &table, const dedup::DuplicateRule &rule, const std::string &backup,
                       std::optional<dedup::DeletionDigest> digest);
    // Panel 1: the progress of a command on the worker once it has run for a moment, else
    // what the last action did, else what the settings change from their defaults.
    void showProgress();
    void showSettingsSummary();
    // What the last action did ("已删除 3 行"), in panel 1 until the next command or a change of
    // the settings or the field brings the settings summary back.
    void showLastAction(const QString &text);
    void forgetLastAction();
    // Panel 1 tells of rows that the triggers of a change in the grid changed besides, until
    // the grid's rows are read again.
    void followGridWrites(db::DataSetEvent event);
    // The status line and panel 1 after an action was taken back; the grid's rows are then read
    // again on the worker.
    void showUndone(const UndoneAction &undone);
    // "撤销" is there while the history holds an action and no command runs.
    void showUndo();
    // After a command or a change in the grid: the action it recorded, if any, in panel 1.
    void noteRecordedAction();
    // Panel 1 names what "撤销" would take back, if anything.
    void showUndoableAction();
    std::optional<db::ActionSummary> lastRecorded() const;
    // The loaded database's history starts anew: for another database, the old one is gone.
    void startHistory();
    // The progress is over: its timers stop, "停止" goes, panel 1 shows the summary again.
    void endProgress();
    // Names, in Memo1, the backup that the de-duplication wrote, if it wrote one.
    void noteBackup(const CommandOutcome &outcome);
    // Writes a change of the grid's current row that was not posted yet, before a command
    // replaces or closes the result set; drops a row that was not changed. False, with the
    // error box saying why and the change still pending, when it cannot be written: the command
    // must not run then.
    bool postPendingChange();
    // How a command on the worker ends, given by its start: `stopped` when "停止" stopped it
    // (the connection is closed by then).
    using Completion = std::function<void(const CommandOutcome &outcome, bool stopped)>;
    // What a command does to the grid's rows: a command of the window (the grid shows nothing
    // meanwhile), one that reads the rows again (what the last action did stays news), or one
    // that reads rows further while the grid shows those it has (nor does the 撤销 button go
    // before the progress shows, and a stop leaves the rows and the connection open).
    enum class CommandKind { Command, ReadAgain, ReadFurther };
    // Runs `command` on the worker and `completion` at its hand-back.
    void startInBackground(std::function<CommandOutcome()> command, Completion completion,
                           CommandKind kind = CommandKind::Command);
    CommandKind m_commandKind = CommandKind::Command;
    // Reads, on the worker, rows of a result whose rows come slowly, as the grid's controls ask
    // (TDataSource::SetRowReader); then moves as Next or Last asked.
    void readRowsElsewhere(const RowsWanted &wanted);
    // Next or Last clicked while further rows were being read: done once they have come.
    std::optional<RowsWanted> m_wantedAfterReading;
    void showOutcome(const CommandOutcome &outcome);
    // The common endings: the rows and the status text of a command that opened rows, and a
    // failure that empties the grid and the status line.
    void showRows(const CommandOutcome &outcome);
    void endFailedCommand(const CommandOutcome &outcome);
    // The status line of a command that "停止" stopped: what stands in the file.
    static QString stoppedText(const CommandOutcome &outcome);
    void openLink(const char *address);
    void appendInfoLines(const std::vector<std::string> &lines);

    // The path that "数据库" last loaded; what the path box says meanwhile changes nothing.
    std::string m_loadedPath;
    // The record of the de-duplications and the grid's changes made to the loaded database, in a
    // temporary file of its own, and the last action of it that panel 1 told of.
    std::unique_ptr<db::HistoryFile> m_history;
    std::int64_t m_lastRecorded = 0;
    QString m_programId;
    QString m_productName;
    // The current table when the running worker started; a refused change of table returns to it.
    int m_tableIndexAtStart = -1;
    // The table whose fields the field list holds; a change of table that cannot go ahead
    // returns to it.
    int m_fieldsTableIndex = -1;
    // The progress of the command on the worker, and when to show it.
    ProgressRelay m_progress;
    QTimer m_progressDelay;
    QTimer m_progressTick;
    QElapsedTimer m_busyTextShown; // since "正在执行，请稍后" was written
    bool m_stopRequested = false;
    // What the last action did, for panel 1; empty once it is old news.
    QString m_lastAction;
    bool m_triggerNotice = false; // m_lastAction is the notice of kTriggerNoticeText
    Completion m_completion;
    // The finder's list that the grid shows, with what it was found by: read again (by Refresh,
    // after an undo) it is found anew. Its statement tells whether the grid still shows it.
    struct ShownFinder {
        std::string table;
        dedup::DuplicateRule rule;
        dedup::FinderOrder order;
        std::string statement;
    };
    std::optional<ShownFinder> m_shownFinder;
    // Reads the grid's rows again on the worker, after an undo or for the navigator's Refresh.
    void startRefresh(bool afterUndo);
    // The finder run again on `query`, the current row kept where it stood as far as it can.
    static void findAgain(db::TFDConnection &connection, db::TFDQuery &query, const ShownFinder &finder);
    // The groups that the dialog "确认去重" lists at most.
    static constexpr std::size_t kConfirmedGroupsListed = 1000;
    // Declared after the data source, so it is destroyed (and its worker ended) before it.
    CommandRunner m_runner{DataSource1, FDConnection1};
};

} // namespace rowsifter::ui
