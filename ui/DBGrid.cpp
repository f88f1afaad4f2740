/*
 * Keeps a table view's current cell and a query's current row in step, and turns keys, cell
 * editing and scrolling into calls on that query. A move made in the view reaches the query
 * through currentChanged and MoveTo; a change in the query comes back through followQuery, which
 * raises m_following so that the move is not sent round again. The model holds only a window of
 * the fetched rows, so row numbers are translated with queryRow and modelRow, and the window
 * shifts when scrolling, arrow keys or Tab come near its edge. Exceptions from query calls in the
 * key, Tab, edit and current-cell handlers end in reportFailure instead of passing through Qt's
 * event handling.
 */
#include "DBGrid.h"

#include "db/engine/DatabaseError.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace rowsifter::ui {

DBGrid::DBGrid(TDataSource &dataSource, Desktop &desktop, QWidget *parent)
    : QTableView(parent), m_dataSource(dataSource), m_desktop(desktop), m_model(dataSource)
{
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(64);
    // Fixed, equal row heights let keepRoomAround work out the rows of a page from the default
    // section size alone.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumWidth(12);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    // Connected after the model's own slot, so the model has taken the change in first.
    connect(&m_dataSource, &TDataSource::changed, this, &DBGrid::followQuery);
    connect(&m_dataSource, &TDataSource::fieldNeedsValue, this, &DBGrid::focusField);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DBGrid::followScrolling);
    connect(&m_dataSource, &TDataSource::editorCommitRequested, this, &DBGrid::commitOpenEditor);
    connect(&m_dataSource, &TDataSource::editorDiscardRequested, this, &DBGrid::discardOpenEditor);
}

// Qt keeps an open editor as the index widget of its cell, so it is found through the current
// index. Null unless a cell is being edited; both callers test for that.
QWidget *DBGrid::openEditor() const
{
    return state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
}

