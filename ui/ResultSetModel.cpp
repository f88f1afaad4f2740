#include "ResultSetModel.h"

#include "FailureHandler.h"

#include "db/CellText.h"

namespace rowsifter::ui {

namespace {

bool isNumeric(db::FieldType type)
{
    switch (type) {
    case db::FieldType::Int8:
    case db::FieldType::UInt8:
    case db::FieldType::Int16:
    case db::FieldType::UInt16:
    case db::FieldType::Int32:
    case db::FieldType::UInt32:
    case db::FieldType::Int64:
    case db::FieldType::UInt64:
    case db::FieldType::Single:
    case db::FieldType::Double:
    case db::FieldType::Decimal:
    case db::FieldType::Currency:
        return true;
    default:
        return false;
    }
}

} // namespace

ResultSetModel::ResultSetModel(TDataSource &dataSource, QObject *parent)
    : QAbstractTableModel(parent), m_dataSource(dataSource)
{
    connect(&m_dataSource, &TDataSource::changed, this, &ResultSetModel::onChanged);
    onChanged(db::DataSetEvent::Opened);
}

const db::ResultSet *ResultSetModel::shown() const
{
    return m_dataSource.Active() ? m_dataSource.DataSet().Result() : nullptr;
}

int ResultSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ResultSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ResultSetModel::data(const QModelIndex &index, int role) const
{
    const db::ResultSet *result = shown();
    if (!result || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns)
        return {};
    const db::ColumnInfo &column = result->columns()[static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole) {
        const db::Value &value = result->rows()[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
        return QString::fromStdString(db::cellDisplayText(column.kind, value));
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (isNumeric(column.kind.type) ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

QVariant ResultSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section == m_markedRow ? QStringLiteral("▶") : QString();
    const db::ResultSet *result = shown();
    if (!result || section < 0 || section >= m_columns)
        return {};
    return QString::fromStdString(result->columns()[static_cast<std::size_t>(section)].name);
}

bool ResultSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && shown() && m_dataSource.DataSet().CanFetchMore();
}

void ResultSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        m_dataSource.DataSet().FetchNext();
    } catch (...) {
        handleFailureLater(std::current_exception());
    }
}

int ResultSetModel::currentRow() const
{
    const db::ResultSet *result = shown();
    if (!result || m_rows == 0)
        return -1;
    return static_cast<int>(m_dataSource.DataSet().RecNo());
}

void ResultSetModel::onChanged(db::DataSetEvent event)
{
    const db::ResultSet *result = shown();
    const int fetched = result ? static_cast<int>(result->fetchedCount()) : 0;
    switch (event) {
    case db::DataSetEvent::AboutToReset:
        // Views must let go of the rows before the result set holding them goes.
        if (!m_resetting) {
            beginResetModel();
            m_resetting = true;
        }
        return;
    case db::DataSetEvent::Opened:
    case db::DataSetEvent::Closed:
    case db::DataSetEvent::DataChanged:
        if (!m_resetting)
            beginResetModel();
        m_rows = fetched;
        m_columns = result ? static_cast<int>(result->columns().size()) : 0;
        m_markedRow = currentRow();
        m_resetting = false;
        endResetModel();
        return;
    case db::DataSetEvent::RowsFetched:
        if (fetched > m_rows) {
            beginInsertRows({}, m_rows, fetched - 1);
            m_rows = fetched;
            endInsertRows();
        }
        return;
    case db::DataSetEvent::CurrentChanged: {
        const int previous = m_markedRow;
        m_markedRow = currentRow();
        if (previous >= 0 && previous < m_rows)
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (m_markedRow >= 0)
            emit headerDataChanged(Qt::Vertical, m_markedRow, m_markedRow);
        return;
    }
    }
}

} // namespace rowsifter::ui
