// The window's handlers and the wiring that calls them; the design is in Unit1Design.cpp.
#include "Unit1.h"

#include "FailureHandler.h"
#include "MakerSettings.h"

#include "db/engine/Backup.h"
#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseFile.h"
#include "db/catalogue/DatabaseInfoText.h"
#include "db/catalogue/TableLookup.h"
#include "dedup/CountRecords.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/DeletionPlan.h"
#include "dedup/FindDuplicates.h"
#include "dedup/FreeSQL.h"
#include "dedup/PreviewTable.h"
#include "db/history/Undo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QShortcut>

#include <utility>

namespace rowsifter::ui {

void TForm1::connectHandlers()
{
    const auto onClick = [this](QPushButton *button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this, guarded([this, handler] {
                    // Text typed into a cell of the grid reaches the row before any command runs.
                    DataSource1.UpdateRecord();
                    (this->*handler)();
                }));
    };
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button4, &TForm1::Button4Click);
    onClick(Button5, &TForm1::Button5Click);
    onClick(Button6, &TForm1::Button6Click);
    onClick(Button9, &TForm1::Button9Click);
    onClick(Button10, &TForm1::Button10Click);
    onClick(Button11, &TForm1::Button11Click);
    onClick(Button12, &TForm1::Button12Click);
    connect(ComboBoxDBnamelist, &DropDownList::userChanged, this, guarded([this] { ComboBoxDBnamelistChange(); }));
    connect(ButtonStop, &QPushButton::clicked, this, guarded([this] { ButtonStopClick(); }));
    onClick(ButtonUndo, &TForm1::ButtonUndoClick);
    // A text box and the grid's cell editor take Ctrl+Z for themselves first, for their own text.
    auto *undoKey = new QShortcut(QKeySequence::Undo, this);
    undoKey->setContext(Qt::WindowShortcut);
    connect(undoKey, &QShortcut::activated, this, guarded([this] {
                DataSource1.UpdateRecord();
                ButtonUndoClick();
            }));
    connect(&m_runner, &CommandRunner::finished, this, &TForm1::showOutcome);
    // The navigator has written the editor's text into the row; the rest is the window's.
    DBNavigator1->setRefreshHandler([this] { NavigatorRefreshClick(); });
    DataSource1.SetRowReader(
        [this](const RowsWanted &wanted) {
            // Also from inside a view's asking for rows: the box comes once that is done.
            try {
                readRowsElsewhere(wanted);
            } catch (...) {
                handleFailureLater(std::current_exception());
            }
        },
        [this] { refuseWhileBusy(); });

    // Another key or rule makes the last action's outcome old news.
    const auto settingsChanged = [this] {
        m_lastAction.clear();
        showSettingsSummary();
    };
    connect(&DataSource1, &TDataSource::changed, this, &TForm1::followGridWrites);
    connect(DedupSettings1, &DedupSettings::changed, this, settingsChanged);
    connect(ComboBoxZDlist, &QComboBox::currentIndexChanged, this, settingsChanged);
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(kProgressDelayMs);
    m_progressTick.setInterval(100);
    connect(&m_progressDelay, &QTimer::timeout, this, [this] {
        showProgress();
        m_progressTick.start();
    });
    connect(&m_progressTick, &QTimer::timeout, this, &TForm1::showProgress);
}

void TForm1::FormCreate()
{
    m_programId = QStringLiteral("Ferrow");
    m_productName = QStringLiteral("Rowsifter");
    setWindowTitle(m_productName + Edit_SoftVer->text());
    PageControl1->setPageCaption(0, m_productName);
}

void TForm1::Button1Click()
{
    close();
}

std::string TForm1::currentTable() const
{
    return ComboBoxDBnamelist->currentIndex() < 0 ? std::string()
                                                  : ComboBoxDBnamelist->currentData().toString().toStdString();
}

std::string TForm1::fieldName() const
{
    return ComboBoxZDlist->currentIndex() < 0 ? std::string() : ComboBoxZDlist->currentText().toStdString();
}

std::string TForm1::databasePath() const
{
    return Editdb->text().toStdString();
}

std::string TForm1::loadedConnectionString() const
{
    // A file deleted after loading must not come back empty when the connection reopens.
    return "OpenMode=ReadWrite; " + db::connectionStringFor(m_loadedPath);
}

