/*
 * Presents a query's rows to a view through a window of at most kWindowRows rows, where model row
 * 0 is query row m_offset. The data source's changed signal drives onChanged, which keeps the
 * offset, the row and column counts and the marked row in step with the query. Painting reads
 * values through cell(); a row that a slow query has let go is requested by askForRow and painted
 * later. Edits go the other way, from setData into the query.
 */
#include "ResultSetModel.h"

#include "FailureHandler.h"

#include <QMetaObject>

#include "db/catalogue/CellText.h"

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
    // A result set may already be open by now, so its opening is replayed to fill in the counts.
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

// Null means there is no value to show: no open result, an index outside the window, a row not
// fetched, a slow row not held, or a failed read.
const db::Value *ResultSetModel::cell(const QModelIndex &index) const
{
    const db::ResultSet *result = shown();
    if (!result || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns ||
        queryRow(index.row()) >= result->fetchedCount())
        return nullptr;
    db::TFDQuery &query = m_dataSource.DataSet();
    if (query.ReadsSlowly()) {
        // Read here, a row let go could hold the window for as long as the statement steps to it.
        if (const db::Row *held = query.HeldRowAt(queryRow(index.row())))
            return &(*held)[static_cast<std::size_t>(index.column())];
        askForRow(queryRow(index.row()));
        return nullptr;
    }
    try {
        // A row the cache let go is read again here, as the view paints it.
        return &m_dataSource.DataSet().RowAt(queryRow(index.row()))[static_cast<std::size_t>(index.column())];
    } catch (...) {
        handleFailureLater(std::current_exception());
        return nullptr;
    }
}

// Tells a row that is merely waiting to be read from one that is absent, so that flags() keeps its
// cells selectable and enabled meanwhile.
bool ResultSetModel::awaited(const QModelIndex &index) const
{
    const db::ResultSet *result = shown();
    return result && index.isValid() && index.row() < m_rows && index.column() < m_columns &&
           queryRow(index.row()) < result->fetchedCount() && m_dataSource.DataSet().ReadsSlowly() &&
           !m_dataSource.DataSet().HeldRowAt(queryRow(index.row()));
}

void ResultSetModel::askForRow(std::size_t queryRow) const
{
    // One request is pending at a time: painting 20 missing rows posts one call, for the first of
    // them. The others ask again when they are next painted.
    if (m_rowAsked)
        return;
    m_rowAsked = true;
    // Not from inside the view's painting: asking may start the worker.
    auto *self = const_cast<ResultSetModel *>(this);
    // The model is the call's context object, so Qt drops the call if the model is destroyed
    // first.
    QMetaObject::invokeMethod(
        self,
        [self, queryRow] {
            // Cleared before any return below; left set, it would block all later requests.
            self->m_rowAsked = false;
            const db::ResultSet *result = self->shown();
            db::TFDQuery &query = self->m_dataSource.DataSet();
            // Since the request was posted, the result may have closed, the window may have moved
            // or the row may have been read.
            if (!result || queryRow >= result->fetchedCount() || self->modelRow(queryRow) < 0 || query.HeldRowAt(queryRow))
                return;
            if (self->m_dataSource.ReadElsewhere({RowsWanted::Kind::Around, queryRow}))
                return;
            // Not while a change is pending: read here, as any other row.
            try {
                query.RowAt(queryRow);
            } catch (...) {
                handleFailureLater(std::current_exception());
                return;
            }
            const int row = self->modelRow(queryRow);
            emit self->dataChanged(self->index(row, 0), self->index(row, self->m_columns - 1));
        },
        Qt::QueuedConnection);
}

QVariant ResultSetModel::data(const QModelIndex &index, int role) const
{
    const db::Value *value = cell(index);
    if (!value)
        return {};
    // shown() cannot be null here, because cell() found a value in it.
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
        // With no current row m_markedRow is -1, which matches no section, so no row gets a sign.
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
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (!value)
        return awaited(index) ? flags : Qt::NoItemFlags;
    const db::FieldKind &kind = shown()->columns()[static_cast<std::size_t>(index.column())].kind;
    // The value is tested as well as the column's kind, so a cell holding a blob stays read-only
    // even where the kind allows editing.
    if (db::isEditableInPlace(kind) && !std::holds_alternative<db::Blob>(*value) &&
        m_dataSource.DataSet().FieldWritable(static_cast<std::size_t>(index.column())))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ResultSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Text left as it was counts as success without touching the query, so closing an unchanged
    // editor does not move the current row.
    if (value.toString() == data(index, Qt::EditRole).toString())
        return true;
    const std::string text = value.toString().toStdString();
    db::TFDQuery &query = m_dataSource.DataSet();
    try {
        // SetFieldValue takes a column but no row, so the query must stand on the edited row
        // first.
        query.MoveTo(queryRow(index.row()));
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
    if (parent.isValid() || !shown())
        return false;
    // Rows beyond the window but already read come in before any further packet.
    return static_cast<std::size_t>(m_rows) < kWindowRows &&
           (m_offset + static_cast<std::size_t>(m_rows) < shown()->fetchedCount() || m_dataSource.DataSet().CanFetchMore());
}

void ResultSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Rows already fetched need only be announced to the view, so nothing is read for them.
    if (m_offset + static_cast<std::size_t>(m_rows) < shown()->fetchedCount()) {
        onChanged(db::DataSetEvent::RowsFetched);
        return;
    }
    if (m_dataSource.ReadElsewhere({RowsWanted::Kind::More, 0}))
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
    return modelRow(m_dataSource.DataSet().RecNo());
}

