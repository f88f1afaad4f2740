/*
 * Joins the status line piece by piece; the integer overload only turns its count into digits and
 * hands over to the text one.
 */
#include "StatusText.h"

namespace rowsifter::dedup {

std::string statusText(std::string_view label, std::string_view count, std::int32_t durationMs)
{
    std::string text(label);
    text += count;
    text += " 耗时";
    text += std::to_string(durationMs);
    text += "毫秒";
    return text;
}

std::string statusText(std::string_view label, std::int64_t count, std::int32_t durationMs)
{
    return statusText(label, std::to_string(count), durationMs);
}

} // namespace rowsifter::dedup