bool TForm1::postPendingChange()
{
    DataSource1.UpdateRecord();
    if (!FDQuery1.Active() || FDQuery1.State() == db::DataSetState::Browse)
        return true;
    try {
        FDQuery1.CheckBrowseMode();
    } catch (...) {
        DataSource1.reportFailure(std::current_exception());
        return false;
    }
    return true;
}

bool TForm1::refuseWhileBusy()
{
    if (!m_runner.busy())
        return false;
    desktop.beep();
    StatusBar1->panel(1)->setText(QString::fromUtf8(kBusyText));
    // The progress does not write over it until it has been read, or the command has ended.
    m_busyTextShown.start();
    return true;
}

void TForm1::Button10Click()
{
    if (refuseWhileBusy())
        return;
    OpenDialog1.Filter = QStringLiteral("db(*.db)|*.db");
    if (OpenDialog1.Execute())
        Editdb->setText(OpenDialog1.FileName);
    // The path box is tested, not the dialog: a typed path loads with a cancelled dialog.
    if (!db::isExistingFile(databasePath()) || !postPendingChange())
        return;
    // The loaded database, its lists, its grid and its history change only once another file has
    // really opened: one that is no database, or cannot be read, leaves them all as they were.
    // The file loaded or open already needs no such look (and the window's connection may hold it
    // locked).
    const std::optional<db::FileIdentity> chosen = db::identityOfFile(databasePath());
    const bool openFile = chosen && (chosen == db::identityOfFile(m_loadedPath) ||
                                     chosen == db::identityOfFile(FDConnection1.FileName()));
    if (!openFile) {
        db::TFDConnection probe;
        probe.Open("OpenMode=ReadOnly; LockingMode=Normal; JournalMode=Unchanged; CheckpointOnClose=False; " +
                   db::connectionStringFor(databasePath()));
        probe.ExecSQLScalar("SELECT count(*) FROM sqlite_schema");
    }
    forgetLastAction();
    FDConnection1.Close();
    FDConnection1.SetConnectionString("");
    // The history belongs to the database it recorded: another one starts its own.
    if (!m_history || databasePath() != m_loadedPath)
        startHistory();
    m_loadedPath = databasePath();
    FDConnection1.SetConnectionString(loadedConnectionString());
    FDQuery1.SetConnection(FDConnection1);
    ButtonGetbiaoClick();
}

void TForm1::startHistory()
{
    FDConnection1.SetHistory(nullptr);
    m_history.reset();
    m_lastRecorded = 0;
    m_history = std::make_unique<db::HistoryFile>(db::HistoryFile::Opening::Temporary);
    // The window does an action it cannot record exactly all the same, and says so.
    m_history->setKeepInexactActions(true);
    FDConnection1.SetHistory(m_history.get());
    showUndo();
}

void TForm1::appendInfoLines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        MemoDBinfo->appendPlainText(QString::fromStdString(line));
}

void TForm1::ButtonGetbiaoClick()
{
    FDConnection1.Open(loadedConnectionString());
    MemoDBinfo->clear();
    ComboBoxDBnamelist->clear();

    std::vector<std::string> report;
    FDConnection1.GetInfoReport(report, db::allInfoReportItems());
    MemoDBinfo->clear();
    appendInfoLines({std::string(db::kConnectionInfoHeader)});
    appendInfoLines(report);

    const std::vector<db::CatalogName> tables = db::tableList(FDConnection1);
    appendInfoLines({"", std::string(db::kTableListHeader)});
    for (const db::CatalogName &table : tables) {
        MemoDBinfo->appendPlainText(QString::fromStdString(table.displayName));
        ComboBoxDBnamelist->addItem(QString::fromStdString(table.displayName), QString::fromStdString(table.bareName));
    }
    // Made current by the program, not the user: the change handler does not run.
    ComboBoxDBnamelist->setCurrentIndex(tables.empty() ? -1 : 0);

    const std::vector<db::CatalogName> views = db::viewList(FDConnection1);
    appendInfoLines({"", std::string(db::kViewListHeader)});
    for (const db::CatalogName &view : views)
        MemoDBinfo->appendPlainText(QString::fromStdString(view.displayName));

    Button3Click();
}

