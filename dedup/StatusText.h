#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rowsifter::dedup {

// The status line of a command: label, count, " 耗时", duration, "毫秒", no other blanks.
// statusText("重复数据:", "12", 35) is "重复数据:12 耗时35毫秒".
std::string statusText(std::string_view label, std::string_view count, std::int32_t durationMs);
std::string statusText(std::string_view label, std::int64_t count, std::int32_t durationMs);

} // namespace rowsifter::dedup
