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

    // The current row of the query, or -1 when there is none to show.
    int currentRow() const;

private:
    void onChanged(db::DataSetEvent event);
    const db::ResultSet *shown() const;
    const db::Value *cell(const QModelIndex &index) const;

    TDataSource &m_dataSource;
    int m_rows = 0;    // rows announced to views; the result set may briefly hold more
    int m_columns = 0;
    int m_markedRow = -1;
    bool m_resetting = false; // between AboutToReset and the change that follows it
};

} // namespace rowsifter::ui
