/*
 * Escapes the text byte by byte in one pass, so that a message stays on one line.
 */
#include "MessageText.h"

namespace rowsifter::db {

std::string messageText(std::string_view text)
{
    std::string written;
    written.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Escaped too, so that a backslash followed by the letter n stays distinct from a line
        // feed.
        case '\\':
            written += "\\\\";
            break;
        case '\t':
            written += "\\t";
            break;
        case '\n':
            written += "\\n";
            break;
        case '\r':
            written += "\\r";
            break;
        case '\0':
            written += "\\0";
            break;
        default:
            written += c;
        }
    }
    return written;
}

} // namespace rowsifter::db
