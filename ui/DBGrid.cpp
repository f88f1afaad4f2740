#include "DBGrid.h"

#include <QHeaderView>

#include <algorithm>

namespace rowsifter::ui {

DBGrid::DBGrid(TDataSource &dataSource, QWidget *parent)
    : QTableView(parent), m_dataSource(dataSource), m_model(dataSource)
{
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumWidth(12);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    // Connected after the model's own slot, so the model has taken the change in first.
    connect(&m_dataSource, &TDataSource::changed, this, &DBGrid::followQuery);
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid() || !m_dataSource.Active())
        return;
    m_dataSource.DataSet().MoveTo(static_cast<std::size_t>(current.row()));
}

void DBGrid::followQuery(db::DataSetEvent event)
{
    if (event == db::DataSetEvent::RowsFetched || event == db::DataSetEvent::AboutToReset)
        return;
    if (event == db::DataSetEvent::Opened)
        fitColumns();
    const int row = m_model.currentRow();
    if (row < 0)
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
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
    for (int column = 0; column < m_model.columnCount(); ++column)
        setColumnWidth(column, std::clamp(std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column)),
                                          kMinWidth, kMaxWidth));
}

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
    if (row >= 0 && row < m_model.rowCount())
        setCurrentIndex(m_model.index(row, column));
    return true;
}

} // namespace rowsifter::ui
