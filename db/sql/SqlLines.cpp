/*
 * Splits statement text into lines and joins them again, calling the owner's hook ahead of each
 * change, while the old lines are still in place.
 */
#include "SqlLines.h"

namespace rowsifter::db {

void SqlLines::Clear()
{
    // With nothing to clear the hook is not called.
    if (m_lines.empty())
        return;
    m_beforeChange();
    m_lines.clear();
}

void SqlLines::Add(std::string_view line)
{
    m_beforeChange();
    m_lines.emplace_back(line);
}

void SqlLines::SetOneLine(std::string_view statement)
{
    m_beforeChange();
    m_lines.assign(1, std::string(statement));
}

void SqlLines::Text(std::string_view text)
{
    m_beforeChange();
    m_lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const auto breakAt = text.find_first_of("\r\n", start);
        if (breakAt == std::string_view::npos) {
            m_lines.emplace_back(text.substr(start));
            break;
        }
        m_lines.emplace_back(text.substr(start, breakAt - start));
        start = breakAt + 1;
        // CR LF counts as one break: without this skip, "a\r\nb" would give an empty line between
        // a and b.
        if (text[breakAt] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

std::string SqlLines::Text() const
{
    std::string joined;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // A lone LF or CR in the text set thus comes back as CR LF.
        if (i > 0)
            joined += "\r\n";
        joined += m_lines[i];
    }
    return joined;
}

} // namespace rowsifter::db
