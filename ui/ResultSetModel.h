#pragma once

#include "TDataSource.h"

#include <QAbstractTableModel>

namespace rowsifter::ui {

// The shared query's result set as a table: the rows fetched so far, one column per field.
// Asks the query for the next packet only when a view needs more rows (canFetchMore and
// fetchMore), and shows nothing while the data source is disabled or the query closed.
// A cell can be edited in place when its column is written back (it comes straight from the
// update table) and shows its value as text: not a memo or blob kind, which shows a
// placeholder, nor a blob value, which shows hex. The vertical header is the indicator column:
// "▶" marks the current row, "I" a row being edited, "*" a new one.
// Where the rows come slowly, the packets are read elsewhere (TDataSource::ReadElsewhere): a
// row not held shows empty, read-only, until its packet comes.
class ResultSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultSetModel(TDataSource &dataSource, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Typed text goes to the query as the cell's new value (SetFieldValue), after the query has
    // moved to the cell's row; unchanged text changes nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The current row of the query, or -1 when there is none to show (or it lies outside the
    // window).
    int currentRow() const;

    // The model shows a window of at most kWindowRows rows of the query, from queryRow(0) on, so
    // that a view of a result of millions of rows keeps nothing per row; the window follows the
    // current row, and the grid moves it when the user scrolls to either of its edges.
    static constexpr std::size_t kWindowRows = 20000;
    std::size_t queryRow(int row) const { return m_offset + static_cast<std::size_t>(row); }
    // The model's row of a row of the query, or -1 outside the window.
    int modelRow(std::size_t queryRow) const;
    // Moves the window by half its size, when rows lie beyond that edge; true when it moved.
    bool moveWindowBack();
    bool moveWindowForward();

private:
    void onChanged(db::DataSetEvent event);
    const db::ResultSet *shown() const;
    const db::Value *cell(const QModelIndex &index) const;
    // Whether the cell's row is one that is being read, or asked for, elsewhere.
    bool awaited(const QModelIndex &index) const;
    // Asks, once the view's painting is done, for the packet of a row let go.
    void askForRow(std::size_t queryRow) const;

    static std::size_t windowAround(std::size_t queryRow, std::size_t reached);
    int rowsFrom(std::size_t offset) const;
    void moveWindow(std::size_t offset);

    TDataSource &m_dataSource;
    std::size_t m_offset = 0; // the query's row shown as the model's first
    int m_rows = 0;    // rows announced to views; the result set may briefly hold more
    int m_columns = 0;
    int m_markedRow = -1;
    bool m_resetting = false; // between AboutToReset and the change that follows it
    mutable bool m_rowAsked = false; // a row let go is asked for, once the painting is done
};

} // namespace rowsifter::ui