void DBGrid::commitOpenEditor()
{
    if (QWidget *editor = openEditor()) {
        // The text has to be written before closeEditor, which gives the editor up. NoHint keeps
        // the view from opening an editor on a neighbouring cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DBGrid::discardOpenEditor()
{
    if (QWidget *editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!QTableView::edit(index, trigger, event)) {
        tellWhyReadOnly(index, trigger);
        return false;
    }
    // Edit works on the query's current row, so the query is moved to the cell's row first. A row
    // already in Edit or Insert state is left as it is.
    db::TFDQuery &query = m_dataSource.DataSet();
    if (m_dataSource.Active() && query.State() == db::DataSetState::Browse) {
        try {
            query.MoveTo(m_model.queryRow(index.row()));
            query.Edit();
        } catch (...) {
            m_dataSource.reportFailure(std::current_exception(), /*later=*/true);
        }
    }
    return true;
}

void DBGrid::tellWhyReadOnly(const QModelIndex &index, EditTrigger trigger)
{
    // The view also tries edit() on plain clicks, so a message is raised only for a double click,
    // the edit key or typing. An attempt made while an editor is already open fails for another
    // reason and stays silent.
    const bool byUser = trigger == DoubleClicked || trigger == EditKeyPressed || trigger == AnyKeyPressed;
    if (!byUser || !index.isValid() || !m_dataSource.Active() || state() == QAbstractItemView::EditingState ||
        m_dataSource.RefuseWhileReading())
        return;
    // An expression or another table's column is read-only as a matter of course; a result the
    // user expected to change (a view's rows, a column shown twice) says why it is not.
    const std::string reason = m_dataSource.DataSet().FieldReadOnlyReason(static_cast<std::size_t>(index.column()));
    if (!reason.empty())
        m_dataSource.reportFailure(std::make_exception_ptr(db::DatabaseError(0, reason)), /*later=*/true);
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    db::TFDQuery &query = m_dataSource.DataSet();
    // Undoes the Edit() that edit() made on opening: with nothing modified, the row goes back to
    // browsing. A row in Insert state is not cancelled here, so Escape in its editor closes just
    // the editor. discardOpenEditor comes this way too.
    if (hint == QAbstractItemDelegate::RevertModelCache && m_dataSource.Active() &&
        query.State() == db::DataSetState::Edit && !query.Modified())
        query.Cancel();
}

// Static, so that the navigator can share it. Exceptions from Delete are left to the caller;
// keyPressEvent and the navigator's click handler both catch them.
void DBGrid::confirmAndDelete(TDataSource &dataSource, Desktop &desktop)
{
    if (!dataSource.Active() || dataSource.RefuseWhileReading())
        return;
    if (desktop.confirm(QStringLiteral("Confirm"), QStringLiteral("Delete record?")))
        dataSource.DataSet().Delete();
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Scrolling to the new current cell must not move the window under it.
    m_changingCurrent = true;
    QTableView::currentChanged(current, previous);
    m_changingCurrent = false;
    if (current.isValid())
        m_column = current.column();
    // With m_following set, the move came from the query itself, and calling MoveTo would send it
    // back. m_column is recorded before this test, so it is right for both kinds of move.
    if (m_following || !current.isValid() || !m_dataSource.Active())
        return;
    try {
        m_dataSource.DataSet().MoveTo(m_model.queryRow(current.row()));
    } catch (...) {
        // The row could not be posted: the grid stays with it.
        followQuery(db::DataSetEvent::CurrentChanged);
        m_dataSource.reportFailure(std::current_exception(), /*later=*/true);
    }
}

bool DBGrid::onUnchangedNewRow() const
{
    const db::TFDQuery &query = m_dataSource.DataSet();
    return m_dataSource.Active() && query.State() == db::DataSetState::Insert && !query.Modified();
}

bool DBGrid::onLastRow() const
{
    const db::TFDQuery &query = m_dataSource.DataSet();
    // An empty result counts as being on the last row, so Down can append its first one; testing
    // for it first also avoids translating the row of an invalid index. With 500 rows fetched and
    // no more to come, query row 499 is the last, as 499 + 1 == 500.
    return m_dataSource.Active() && !query.CanFetchMore() &&
           (m_model.rowCount() == 0 || m_model.queryRow(currentIndex().row()) + 1 == query.FetchedCount());
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    db::TFDQuery &query = m_dataSource.DataSet();
    // Keys on the numeric keypad carry KeypadModifier and count as unmodified.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    try {
        if (m_dataSource.Active() && state() != QAbstractItemView::EditingState) {
            // While rows are read elsewhere, the keys that edit act on nothing.
            const bool edits = (event->key() == Qt::Key_Insert && plain) ||
                               (event->key() == Qt::Key_Delete && ctrl) ||
                               (event->key() == Qt::Key_Down && plain && onLastRow());
            if (edits && m_dataSource.RefuseWhileReading())
                return;
            if (event->key() == Qt::Key_Insert && plain) {
                query.Insert();
                return;
            }
            if (event->key() == Qt::Key_Delete && ctrl) {
                confirmAndDelete(m_dataSource, m_desktop);
                return;
            }
            // On a new row that is still unchanged, Down is swallowed, so that holding the key
            // does not pile up blank rows.
            if (event->key() == Qt::Key_Down && plain && onLastRow()) {
                if (!onUnchangedNewRow())
                    query.Append();
                return;
            }
            if (event->key() == Qt::Key_Up && plain && onUnchangedNewRow()) {
                query.Cancel();
                return;
            }
            if (event->key() == Qt::Key_Escape && query.State() != db::DataSetState::Browse) {
                query.Cancel();
                return;
            }
        }
    } catch (...) {
        m_dataSource.reportFailure(std::current_exception());
        return;
    }
    // The window has to shift before the base class handles the key, since the base class can only
    // move to rows the model holds at that moment.
    const bool moves = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp ||
                       event->key() == Qt::Key_PageDown;
    if (moves && currentIndex().isValid())
        keepRoomAround(currentIndex().row());
    QTableView::keyPressEvent(event);
}

void DBGrid::keepRoomAround(int row)
{
    // A page of rows on either side of the current row, so that moving never stops at the
    // window's edge while the result goes on.
    const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize())) + 1;
    bool moved = false;
    // With a viewport 400 pixels high and rows of 18, page is 22 + 1 = 23: in a model of 1000
    // rows, rows 0 to 22 ask for earlier rows and rows from 977 on for later ones.
    if (row < page)
        moved = m_model.moveWindowBack();
    else if (row >= m_model.rowCount() - page)
        moved = m_model.moveWindowForward();
    if (moved)
        followQuery(db::DataSetEvent::CurrentChanged);
}

