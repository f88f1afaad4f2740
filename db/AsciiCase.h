#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace rowsifter::db {

// Letter case of ASCII letters only: SQL keywords, catalogue order and parameter names fold
// A to Z and leave every other character as it is, whatever the locale.
inline char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper)
        c = asciiUpper(c);
    return upper;
}

inline std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

} // namespace rowsifter::db
