#pragma once

#include "CliCommand.h"

namespace rowsifter::cli {

// One function per command; each is listed in allCommands().
void runTables(const CliArgs &args, std::ostream &out);
void runViews(const CliArgs &args, std::ostream &out);
void runFields(const CliArgs &args, std::ostream &out);
void runFind(const CliArgs &args, std::ostream &out);
void runInfo(const CliArgs &args, std::ostream &out);
void runColumns(const CliArgs &args, std::ostream &out);
void runDedup(const CliArgs &args, std::ostream &out);
void runPreview(const CliArgs &args, std::ostream &out);
void runCount(const CliArgs &args, std::ostream &out);
void runSql(const CliArgs &args, std::ostream &out);

} // namespace rowsifter::cli
