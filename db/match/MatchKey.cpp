#include "MatchKey.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>

namespace rowsifter::db {

namespace {

constexpr auto kMaxUnits = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

[[noreturn]] void fail(UErrorCode error)
{
    if (error == U_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    throw std::runtime_error(std::string("cannot make the key of a text: ") + u_errorName(error));
}

std::int32_t units(std::size_t count)
{
    if (count > kMaxUnits)
        fail(U_BUFFER_OVERFLOW_ERROR);
    return static_cast<std::int32_t>(count);
}

struct Normalizers {
    const UNormalizer2 *nfkc;
    const UNormalizer2 *nfd;
    const UNormalizer2 *nfc;
};

const Normalizers &normalizers()
{
    static const Normalizers instances = [] {
        UErrorCode error = U_ZERO_ERROR;
        const Normalizers found{unorm2_getNFKCInstance(&error), unorm2_getNFDInstance(&error),
                                unorm2_getNFCInstance(&error)};
        if (U_FAILURE(error))
            fail(error);
        return found;
    }();
    return instances;
}

bool isLetterOrDigit(UChar32 c) { return u_isalpha(c) || u_isdigit(c); }

// A mark that takes space of its own (the vowel signs of Indic scripts): part of the word of
// the letter it follows, never a break between words. Nonspacing marks are gone by then.
bool isWordMark(UChar32 c)
{
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// What the rules do to each ASCII character, read from the Unicode library once. A text of ASCII
// alone then needs no conversion: no ASCII character changes under NFKC or NFD, and no two of
// them compose, so the key is made character by character. `usable` is false should the library
// say otherwise of any of them; every text then takes the general way.
struct AsciiRules {
    bool usable = true;
    std::array<char, 128> folded{};
    std::array<bool, 128> space{};
    std::array<bool, 128> word{};
};

const AsciiRules &asciiRules()
{
    static const AsciiRules rules = [] {
        const Normalizers &normal = normalizers();
        AsciiRules made;
        for (char16_t c = 0; c < 128; ++c) {
            UErrorCode error = U_ZERO_ERROR;
            std::array<char16_t, 4> folded{};
            const std::int32_t length =
                u_strFoldCase(folded.data(), static_cast<std::int32_t>(folded.size()), &c, 1, U_FOLD_CASE_DEFAULT, &error);
            const bool stable = unorm2_isNormalized(normal.nfkc, &c, 1, &error) &&
                                unorm2_isNormalized(normal.nfd, &c, 1, &error) && u_charType(c) != U_NON_SPACING_MARK;
            if (U_FAILURE(error) || length != 1 || folded[0] >= 128 || !stable)
                made.usable = false;
            made.folded[c] = static_cast<char>(folded[0]);
            made.space[c] = u_isUWhiteSpace(c);
            made.word[c] = isLetterOrDigit(c);
        }
        return made;
    }();
    return rules;
}

bool isAscii(std::string_view text)
{
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Text that `fill(destination, capacity, error)` writes, into `to`: first into `guess` units,
// and when that is too few, once more into as many as the library asked for.
template <typename Fill>
void fillUnits(std::vector<char16_t> &to, std::int32_t &length, std::size_t guess, Fill fill)
{
    const std::int32_t capacity = units(std::clamp<std::size_t>(guess, 1, kMaxUnits));
    if (to.size() < static_cast<std::size_t>(capacity))
        to.resize(static_cast<std::size_t>(capacity));
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t written = fill(to.data(), capacity, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        if (to.size() < static_cast<std::size_t>(written))
            to.resize(static_cast<std::size_t>(written));
        error = U_ZERO_ERROR;
        written = fill(to.data(), written, &error);
    }
    if (U_FAILURE(error))
        fail(error);
    length = written;
}

void normalize(const UNormalizer2 *form, const std::vector<char16_t> &from, std::int32_t fromLength,
               std::vector<char16_t> &to, std::int32_t &toLength)
{
    // Most texts are in the form already: a copy then, not a second pass of the library.
    UErrorCode error = U_ZERO_ERROR;
    if (unorm2_spanQuickCheckYes(form, from.data(), fromLength, &error) == fromLength && U_SUCCESS(error)) {
        if (to.size() < from.size())
            to.resize(from.size());
        std::copy_n(from.begin(), fromLength, to.begin());
        toLength = fromLength;
        return;
    }
    fillUnits(to, toLength, static_cast<std::size_t>(fromLength) * 2 + 16,
              [&](char16_t *destination, std::int32_t capacity, UErrorCode *status) {
                  return unorm2_normalize(form, from.data(), fromLength, destination, capacity, status);
              });
}

// Reserves `bytes` at the start of `buffer`, which never shrinks, so its size is its capacity.
char *reserveBytes(std::string &buffer, std::size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return buffer.data();
}

std::string_view toUtf8(const std::vector<char16_t> &from, std::int32_t fromLength, std::string &to)
{
    // At most three bytes for one UTF-16 unit; a pair of them takes four.
    const std::int32_t capacity = units(std::min(static_cast<std::size_t>(fromLength) * 3, kMaxUnits));
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strToUTF8(reserveBytes(to, static_cast<std::size_t>(capacity)), capacity, &length, from.data(), fromLength,
                &error);
    if (U_FAILURE(error))
        fail(error);
    return {to.data(), static_cast<std::size_t>(length)};
}

// The distinct words, sorted by code point (the byte order of UTF-8), joined by one blank.
std::string_view joinSortedWords(std::vector<std::string_view> &words, std::string &to)
{
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::size_t bytes = 0;
    for (const std::string_view word : words)
        bytes += word.size() + 1;
    char *out = reserveBytes(to, bytes);
    std::size_t at = 0;
    for (const std::string_view word : words) {
        if (at > 0)
            out[at++] = ' ';
        std::copy(word.begin(), word.end(), out + at);
        at += word.size();
    }
    return {to.data(), at};
}

} // namespace

std::optional<MatchMode> matchModeNamed(std::string_view name)
{
    for (const MatchMode mode : {MatchMode::Exact, MatchMode::Normalized, MatchMode::Fingerprint}) {
        if (matchModeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

std::string_view matchModeName(MatchMode mode)
{
    switch (mode) {
    case MatchMode::Exact:
        return "exact";
    case MatchMode::Normalized:
        return "normalized";
    case MatchMode::Fingerprint:
        return "fingerprint";
    }
    return "exact";
}

char16_t *MatchKeyMaker::Units::reserve(std::size_t count)
{
    if (data.size() < count)
        data.resize(count);
    return data.data();
}

std::string_view MatchKeyMaker::key(MatchMode mode, std::string_view text)
{
    if (mode == MatchMode::Exact)
        return text;
    if (isAscii(text) && asciiRules().usable)
        return asciiKey(mode, text);

    // UTF-8 to UTF-16 never takes more units than there are bytes.
    const std::int32_t bytes = units(text.size());
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(m_first.reserve(text.size()), bytes, &m_first.length, text.data(), bytes, &error);
    if (error == U_INVALID_CHAR_FOUND || error == U_ILLEGAL_CHAR_FOUND || error == U_TRUNCATED_CHAR_FOUND)
        return text; // not UTF-8: only the very same bytes match it
    if (U_FAILURE(error))
        fail(error);

    const Normalizers &normal = normalizers();
    normalize(normal.nfkc, m_first.data, m_first.length, m_second.data, m_second.length);
    // Full case folding makes at most three units of one.
    fillUnits(m_first.data, m_first.length, static_cast<std::size_t>(m_second.length) * 3 + 16,
              [&](char16_t *destination, std::int32_t capacity, UErrorCode *status) {
                  return u_strFoldCase(destination, capacity, m_second.data.data(), m_second.length,
                                       U_FOLD_CASE_DEFAULT, status);
              });

    // White space trimmed, each inner run one blank.
    const char16_t *folded = m_first.data.data();
    char16_t *collapsed = m_second.reserve(static_cast<std::size_t>(m_first.length));
    std::int32_t length = 0;
    bool blankPending = false;
    for (std::int32_t i = 0; i < m_first.length;) {
        UChar32 c = 0;
        U16_NEXT(folded, i, m_first.length, c);
        if (u_isUWhiteSpace(c)) {
            blankPending = length > 0;
            continue;
        }
        if (blankPending)
            collapsed[length++] = u' ';
        blankPending = false;
        U16_APPEND_UNSAFE(collapsed, length, c);
    }
    m_second.length = length;

    if (mode == MatchMode::Normalized)
        return toUtf8(m_second.data, m_second.length, m_key);

    // Accents off: decomposed, nonspacing marks dropped, composed again.
    normalize(normal.nfd, m_second.data, m_second.length, m_first.data, m_first.length);
    char16_t *decomposed = m_first.data.data();
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < m_first.length;) {
        UChar32 c = 0;
        U16_NEXT(decomposed, i, m_first.length, c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            U16_APPEND_UNSAFE(decomposed, kept, c); // never ahead of the reading position
    }
    m_first.length = kept;
    normalize(normal.nfc, m_first.data, m_first.length, m_second.data, m_second.length);
    return fingerprintOf(toUtf8(m_second.data, m_second.length, m_utf8));
}

std::string_view MatchKeyMaker::fingerprintOf(std::string_view normalized)
{
    m_words.clear();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(normalized.data());
    const auto length = static_cast<std::int32_t>(normalized.size());
    std::int32_t wordStart = -1;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT_UNSAFE(bytes, i, c);
        if (isLetterOrDigit(c) || (wordStart >= 0 && isWordMark(c))) {
            if (wordStart < 0)
                wordStart = at;
        } else if (wordStart >= 0) {
            m_words.push_back(normalized.substr(static_cast<std::size_t>(wordStart), static_cast<std::size_t>(at - wordStart)));
            wordStart = -1;
        }
    }
    if (wordStart >= 0)
        m_words.push_back(normalized.substr(static_cast<std::size_t>(wordStart)));
    return joinSortedWords(m_words, m_key);
}

std::string_view MatchKeyMaker::asciiKey(MatchMode mode, std::string_view text)
{
    const AsciiRules &rules = asciiRules();
    const auto code = [](char c) { return static_cast<unsigned char>(c); };
    if (mode == MatchMode::Normalized) {
        char *out = reserveBytes(m_key, text.size());
        std::size_t length = 0;
        bool blankPending = false;
        for (const char c : text) {
            if (rules.space[code(c)]) {
                blankPending = length > 0;
                continue;
            }
            if (blankPending)
                out[length++] = ' ';
            blankPending = false;
            out[length++] = rules.folded[code(c)];
        }
        return {m_key.data(), length};
    }

    char *folded = reserveBytes(m_utf8, text.size());
    m_words.clear();
    std::size_t wordStart = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = code(text[i]);
        folded[i] = rules.folded[c];
        if (rules.word[c] && !inWord) {
            wordStart = i;
            inWord = true;
        } else if (!rules.word[c] && inWord) {
            m_words.emplace_back(folded + wordStart, i - wordStart);
            inWord = false;
        }
    }
    if (inWord)
        m_words.emplace_back(folded + wordStart, text.size() - wordStart);
    return joinSortedWords(m_words, m_key);
}

std::string matchKey(MatchMode mode, std::string_view text)
{
    MatchKeyMaker maker;
    return std::string(maker.key(mode, text));
}

} // namespace rowsifter::db
