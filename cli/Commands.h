/*
 * Declares the functions that the command table points to. They share one signature because
 * CliCommand::run is a plain function pointer. Each gets arguments already split and counted,
 * writes data to out, and reports failure by throwing instead of returning a status.
 */
#pragma once

#include "CliCommand.h"

namespace rowsifter::cli {

// One function per command; each is listed in allCommands().
void runTables(const CliArgs &args, std::ostream &out, std::ostream &err);
void runViews(const CliArgs &args, std::ostream &out, std::ostream &err);
void runFields(const CliArgs &args, std::ostream &out, std::ostream &err);
void runFind(const CliArgs &args, std::ostream &out, std::ostream &err);
void runInfo(const CliArgs &args, std::ostream &out, std::ostream &err);
void runColumns(const CliArgs &args, std::ostream &out, std::ostream &err);
void runDedup(const CliArgs &args, std::ostream &out, std::ostream &err);
void runPreview(const CliArgs &args, std::ostream &out, std::ostream &err);
void runCount(const CliArgs &args, std::ostream &out, std::ostream &err);
void runSql(const CliArgs &args, std::ostream &out, std::ostream &err);
void runUndo(const CliArgs &args, std::ostream &out, std::ostream &err);

} // namespace rowsifter::cli
