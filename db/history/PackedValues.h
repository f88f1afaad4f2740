#pragma once

#include "db/engine/Statement.h"
#include "db/engine/Value.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

// The values of one row as the record of changes keeps them: one blob, each value with its
// storage class and its exact bytes (an integer or a real as its 8 bytes, a text or a blob with
// its length), so that it comes back exactly as it went in, whatever the number of columns.
void packValues(std::span<const ColumnView> values, std::string &out);
// The same, appended to what `out` holds: several rows' values in one blob.
void appendPackedValues(std::span<const ColumnView> values, std::string &out);

// The values that packValues wrote. Throws DatabaseError when the bytes are no such list (a
// damaged record).
std::vector<Value> unpackValues(std::string_view packed);

} // namespace rowsifter::db
