#pragma once

#include <cstdint>
#include <string>

namespace rowsifter::dedup {

enum class Command { FindDuplicates, DeleteDuplicates, PreviewTable, CountRecords, RunFreeSQL };

// What a command hands back to the window or the command-line tool: what it counted and how
// long it took. The edges turn it into text with statusText.
struct CommandResult {
    Command command;
    std::int64_t count = 0;     // rows listed, shown or counted; 0 for DeleteDuplicates
    std::int32_t elapsedMs = 0; // later minus earlier tick reading
    bool operator==(const CommandResult &) const = default;
};

// The status line of a command: a label, the count, " 耗时", the duration and "毫秒", with no
// other blanks ("重复数据:12 耗时35毫秒", "总数据:8 耗时16毫秒", "共0 耗时3毫秒"); the
// de-duplication has no count ("去重完成 耗时120毫秒").
std::string statusText(const CommandResult &result);

} // namespace rowsifter::dedup
