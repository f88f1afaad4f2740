#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

// The statement text of a query, kept as lines. Every change first calls the owner's hook,
// which closes the query, so a result set never outlives the text that produced it.
class SqlLines {
public:
    explicit SqlLines(std::function<void()> beforeChange) : m_beforeChange(std::move(beforeChange)) {}

    void Clear();
    void Add(std::string_view line);
    // Replaces all lines by `statement` as one line, line breaks inside it included, so that a
    // name holding a line break reaches the engine unchanged.
    void SetOneLine(std::string_view statement);
    // Replaces all lines by `text` split at its line breaks (CR LF, LF or CR); a break at the
    // very end starts no further line. Closes the query even when the text is the same.
    void Text(std::string_view text);
    // The statement: the lines joined with CR LF, no break after the last line.
    std::string Text() const;

    std::size_t Count() const { return m_lines.size(); }
    const std::string &operator[](std::size_t index) const { return m_lines.at(index); }

private:
    std::function<void()> m_beforeChange;
    std::vector<std::string> m_lines;
};

} // namespace rowsifter::db
