#include "ResultSetModel.h"

#include "FailureHandler.h"

#include "db/CellText.h"

namespace rowsifter::ui {

namespace {

bool isNumeric(db::FieldType type)
{
    return type != db::FieldType::Boolean && (db::isIntegerType(type) || db::isRealType(type));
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

const db::Value *ResultSetModel::cell(const QModelIndex &index) const
{
    const db::ResultSet *result = shown();
    if (!result || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns ||
        static_cast<std::size_t>(index.row()) >= result->fetchedCount())
        return nullptr;
    try {
        // A row the cache let go is read again here, as the view paints it.
        return &m_dataSource.DataSet().RowAt(static_cast<std::size_t>(index.row()))[static_cast<std::size_t>(index.column())];
    } catch (...) {
        handleFailureLater(std::current_exception());
        return nullptr;
    }
}

QVariant ResultSetModel::data(const QModelIndex &index, int role) const
{
    const db::Value *value = cell(index);
    if (!value)
        return {};
    const db::ColumnInfo &column = shown()->columns()[static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::fromStdString(db::cellDisplayText(column.kind, *value));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (isNumeric(column.kind.type) ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

QVariant ResultSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical) {
        if (section != m_markedRow)
            return QString();
        switch (m_dataSource.DataSet().State()) {
        case db::DataSetState::Browse:
            return QStringLiteral("▶");
        case db::DataSetState::Edit:
            return QStringLiteral("I");
        case db::DataSetState::Insert:
            return QStringLiteral("*");
        }
        return QString();
    }
    const db::ResultSet *result = shown();
    if (!result || section < 0 || section >= m_columns)
        return {};
    return QString::fromStdString(result->columns()[static_cast<std::size_t>(section)].name);
}

Qt::ItemFlags ResultSetModel::flags(const QModelIndex &index) const
{
    const db::Value *value = cell(index);
    if (!value)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const db::FieldKind &kind = shown()->columns()[static_cast<std::size_t>(index.column())].kind;
    if (db::isEditableInPlace(kind) && !std::holds_alternative<db::Blob>(*value) &&
        m_dataSource.DataSet().FieldWritable(static_cast<std::size_t>(index.column())))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ResultSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    if (value.toString() == data(index, Qt::EditRole).toString())
        return true;
    const std::string text = value.toString().toStdString();
    db::TFDQuery &query = m_dataSource.DataSet();
    try {
        query.MoveTo(static_cast<std::size_t>(index.row()));
        // Moving may have dropped an unchanged new row before this one, so the row is the query's.
        const db::FieldKind &kind = shown()->columns()[static_cast<std::size_t>(index.column())].kind;
        query.SetFieldValue(static_cast<std::size_t>(index.column()), db::valueFromCellText(kind, text));
    } catch (...) {
        // Inside the view's commit of its editor: the box comes once that is done.
        m_dataSource.reportFailure(std::current_exception(), /*later=*/true);
        return false;
    }
    return true;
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
    case db::DataSetEvent::CurrentChanged:
    case db::DataSetEvent::StateChanged: {
        const int previous = m_markedRow;
        m_markedRow = currentRow();
        if (previous >= 0 && previous < m_rows)
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (m_markedRow >= 0)
            emit headerDataChanged(Qt::Vertical, m_markedRow, m_markedRow);
        return;
    }
    case db::DataSetEvent::RowChanged:
        if (const int row = currentRow(); row >= 0 && m_columns > 0)
            emit dataChanged(index(row, 0), index(row, m_columns - 1));
        return;
    }
}

} // namespace rowsifter::ui
