#pragma once

#include "Desktop.h"
#include "ResultSetModel.h"
#include "TDataSource.h"

#include <QTableView>

namespace rowsifter::ui {

// The preview grid: shows the shared query's result set through the data source, with a title
// row, a narrow indicator column marking the current row and its editing state, and lines
// between the cells. Its current row and the query's current row follow each other, and
// moving to another row posts a changed row (or drops an unchanged one) first.
//
// Keys: Tab and Shift+Tab move from cell to cell and on to the next or previous row, so Tab
// does not leave a grid that shows rows; typing edits the cell; Insert adds a row before the
// current one; Down on the last row appends one; Up from, or leaving the grid on, a new row that
// was not changed drops it; Escape cancels the pending change; Ctrl+Delete deletes the current
// row after the "Confirm" box. Failures go to the window's failure handler.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    DBGrid(TDataSource &dataSource, Desktop &desktop, QWidget *parent = nullptr);

    ResultSetModel &resultModel() { return m_model; }

    // Asks "Delete record?" and deletes the current row unless the user declines; as the
    // navigator's Delete and Ctrl+Delete do.
    static void confirmAndDelete(TDataSource &dataSource, Desktop &desktop);

protected:
    // An editor opened on a cell puts its row into editing at once, so the navigator shows it.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    // Escape in an editor of a row that has no change yet ends the editing.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // A cell that cannot be edited, for a reason the user should hear, says it in the error box.
    void tellWhyReadOnly(const QModelIndex &index, EditTrigger trigger);
    // The open cell editor, if any: its text written into the row, or dropped; then closed.
    void commitOpenEditor();
    void discardOpenEditor();
    QWidget *openEditor() const;
    void followQuery(db::DataSetEvent event);
    // The model's window of rows moves when the user scrolls, or moves the current row, to
    // one of its edges.
    void followScrolling(int value);
    void keepRoomAround(int row);
    void focusField(int column);
    void fitColumns();
    bool onUnchangedNewRow() const;
    bool onLastRow() const;

    TDataSource &m_dataSource;
    Desktop &m_desktop;
    ResultSetModel m_model;
    bool m_following = false;
    bool m_scrolling = false;
    bool m_changingCurrent = false;
    int m_column = 0; // the column of the current cell, kept across resets
};

} // namespace rowsifter::ui