// With offset 200 and 100 rows, query row 250 is model row 50, while 199 and 300 give -1.
int ResultSetModel::modelRow(std::size_t queryRow) const
{
    if (queryRow < m_offset || queryRow >= m_offset + static_cast<std::size_t>(m_rows))
        return -1;
    return static_cast<int>(queryRow - m_offset);
}

// Centres the row where it can. For a window of 100 and 1000 rows reached, row 30 gives offset 0,
// row 500 gives 450, and row 990 gives 900 rather than 940.
std::size_t ResultSetModel::windowAround(std::size_t queryRow, std::size_t reached)
{
    const std::size_t half = kWindowRows / 2;
    const std::size_t offset = queryRow > half ? queryRow - half : 0;
    // A full window where the rows allow, so that the last rows fill it.
    return reached > kWindowRows ? std::min(offset, reached - kWindowRows) : 0;
}

int ResultSetModel::rowsFrom(std::size_t offset) const
{
    const db::ResultSet *result = shown();
    const std::size_t fetched = result ? result->fetchedCount() : 0;
    // The offset is compared first because the unsigned subtraction would wrap round for an offset
    // past the fetched rows.
    return offset >= fetched ? 0 : static_cast<int>(std::min<std::size_t>(fetched - offset, kWindowRows));
}

void ResultSetModel::moveWindow(std::size_t offset)
{
    if (offset == m_offset)
        return;
    // A full reset, since each model row now stands for another query row. currentRow() depends on
    // m_offset and m_rows, so the mark is computed after both.
    beginResetModel();
    m_offset = offset;
    m_rows = rowsFrom(offset);
    m_markedRow = currentRow();
    endResetModel();
}

bool ResultSetModel::moveWindowBack()
{
    if (m_offset == 0)
        return false;
    // Half a window at a time, so that rows shown before stay in view: for a window of 100, offset
    // 120 becomes 70 and offset 30 becomes 0.
    moveWindow(m_offset > kWindowRows / 2 ? m_offset - kWindowRows / 2 : 0);
    return true;
}

bool ResultSetModel::moveWindowForward()
{
    const db::ResultSet *result = shown();
    // A window that is not full yet grows through fetchMore instead of moving.
    if (!result || static_cast<std::size_t>(m_rows) < kWindowRows)
        return false;
    const std::size_t end = m_offset + static_cast<std::size_t>(m_rows);
    if (end >= result->fetchedCount() && !m_dataSource.DataSet().CanFetchMore())
        return false;
    // The moved window may start part empty: with 100 rows fetched and a window of 100, offset 50
    // shows 50 rows, and fetchMore adds the rest.
    moveWindow(m_offset + kWindowRows / 2);
    return true;
}

// AboutToReset begins a model reset that the next Opened, Closed or DataChanged ends; m_resetting
// pairs the two, so a repeated event does not begin a second one.
void ResultSetModel::onChanged(db::DataSetEvent event)
{
    const db::ResultSet *result = shown();
    const std::size_t fetched = result ? result->fetchedCount() : 0;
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
    case db::DataSetEvent::DataChanged: {
        if (!m_resetting)
            beginResetModel();
        // DataChanged keeps the window's place where it can, while opening or closing starts again
        // from the top.
        if (event != db::DataSetEvent::DataChanged)
            m_offset = 0;
        const std::size_t current = result ? m_dataSource.DataSet().RecNo() : 0;
        // The window moves if the current row lies outside it or its offset is past the fetched
        // rows. The minimum of 1 keeps offset 0 valid for an empty set.
        if (current < m_offset || current >= m_offset + kWindowRows || m_offset >= std::max<std::size_t>(fetched, 1))
            m_offset = windowAround(current, fetched);
        m_rows = rowsFrom(m_offset);
        m_columns = result ? static_cast<int>(result->columns().size()) : 0;
        m_markedRow = currentRow();
        m_resetting = false;
        endResetModel();
        return;
    }
    case db::DataSetEvent::RowsFetched: {
        const int rows = rowsFrom(m_offset);
        // Rows let go and read again elsewhere are shown now.
        if (m_rows > 0 && m_columns > 0 && m_dataSource.DataSet().ReadsSlowly())
            emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
        if (rows > m_rows) {
            // The last row is inclusive: growing from 100 to 150 rows announces 100 to 149. A
            // lower count changes nothing here.
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        }
        return;
    }
    case db::DataSetEvent::CurrentChanged:
    case db::DataSetEvent::StateChanged: {
        // A current row that is not fetched yet leaves the window alone, as no window could show
        // it.
        if (result && modelRow(m_dataSource.DataSet().RecNo()) < 0 && m_dataSource.DataSet().RecNo() < fetched) {
            // The current row left the window (First, Last, a jump): the window goes with it.
            moveWindow(windowAround(m_dataSource.DataSet().RecNo(), fetched));
            // The reset in moveWindow has already renewed the mark. If the offset stayed the same
            // nothing was reset, and the code below updates the headers.
            if (modelRow(m_dataSource.DataSet().RecNo()) >= 0)
                return;
        }
        // The old row must lose its sign and the new one gain it; on StateChanged they may be the
        // same row with a different sign.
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
    case db::DataSetEvent::OtherRowsChanged:
        // The rows shown stay as they were read; the window tells the user.
        return;
    }
}

} // namespace rowsifter::ui
