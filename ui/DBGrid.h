#pragma once

#include "ResultSetModel.h"
#include "TDataSource.h"

#include <QTableView>

namespace rowsifter::ui {

// The preview grid: shows the shared query's result set through the data source, with a title
// row, a narrow indicator column marking the current row, and lines between the cells. Its
// current row and the query's current row follow each other. Tab and Shift+Tab move from cell
// to cell and on to the next or previous row, so Tab does not leave a grid that shows rows.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(TDataSource &dataSource, QWidget *parent = nullptr);

    ResultSetModel &resultModel() { return m_model; }

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool focusNextPrevChild(bool next) override;

private:
    void followQuery(db::DataSetEvent event);
    void fitColumns();

    TDataSource &m_dataSource;
    ResultSetModel m_model;
    bool m_following = false;
};

} // namespace rowsifter::ui
