#pragma once

#include "db/engine/Value.h"

#include <string>
#include <vector>

namespace rowsifter::db {

// A table as the history's messages name it: in its display form, as the table list shows it,
// after its database's name unless that is main, escaped for one line (db/sql/MessageText.h).
std::string messageTableName(const std::string &schema, const std::string &table);

// A row's key values as a message lists them: "(a, 1)", each value escaped for one line.
std::string messageKey(const std::vector<Value> &key);

} // namespace rowsifter::db
