#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace rowsifter::db {

// Character classes, letter case and blanks of ASCII only. SQL keywords, type names, catalogue
// order and parameter names fold A to Z and leave every other byte as it is. None of this asks
// the C locale functions: Qt adopts the user's locale, and the window and the command-line tool
// must classify bytes above 0x7F alike (as no letter, no blank).

inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Blank, tab, line feed, carriage return, form feed and vertical tab.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
        c = asciiLower(c);
    return lower;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

inline bool isAsciiBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isAsciiSpace); }

// `text` without the ASCII blanks at either end.
inline std::string_view trimAscii(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace rowsifter::db
