#include "RowEditor.h"

#include "RowChange.h"

namespace rowsifter::db {

void RowEditor::beginEdit(const Row &current)
{
    m_row = current;
    m_oldValues = current;
    m_state = DataSetState::Edit;
    m_modified = false;
}

void RowEditor::beginInsert(std::size_t columns)
{
    m_row.assign(columns, Value{});
    m_oldValues.clear();
    m_given.assign(columns, false);
    m_state = DataSetState::Insert;
    m_modified = false;
}

void RowEditor::setValue(std::size_t column, Value value)
{
    m_row[column] = std::move(value);
    if (m_state == DataSetState::Insert) {
        m_given[column] = true;
        m_modified = true;
    } else {
        m_modified = m_row != m_oldValues;
    }
}

std::optional<Row> RowEditor::post(TFDConnection &connection, const EditTarget &target)
{
    if (m_state == DataSetState::Edit) {
        if (!m_modified || !postUpdate(connection, target, m_oldValues, m_row))
            return std::nullopt;
        return m_row;
    }
    if (m_state == DataSetState::Insert) {
        if (std::optional<Row> stored = postInsert(connection, target, m_row, m_given))
            return stored;
        return m_row;
    }
    return std::nullopt;
}

void RowEditor::end()
{
    m_state = DataSetState::Browse;
    m_modified = false;
    m_row.clear();
    m_oldValues.clear();
    m_given.clear();
}

} // namespace rowsifter::db
