#pragma once

#include <string>
#include <string_view>

namespace rowsifter::db {

// Writes a bare catalogue name as an SQL identifier: in double quotes, an embedded double
// quote doubled. Every table, view and column name enters SQL through this function.
std::string quoteIdentifier(std::string_view bareName);

} // namespace rowsifter::db
