/*
 * Holds one row's pending change from the start of an edit or insert until end() forgets it. The
 * state picks whether post() updates or inserts; post() does not change it, so the caller ends the
 * change with end().
 */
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
        // Being set is what counts: a column set to NULL is still a given one.
        m_given[column] = true;
        m_modified = true;
    } else {
        // Compares whole rows, so putting the old value back makes post() write nothing.
        m_modified = m_row != m_oldValues;
    }
}

std::optional<WrittenRow> RowEditor::post(TFDConnection &connection, const EditTarget &target,
                                          std::optional<std::int64_t> rowNumber)
{
    if (m_state == DataSetState::Edit)
        return m_modified ? postUpdate(connection, target, m_oldValues, m_row, rowNumber) : std::nullopt;
    if (m_state == DataSetState::Insert)
        return postInsert(connection, target, m_row, m_given);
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
