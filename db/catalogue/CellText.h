#pragma once

#include "FieldKind.h"
#include "db/engine/Value.h"

#include <string>
#include <string_view>

namespace rowsifter::db {

// The text of one grid cell. Memo, wide-memo and blob kinds never show their value: the cell
// reads the kind's name in parentheses, in capitals when the value is not NULL ("(WIDEMEMO)")
// and as written when it is ("(WideMemo)"). Every other cell shows its stored value in a
// locale-independent form: NULL empty, integers in decimal digits, reals to 15 significant
// digits (as the engine itself writes them, without binary noise), text as stored, and a blob
// value in a column of another kind as upper-case hex digits.
std::string cellDisplayText(const FieldKind &kind, const Value &value);

// The value that text typed into a cell of this kind stands for: NULL for an empty cell; an
// integer for an integer or boolean kind when the text is one (decimal digits, a sign); a real
// for a floating, decimal or currency kind when the text is a number; else the text itself, as
// SQLite keeps any value in any column.
Value valueFromCellText(const FieldKind &kind, std::string_view text);

// Whether the grid may edit a cell of this kind as text. Whether a column is written back at
// all (it must come straight from the update table) is decided elsewhere.
bool isEditableInPlace(const FieldKind &kind);

} // namespace rowsifter::db
