#pragma once

#include <ostream>

namespace rowsifter::cli {

// The manual page of rowsifter-cli, in roff, made from the command table and the words of
// --help (HelpText.h).
void writeManPage(std::ostream &out);

} // namespace rowsifter::cli
