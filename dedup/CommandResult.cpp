/*
 * Composes the status line from a label chosen by the command, the count and the duration.
 */
#include "CommandResult.h"

#include <string_view>

namespace rowsifter::dedup {

namespace {

std::string_view labelOf(Command command)
{
    switch (command) {
    case Command::FindDuplicates:
        return "重复数据:";
    case Command::DeleteDuplicates:
        return "去重完成";
    case Command::PreviewTable:
    case Command::CountRecords:
        return "总数据:";
    case Command::RunFreeSQL:
        return "共";
    }
    // Reached only by a value outside the enumeration, which gets an empty label.
    return {};
}

} // namespace

std::string statusText(const CommandResult &result)
{
    std::string text(labelOf(result.command));
    // The count is 0 for this command and would read as if nothing had been deleted.
    if (result.command != Command::DeleteDuplicates)
        text += std::to_string(result.count);
    text += " 耗时";
    text += std::to_string(result.elapsedMs);
    text += "毫秒";
    return text;
}

} // namespace rowsifter::dedup
