/*
 * Builds the quoted identifier in one pass: a"b becomes "a""b", and an empty name becomes two
 * quotes.
 */
#include "QuotedIdentifier.h"

namespace rowsifter::db {

std::string quoteIdentifier(std::string_view bareName)
{
    std::string quoted;
    quoted.reserve(bareName.size() + 2);
    quoted += '"';
    for (const char c : bareName) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace rowsifter::db
