#pragma once

#include <string>
#include <string_view>

namespace rowsifter::db {

// A name or a value as it stands in a one-line message: a backslash, tab, line feed and carriage
// return written \\, \t, \n and \r, as the command-line tool writes names and values; a NUL byte,
// which would end the message where it is read as a C string, \0.
std::string messageText(std::string_view text);

} // namespace rowsifter::db
