#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

// How the duplicate finder and the de-duplication compare text values. Values that are not text
// (integers, reals, blobs) and NULL are always compared as they are; a text is compared by its
// key.
//   Exact:       the text itself, under the column's collation (the engine's own comparison).
//   Normalized:  Unicode NFKC (full-width forms and the ideographic space become their ordinary
//                forms), then full case folding, then white space (Unicode White_Space) trimmed
//                at both ends and each inner run replaced by one ASCII blank. "  Ｈｅｌｌｏ\u3000
//                World " and "hello world" share the key "hello world".
//   Fingerprint: the Normalized key without accents (NFD, nonspacing marks dropped, NFC), split
//                into words at every character that is neither a letter nor a digit (a spacing
//                mark that follows a letter stays with it), the distinct words sorted by code
//                point and joined by one blank. "朝阳区 北京市" and "北京市，朝阳区" share the key
//                "北京市 朝阳区"; so do "a-b" and "b a".
// Keys are compared byte by byte. A key may be empty (a text of blanks; of punctuation under
// Fingerprint): such texts group together, and apart from NULL. A text that is not valid UTF-8
// is its own key, so it groups only with the very same bytes.
enum class MatchMode { Exact, Normalized, Fingerprint };

// The mode of a name ("exact", "normalized", "fingerprint"), nullopt for another name.
std::optional<MatchMode> matchModeNamed(std::string_view name);
std::string_view matchModeName(MatchMode mode);

// Makes the keys of texts, one after another. Keeps its buffers from call to call, so that once
// they have grown a key costs no allocation. Not thread-safe: one maker per thread.
class MatchKeyMaker {
public:
    // The key of `text` (UTF-8) under `mode`; the text itself under Exact. The view stays valid
    // until the next call. Throws std::bad_alloc when memory runs out and std::runtime_error when
    // the key would be too long for the Unicode library (over 2^31 UTF-16 units).
    std::string_view key(MatchMode mode, std::string_view text);

private:
    struct Units {
        std::vector<char16_t> data; // never shrinks; `length` units are in use
        std::int32_t length = 0;
        char16_t *reserve(std::size_t units);
    };

    std::string_view asciiKey(MatchMode mode, std::string_view text);
    std::string_view fingerprintOf(std::string_view normalized);

    Units m_first;
    Units m_second;
    std::string m_utf8;
    std::string m_key;
    std::vector<std::string_view> m_words;
};

// The key of one text, with a maker of its own.
std::string matchKey(MatchMode mode, std::string_view text);

} // namespace rowsifter::db
