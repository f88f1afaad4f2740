#pragma once

#include "EditTarget.h"
#include "RowCache.h"
#include "RowChange.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

enum class DataSetState {
    Browse, // moving through the rows
    Edit,   // the current row has changes not yet written
    Insert, // the current row is new and not yet written
};

// The pending change of the current row: its values as they were and as the user is changing
// them, and which columns of a new row were given. Posting writes it through RowChange.h. Knows
// nothing of positions: the query places the row.
class RowEditor {
public:
    DataSetState state() const { return m_state; }
    // Whether the pending row has a value that differs from what it had.
    bool modified() const { return m_modified; }

    void beginEdit(const Row &current);
    void beginInsert(std::size_t columns);
    // The row as the user is changing it, and as it was.
    const Row &row() const { return m_row; }
    const Row &oldValues() const { return m_oldValues; }
    void setValue(std::size_t column, Value value);

    // Writes the pending change; `rowNumber` is the edited row's number where the rows are read
    // by it. Returns the row as the table now holds it, or nullopt when nothing was written (an
    // edit that changed nothing). A failure leaves the database as it was and the change
    // pending, and is thrown.
    std::optional<WrittenRow> post(TFDConnection &connection, const EditTarget &target,
                                   std::optional<std::int64_t> rowNumber);
    // Back to browsing; the pending change is forgotten.
    void end();

private:
    DataSetState m_state = DataSetState::Browse;
    Row m_row;
    Row m_oldValues;
    std::vector<bool> m_given; // the columns of a new row given a value
    bool m_modified = false;
};

} // namespace rowsifter::db
