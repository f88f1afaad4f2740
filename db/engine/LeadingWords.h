#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

// The first word of each statement of `text`, in ASCII capitals, with the statements split as
// the engine runs them one after another: at each semicolon that ends a complete statement, so
// that the body of a CREATE TRIGGER, semicolons and all, stays inside its statement. Comments,
// blanks, byte-order marks (which the engine reads as blanks) and string literals before the
// word are passed over, and so is an EXPLAIN or EXPLAIN QUERY PLAN in front: the word is that of
// the statement explained, which the engine prepares all the same. A statement that begins with
// anything else (a quoted name) gives "", and an empty one (a lone semicolon) gives nothing.
// The text ends at its first NUL, as it does for the engine. Nothing is prepared, so a
// statement may name a table that an earlier one creates.
std::vector<std::string> leadingWords(std::string_view text);

} // namespace rowsifter::db
