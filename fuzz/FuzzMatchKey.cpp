// Any bytes as a text through both match keys: no fault, the same keys as a fresh maker gives
// (what a long run leaves in the buffers changes nothing), and keys of their form: no blank at
// either end nor two in a row, and a fingerprint's words distinct and ascending.
#include "db/match/MatchKey.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool isUtf8(std::string_view text)
{
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &error);
    return error != U_INVALID_CHAR_FOUND;
}

bool wellFormed(std::string_view key, bool words)
{
    if (key.empty())
        return true;
    if (key.front() == ' ' || key.back() == ' ' || key.find("  ") != std::string_view::npos)
        return false;
    if (!words)
        return true;
    std::string_view previous;
    for (std::size_t start = 0; start <= key.size();) {
        const std::size_t end = std::min(key.find(' ', start), key.size());
        const std::string_view word = key.substr(start, end - start);
        if (!previous.empty() && !(previous < word))
            return false;
        previous = word;
        start = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using rowsifter::db::MatchMode;
    static rowsifter::db::MatchKeyMaker shared;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const bool utf8 = isUtf8(text);
    for (const MatchMode mode : {MatchMode::Normalized, MatchMode::Fingerprint}) {
        const std::string key(shared.key(mode, text));
        if (key != rowsifter::db::matchKey(mode, text))
            std::abort();
        if (utf8 && !wellFormed(key, mode == MatchMode::Fingerprint))
            std::abort();
    }
    return 0;
}