void TForm1::Button3Click()
{
    const std::string table = currentTable();
    if (table.empty())
        return;
    // The database loaded, not the path box: the table list came from it.
    FDConnection1.Open(loadedConnectionString());
    ComboBoxZDlist->clear();
    std::vector<std::string> fields;
    FDConnection1.GetFieldNames("", "", table, "", fields);
    for (const std::string &field : fields)
        ComboBoxZDlist->addItem(QString::fromStdString(field));
    // The user chooses the field.
    ComboBoxZDlist->setCurrentIndex(-1);
    const std::optional<db::TableFacts> facts = db::lookUpTable(FDConnection1, table);
    DedupSettings1->setFields(fields, facts ? facts->rowNumberName() : std::string());
    m_fieldsTableIndex = ComboBoxDBnamelist->currentIndex();
}

void TForm1::ComboBoxDBnamelistChange()
{
    if (refuseWhileBusy()) {
        ComboBoxDBnamelist->setCurrentIndex(m_tableIndexAtStart);
        return;
    }
    // Reading another table reopens the connection, which closes the grid's result.
    if (!postPendingChange()) {
        ComboBoxDBnamelist->setCurrentIndex(m_fieldsTableIndex);
        return;
    }
    Button3Click();
}

void TForm1::Button12Click()
{
    if (refuseWhileBusy() || !postPendingChange())
        return;
    const std::string table = currentTable();
    if (table.empty())
        return;
    forgetLastAction();
    // The text that the preview runs, as the catalogue stands now: nothing changes it in between.
    const std::string statement = dedup::previewStatement(FDConnection1, table);
    // The query takes the new text at once, so the grid empties before the rows are read.
    FDQuery1.SQL().SetOneLine(statement);
    Memo1->setPlainText(QString::fromStdString(statement));
    startInBackground(
        [&connection = FDConnection1, table] {
            dedup::PreviewRows preview = dedup::PreviewTableRows(connection, table);
            CommandOutcome made;
            made.result = *preview.result;
            made.rows = std::make_shared<db::OpenResult>(std::move(preview.rows));
            return made;
        },
        [this](const CommandOutcome &outcome, bool stopped) {
            if (stopped) {
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            if (outcome.failure) {
                endFailedCommand(outcome);
                return;
            }
            showRows(outcome);
        });
}

void TForm1::Button9Click()
{
    if (refuseWhileBusy())
        return;
    const std::string field = fieldName();
    if (field.empty())
        return;
    forgetLastAction();
    setStatusLine(QString::fromUtf8(kWaitText));
    startInBackground(
        [&connection = FDConnection1, table = currentTable(), field] {
            CommandOutcome made;
            made.result = *dedup::CountRecords(connection, table, field);
            return made;
        },
        [this](const CommandOutcome &outcome, bool stopped) {
            if (stopped) {
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            // A count leaves the grid's rows alone, and keeps its wait text after a failure.
            if (outcome.failure) {
                handleFailure(outcome.failure);
                return;
            }
            setStatusLine(QString::fromStdString(dedup::statusText(*outcome.result)));
        });
}

void TForm1::Button5Click()
{
    if (refuseWhileBusy() || !postPendingChange())
        return;
    const std::string text = Memo1->toPlainText().toStdString();
    // A text that would begin or end a transaction is refused with the window as it was.
    dedup::refuseTransactionControl(text);
    forgetLastAction();
    // As before any run of a text: the query holds it, closed, and the grid is empty.
    FDQuery1.SQL().Text(text);
    startInBackground(
        [&connection = FDConnection1, text] {
            dedup::FreeSqlRun run = dedup::RunFreeSQLRows(connection, text);
            CommandOutcome made;
            made.result = run.result;
            if (run.rows.result)
                made.rows = std::make_shared<db::OpenResult>(std::move(run.rows));
            made.statementsDone = StatementsDone{run.statements, run.completed, run.changed};
            made.failure = run.failure;
            return made;
        },
        [this](const CommandOutcome &outcome, bool stopped) {
            if (stopped) {
                setStatusLine(stoppedText(outcome));
                return;
            }
            // Free SQL writes no text of its own before it ends, nor after a failure.
            if (outcome.failure) {
                FDQuery1.Close();
                handleFailure(outcome.failure);
                return;
            }
            showRows(outcome);
        });
}

void TForm1::Button4Click()
{
    if (refuseWhileBusy() || !postPendingChange())
        return;
    const std::string table = currentTable();
    const std::string field = fieldName();
    setStatusLine(QString::fromUtf8(kWaitText));
    if (table.empty())
        return;
    // Under any setting but the defaults, the rows of a group stand together, by the keep
    // column where the table has it (the default id may be missing: the finder never needed it).
    dedup::DuplicateRule rule = DedupSettings1->rule(field);
    if (!DedupSettings1->hasKeepColumn(rule.keepBy))
        rule.keepBy = field;
    const dedup::FinderOrder order =
        DedupSettings1->atDefaults(field) ? dedup::FinderOrder::Engine : dedup::FinderOrder::ByGroup;
    startInBackground(
        [&connection = FDConnection1, table, rule, order] {
            dedup::FoundRows found = dedup::FindDuplicateRows(connection, table, rule, order);
            CommandOutcome made;
            made.result = found.result;
            made.rows = std::make_shared<db::OpenResult>(std::move(found.rows));
            return made;
        },
        [this, finder = ShownFinder{table, rule, order, {}}](const CommandOutcome &outcome, bool stopped) mutable {
            if (stopped) {
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            if (outcome.failure) {
                endFailedCommand(outcome);
                return;
            }
            showRows(outcome);
            // Read again, after an undo or by Refresh, the list is made anew.
            finder.statement = FDQuery1.SQL().Text();
            m_shownFinder = std::move(finder);
        });
}

void TForm1::Button6Click()
{
    if (refuseWhileBusy() || !postPendingChange())
        return;
    const std::string table = currentTable();
    const dedup::DuplicateRule rule = DedupSettings1->rule(fieldName());
    setStatusLine(QString::fromUtf8(kWaitText));
    const bool backupFirst = DedupSettings1->backupFirst();
    if (!DedupSettings1->confirmFirst()) {
        startDeletion(table, rule, backupFirst ? backupPathFor(clock()) : "", std::nullopt);
        return;
    }
    // First the dry run, for the user to see what would go; the delete follows at the hand-back.
    startInBackground(
        [&connection = FDConnection1, table, rule] {
            auto plan = std::make_shared<dedup::DeletionPlan>(
                dedup::PlanDeleteDuplicates(connection, table, rule, kConfirmedGroupsListed));
            CommandOutcome made;
            made.result = {dedup::Command::DeleteDuplicates, plan->rows, 0};
            made.plan = std::move(plan);
            return made;
        },
        [this, table, rule, backupFirst](const CommandOutcome &outcome, bool stopped) {
            if (stopped) {
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            if (outcome.failure) {
                endFailedCommand(outcome);
                return;
            }
            ConfirmDedupDialog dialog(*outcome.plan, this);
            if (!confirmDedup(dialog)) {
                setStatusLine(QString::fromUtf8(kCancelledText));
                return;
            }
            startDeletion(table, rule, backupFirst ? backupPathFor(clock()) : std::string(), outcome.plan->digest);
        });
}

void TForm1::startDeletion(const std::string &table, const dedup::DuplicateRule &rule, const std::string &backup,
                           std::optional<dedup::DeletionDigest> digest)
{
    startInBackground(
        [&connection = FDConnection1, table, rule, backup, digest] {
            CommandOutcome made;
            made.result = {dedup::Command::DeleteDuplicates, 0, 0};
            if (!backup.empty()) {
                connection.Open();
                db::BackupDatabase(connection, backup);
                made.backup = backup;
            }
            try {
                dedup::Deduplicated done = dedup::DeleteDuplicates(connection, table, rule, digest);
                made.result = done.result;
                made.statement = std::move(done.statement);
                made.deleted = done.counts;
            } catch (...) {
                made.failure = std::current_exception();
            }
            return made;
        },
        [this](const CommandOutcome &outcome, bool stopped) {
            noteBackup(outcome);
            // A de-duplication whose commit was done before the stop keeps its outcome.
            if (stopped && !outcome.statement) {
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            if (outcome.failure) {
                endFailedCommand(outcome);
                return;
            }
            // The statement that deleted the duplicates becomes the shared query's, closed, as
            // after any change of the text.
            FDQuery1.SQL().SetOneLine(*outcome.statement);
            setStatusLine(QString::fromStdString(dedup::statusText(*outcome.result)));
            noteRecordedAction();
            // A de-duplication that deleted nothing is no action: panel 1 tells what "撤销" would
            // take back instead.
            if (m_lastAction.isEmpty())
                showUndoableAction();
        });
}

std::string TForm1::backupPathFor(const QDateTime &moment) const
{
    // Before a database is loaded there is no file to keep.
    if (m_loadedPath.empty())
        return {};
    return m_loadedPath + "." + moment.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + ".bak";
}

void TForm1::startInBackground(std::function<CommandOutcome()> command, Completion completion, CommandKind kind)
{
    // Reading rows changes nothing: what the last action did stays news.
    if (kind == CommandKind::Command)
        forgetLastAction();
    m_tableIndexAtStart = ComboBoxDBnamelist->currentIndex();
    // The worker commits or rolls back on the connection; the grid's rows must not depend on
    // an engine statement meanwhile. They are read again on demand. Rows read further are read
    // through the statement that the worker borrows.
    if (kind != CommandKind::ReadFurther) {
        FDQuery1.ReleaseStatement();
        ButtonUndo->setVisible(false);
    }
    // Set before the worker starts and taken away after it has ended: the worker reports
    // through it, the window only reads the latest report.
    m_progress.reset();
    m_stopRequested = false;
    FDConnection1.SetProgressObserver(&m_progress);
    m_progressDelay.start();
    m_completion = std::move(completion);
    m_commandKind = kind;
    m_runner.start(std::move(command),
                   kind == CommandKind::ReadFurther ? GridWhileRunning::Shown : GridWhileRunning::Detached);
}

void TForm1::readRowsElsewhere(const RowsWanted &wanted)
{
    const bool byClick = wanted.kind == RowsWanted::Kind::Next || wanted.kind == RowsWanted::Kind::Last;
    // A click is refused as any other while a command runs, but for one during the reading of
    // further rows (the grid asks for the next packet as it is scrolled to its end): it follows
    // that reading. The grid asks again for the rows it shows once the command has ended.
    if (m_runner.busy()) {
        if (byClick && m_commandKind == CommandKind::ReadFurther)
            m_wantedAfterReading = wanted;
        else if (byClick)
            refuseWhileBusy();
        return;
    }
    if (byClick && !postPendingChange())
        return;
    if (!FDQuery1.ReadsSlowly() || FDQuery1.RowsLent())
        return;
    // What was asked for may have come meanwhile.
    if (wanted.kind == RowsWanted::Kind::Around
            ? wanted.position >= FDQuery1.FetchedCount() || FDQuery1.HeldRowAt(wanted.position)
            : !FDQuery1.CanFetchMore()) {
        if (wanted.kind == RowsWanted::Kind::Next)
            FDQuery1.Next();
        else if (wanted.kind == RowsWanted::Kind::Last)
            FDQuery1.Last();
        return;
    }
    auto loan = std::make_shared<db::SourceLoan>(wanted.kind == RowsWanted::Kind::Around
                                                     ? FDQuery1.LendRowsAround(wanted.position)
                                                     : FDQuery1.LendRowsAhead(wanted.kind == RowsWanted::Kind::Last));
    startInBackground(
        [&connection = FDConnection1, loan] {
            connection.BeginPhase("reading", 0);
            loan->read();
            CommandOutcome made;
            made.failure = loan->failure();
            return made;
        },
        [this, loan, kind = wanted.kind](const CommandOutcome &outcome, bool stopped) {
            // The rows read before a stop or a failure stay.
            FDQuery1.TakeRowsBack(std::move(*loan));
            const std::optional<RowsWanted> wantedNext = std::exchange(m_wantedAfterReading, std::nullopt);
            if (stopped) {
                // Nothing was changed: the grid keeps its rows, and the connection answers again
                // once the statement read part way is let go (it is read again from the start).
                FDQuery1.ReleaseStatement();
                if (!FDConnection1.EndInterruption()) {
                    FDQuery1.Close();
                    FDConnection1.Close();
                }
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            if (outcome.failure) {
                handleFailure(outcome.failure);
                return;
            }
            if (kind == RowsWanted::Kind::Next)
                FDQuery1.Next();
            else if (kind == RowsWanted::Kind::Last)
                FDQuery1.Last();
            if (wantedNext)
                readRowsElsewhere(*wantedNext);
        },
        CommandKind::ReadFurther);
}

void TForm1::showRows(const CommandOutcome &outcome)
{
    // What the worker made becomes the shared query's: the rows it opened, if any.
    if (outcome.rows)
        FDQuery1.InstallResult(std::move(*outcome.rows));
    setStatusLine(QString::fromStdString(dedup::statusText(*outcome.result)));
    noteRecordedAction();
}

void TForm1::endFailedCommand(const CommandOutcome &outcome)
{
    // The command replaced the statement text when it began, so the grid shows nothing; neither
    // a count nor "请稍后..." would be true after a failure.
    FDQuery1.Close();
    setStatusLine({});
    handleFailure(outcome.failure);
}

void TForm1::endProgress()
{
    m_busyTextShown.invalidate();
    m_progressDelay.stop();
    m_progressTick.stop();
    ButtonStop->setVisible(false);
    FDConnection1.SetProgressObserver(nullptr);
    showSettingsSummary();
    showUndo();
}

void TForm1::showProgress()
{
    if (!m_runner.busy())
        return;
    // A stop asked for reaches the handle that the command opens after it, too.
    if (m_stopRequested)
        FDConnection1.Interrupt();
    ButtonStop->setVisible(true);
    ButtonUndo->setVisible(false);
    if (m_busyTextShown.isValid() && !m_busyTextShown.hasExpired(kBusyTextShownMs))
        return;
    if (const std::optional<db::ProgressState> state = m_progress.latest())
        StatusBar1->panel(1)->setText(ProgressRelay::describe(*state));
}

void TForm1::showSettingsSummary()
{
    // While a command shows its progress, panel 1 is the progress's.
    if (ButtonStop->isVisible())
        return;
    StatusBar1->panel(1)->setText(m_lastAction.isEmpty() ? DedupSettings1->summary(fieldName()) : m_lastAction);
}

void TForm1::showLastAction(const QString &text)
{
    m_triggerNotice = false;
    m_lastAction = text;
    showSettingsSummary();
}

void TForm1::forgetLastAction()
{
    m_triggerNotice = false;
    if (m_lastAction.isEmpty())
        return;
    m_lastAction.clear();
    showSettingsSummary();
}

void TForm1::followGridWrites(db::DataSetEvent event)
{
    if (event == db::DataSetEvent::OtherRowsChanged) {
        showLastAction(QString::fromUtf8(kTriggerNoticeText).arg(FDQuery1.RowsChangedByTriggers()));
        m_triggerNotice = true;
        return;
    }
    // A row posted or deleted: its change is in the history now.
    if (event == db::DataSetEvent::StateChanged || event == db::DataSetEvent::DataChanged)
        noteRecordedAction();
    // The rows read again, or gone: the notice has done its work.
    if (m_triggerNotice && (event == db::DataSetEvent::Opened || event == db::DataSetEvent::Closed))
        forgetLastAction();
}

namespace {

// What a recorded action did, as panel 1 says it beside "撤销"; with why it cannot be taken back
// when it cannot.
QString actionText(const db::ActionSummary &action)
{
    QString text;
    switch (action.kind) {
    case db::ActionKind::Deduplication:
        text = QString::fromUtf8(TForm1::kDeletedRowsText).arg(action.deleted);
        break;
    case db::ActionKind::RowEdit:
        text = QString::fromUtf8(TForm1::kEditedRowText);
        break;
    case db::ActionKind::RowInsert:
        text = QString::fromUtf8(TForm1::kInsertedRowText);
        break;
    case db::ActionKind::RowDelete:
        text = QString::fromUtf8(TForm1::kDeletedRowsText).arg(1);
        break;
    }
    if (!action.inexact.empty())
        return QString::fromUtf8(TForm1::kCannotUndoText).arg(text, QString::fromStdString(action.inexact));
    return text;
}

// What taking it back did, for the status line.
QString undoneText(const UndoneAction &undone)
{
    switch (undone.action.kind) {
    case db::ActionKind::Deduplication:
    case db::ActionKind::RowDelete:
        return QString::fromUtf8(TForm1::kRestoredRowsText).arg(undone.counts.restoredInTable);
    case db::ActionKind::RowEdit:
        return QString::fromUtf8(TForm1::kUndoneEditText);
    case db::ActionKind::RowInsert:
        return QString::fromUtf8(TForm1::kUndoneInsertText);
    }
    return {};
}

} // namespace

std::optional<db::ActionSummary> TForm1::lastRecorded() const
{
    if (!m_history)
        return std::nullopt;
    try {
        return m_history->lastAction();
    } catch (const db::DatabaseError &) {
        return std::nullopt; // the history cannot be read: nothing can be taken back
    }
}

void TForm1::noteRecordedAction()
{
    // While a command runs, the history is the worker's.
    if (!m_history || m_runner.busy())
        return;
    const std::optional<db::ActionSummary> last = lastRecorded();
    const std::int64_t id = last ? last->id : 0;
    if (id != m_lastRecorded) {
        m_lastRecorded = id;
        if (last)
            showLastAction(actionText(*last));
    }
    showUndo();
}

void TForm1::showUndoableAction()
{
    if (m_runner.busy())
        return;
    if (const std::optional<db::ActionSummary> last = lastRecorded())
        showLastAction(actionText(*last));
}

void TForm1::showUndo()
{
    const std::optional<db::ActionSummary> last = m_runner.busy() ? std::nullopt : lastRecorded();
    // An action that could not be recorded exactly stands in the way of those before it.
    const bool undoable = last && last->inexact.empty();
    ButtonUndo->setVisible(undoable && !ButtonStop->isVisible());
    ButtonUndo->setToolTip(undoable ? QString::fromUtf8(kUndoToolTip).arg(actionText(*last)) : QString());
}

void TForm1::ButtonUndoClick()
{
    if (refuseWhileBusy() || !m_history || !postPendingChange())
        return;
    const std::optional<db::ActionSummary> action = m_history->lastAction();
    if (!action)
        return;
    if (!action->inexact.empty()) {
        desktop.beep();
        showLastAction(actionText(*action));
        return;
    }
    // A refused undo changes nothing: the grid keeps its rows and the status line its text.
    const QString statusBefore = statusLine();
    setStatusLine(QString::fromUtf8(kWaitText));
    startInBackground(
        [&connection = FDConnection1, history = m_history.get(), action = *action] {
            CommandOutcome made;
            made.result = {dedup::Command::DeleteDuplicates, 0, 0};
            made.undone = UndoneAction{action, db::undoLastAction(*history, connection)};
            return made;
        },
        [this, statusBefore](const CommandOutcome &outcome, bool stopped) {
            // An undo whose commit was done before the stop stands.
            if (stopped && !outcome.undone) {
                setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            if (outcome.failure) {
                setStatusLine(statusBefore);
                handleFailure(outcome.failure);
                return;
            }
            showUndone(*outcome.undone);
        });
}

void TForm1::NavigatorRefreshClick()
{
    if (refuseWhileBusy() || !FDQuery1.Active() || !postPendingChange())
        return;
    startRefresh(/*afterUndo=*/false);
}

void TForm1::startRefresh(bool afterUndo)
{
    // A finder's list is read against the groups that it found then: it is made anew, so that it
    // lists the duplicates as the table holds them now.
    std::optional<ShownFinder> finder;
    if (m_shownFinder && FDQuery1.SQL().Text() == m_shownFinder->statement)
        finder = m_shownFinder;
    // The worker is the query's only user until the hand-back. Any pending change was posted on
    // this thread before (here, or before the undo), so Refresh's own post has nothing to write
    // there and no failure of it can reach the worker.
    startInBackground(
        [&query = FDQuery1, &connection = FDConnection1, finder] {
            connection.BeginPhase("reading", 0);
            if (finder)
                findAgain(connection, query, *finder);
            else
                query.Refresh();
            CommandOutcome made;
            made.result = {dedup::Command::PreviewTable, 0, 0}; // not shown: Refresh writes no status text
            return made;
        },
        [this, afterUndo, finder](const CommandOutcome &outcome, bool stopped) {
            if (finder && m_shownFinder)
                m_shownFinder->statement = FDQuery1.SQL().Text();
            // The undo before a Refresh stands: its status line stays true.
            if (stopped) {
                if (!afterUndo)
                    setStatusLine(QString::fromUtf8(kStoppedText));
                return;
            }
            // A failed Refresh leaves the rows as it left them, and the status line alone.
            if (outcome.failure)
                handleFailure(outcome.failure);
        },
        CommandKind::ReadAgain);
}

void TForm1::findAgain(db::TFDConnection &connection, db::TFDQuery &query, const ShownFinder &finder)
{
    const std::size_t position = query.RecNo();
    dedup::FindDuplicates(connection, query, finder.table, finder.rule, finder.order);
    while (query.FetchedCount() <= position && query.CanFetchMore()) {
        connection.ThrowIfInterrupted();
        query.FetchNext();
    }
    if (query.FetchedCount() > 0)
        query.MoveTo(std::min(position, query.FetchedCount() - 1));
}

void TForm1::ButtonStopClick()
{
    if (!m_runner.busy())
        return;
    m_stopRequested = true;
    FDConnection1.Interrupt();
}

void TForm1::noteBackup(const CommandOutcome &outcome)
{
    if (!outcome.backup.empty())
        Memo1->setPlainText(QStringLiteral("-- 去重前已备份数据库到: ") + QString::fromStdString(outcome.backup));
}

QString TForm1::stoppedText(const CommandOutcome &outcome)
{
    // In automatic-commit mode each statement of free SQL is saved as it ends; the engine rolls
    // back only the one that the stop interrupted.
    const std::optional<StatementsDone> &done = outcome.statementsDone;
    if (!done || !done->changed)
        return QString::fromUtf8(kStoppedText);
    if (done->completed < done->statements)
        return QString::fromUtf8(kStoppedAfterStatementsText).arg(done->completed).arg(done->completed + 1);
    return QString::fromUtf8(kStoppedAfterAllText).arg(done->completed);
}

void TForm1::showOutcome(const CommandOutcome &outcome)
{
    endProgress();
    const bool stopped = std::exchange(m_stopRequested, false);
    // An interrupted connection refuses every statement until it closes; it opens again on
    // demand. Rows read further keep their statement until their completion has taken it back.
    if (stopped && m_commandKind != CommandKind::ReadFurther) {
        FDQuery1.Close();
        FDConnection1.Close();
    }
    // The command's own ending, which its start gave.
    if (const Completion completion = std::exchange(m_completion, {}))
        completion(outcome, stopped);
}

void TForm1::showUndone(const UndoneAction &undone)
{
    setStatusLine(undoneText(undone));
    // The action before it comes next: panel 1 says which.
    m_lastRecorded = -1;
    forgetLastAction();
    if (const std::optional<db::ActionSummary> next = m_history ? m_history->lastAction() : std::nullopt) {
        m_lastRecorded = next->id;
        showLastAction(actionText(*next));
    }
    showUndo();
    // The grid shows the rows as the table holds them now.
    if (FDQuery1.Active())
        startRefresh(/*afterUndo=*/true);
}

void TForm1::openLink(const char *address)
{
    desktop.openUrl(QUrl(QString::fromLatin1(address) + m_programId + Edit_SoftVer->text()));
}

void TForm1::Button2Click()
{
    openLink(kHomePageAddress);
}

void TForm1::Button11Click()
{
    openLink(kTextToolPageAddress);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A change typed but not posted is written first; the window stays open when it cannot be.
    if (!m_runner.busy()) {
        if (!postPendingChange()) {
            event->ignore();
            return;
        }
    }
    // The connection must not close under a running statement: stop it and wait for the
    // worker to end.
    m_runner.interruptAndWait();
    endProgress();
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *)
{
    // Dropped files are not opened: the window only shows that it takes them.
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const bool pageKey = ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab);
        // Decided by where the focus is: an ignored key travels up through the parents.
        QWidget *focus = QApplication::focusWidget();
        if (pageKey && focus && focus->window() == this && PageControl1->isAncestorOf(focus) && focus != DBGrid1 &&
            !DBGrid1->isAncestorOf(focus)) {
            PageControl1->showNeighbourPage(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace rowsifter::ui