void DBGrid::followScrolling(int value)
{
    // Shifting the window or setting the current cell changes the scroll bar as well; without
    // these flags the handler would call itself or shift the window during such a move.
    if (m_scrolling || m_following || m_changingCurrent)
        return;
    const QScrollBar *bar = verticalScrollBar();
    const bool atTop = value == bar->minimum();
    // While the model can still fetch, the view adds rows by itself at the bottom, so the window
    // shifts only after that.
    const bool atBottom = value == bar->maximum() && !m_model.canFetchMore({});
    if (!atTop && !atBottom)
        return;
    const int top = rowAt(0);
    if (top < 0)
        return;
    // View row numbers change meaning when the window shifts, so the top row is remembered by its
    // query row. If the window starts at query row 500 and moves back to 0, view row 0 becomes
    // view row 500 and is scrolled to the top again.
    const std::size_t topRow = m_model.queryRow(top);
    m_scrolling = true;
    if (atTop ? m_model.moveWindowBack() : m_model.moveWindowForward()) {
        followQuery(db::DataSetEvent::CurrentChanged);
        if (const int row = m_model.modelRow(topRow); row >= 0)
            scrollTo(m_model.index(row, 0), QAbstractItemView::PositionAtTop);
    }
    m_scrolling = false;
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // The grid's own cell editor taking the focus is not leaving the grid.
    const QWidget *focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus))
        return;
    // A new row that already has changes stays pending when the focus leaves.
    if (onUnchangedNewRow())
        m_dataSource.DataSet().Cancel();
}

// Brings the user to a field of the query's current row. The query is already on that row, hence
// m_following. A column out of range or a missing current row is ignored.
void DBGrid::focusField(int column)
{
    const int row = m_model.currentRow();
    if (row < 0 || column < 0 || column >= m_model.columnCount())
        return;
    m_following = true;
    setCurrentIndex(m_model.index(row, column));
    m_following = false;
    setFocus();
}

// Puts the view's cell on the query's current row; events that leave that row where it is return
// early. After a reset the remembered column is cut to the columns there are: column 4 in a result
// of three columns becomes min(4, 2) = 2.
void DBGrid::followQuery(db::DataSetEvent event)
{
    if (event == db::DataSetEvent::RowsFetched || event == db::DataSetEvent::AboutToReset ||
        event == db::DataSetEvent::RowChanged || event == db::DataSetEvent::StateChanged ||
        event == db::DataSetEvent::OtherRowsChanged)
        return;
    if (event == db::DataSetEvent::Opened) {
        fitColumns();
        m_column = 0;
    }
    const int row = m_model.currentRow();
    if (row < 0)
        return;
    // A reset forgets the current cell; the column the user was in stays.
    const int column =
        currentIndex().isValid() ? currentIndex().column() : std::min(m_column, m_model.columnCount() - 1);
    m_following = true;
    setCurrentIndex(m_model.index(row, column));
    m_following = false;
}

void DBGrid::fitColumns()
{
    // Wide enough for the title and the first packet's texts, within reason; the user can
    // drag any column wider.
    constexpr int kMinWidth = 64;
    constexpr int kMaxWidth = 200;
    // A hint of 30 pixels gives 64, one of 450 gives 200.
    for (int column = 0; column < m_model.columnCount(); ++column)
        setColumnWidth(column, std::clamp(std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column)),
                                          kMinWidth, kMaxWidth));
}

// Steps one cell on or back and wraps at the row's ends: with five columns, Tab from row 3, column
// 4 goes to row 4, column 0. True means that the key is used up and the focus stays, even if the
// cell could not change.
bool DBGrid::focusNextPrevChild(bool next)
{
    if (m_model.rowCount() == 0 || m_model.columnCount() == 0)
        return QTableView::focusNextPrevChild(next);
    QModelIndex at = currentIndex();
    if (!at.isValid())
        at = m_model.index(0, 0);
    int row = at.row();
    int column = at.column() + (next ? 1 : -1);
    if (column >= m_model.columnCount()) {
        column = 0;
        ++row;
    } else if (column < 0) {
        column = m_model.columnCount() - 1;
        --row;
    }
    if (row >= m_model.rowCount() && m_model.canFetchMore({}))
        m_model.fetchMore({});
    // The window moves on by half its size, so the wanted row's number drops by the same amount;
    // the shifted window may then need a fetch to reach that row.
    if (row >= m_model.rowCount() && m_model.moveWindowForward()) {
        row -= static_cast<int>(ResultSetModel::kWindowRows / 2);
        if (m_model.canFetchMore({}))
            m_model.fetchMore({});
    }
    // The next rows are being read elsewhere: the next cell comes with them.
    if (row >= m_model.rowCount() && m_dataSource.DataSet().RowsLent())
        return true;
    if (row >= m_model.rowCount() && m_dataSource.Active() && !onUnchangedNewRow()) {
        // On past the last cell of the last row: a new row, as moving down from there.
        try {
            m_dataSource.DataSet().Append();
        } catch (...) {
            m_dataSource.reportFailure(std::current_exception());
            return true;
        }
    }
    // rowCount is asked again because a fetch, a shift or Append may have changed it. m_following
    // is not set, so currentChanged takes the query along.
    if (row >= 0 && row < m_model.rowCount())
        setCurrentIndex(m_model.index(row, column));
    return true;
}

} // namespace rowsifter::ui
