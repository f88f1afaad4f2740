#pragma once

#include "CliCommand.h"

#include "db/match/MatchKey.h"
#include "dedup/DuplicateRule.h"

namespace rowsifter::cli {

// How find and dedup compare rows, as the command line says.

// The --match of the command line; exact when absent. Throws UsageError for another value.
db::MatchMode matchModeOf(const CliArgs &args);

// The --nulls of the command line; equal when absent. Throws UsageError for another value.
dedup::DuplicateRule::Nulls nullsOf(const CliArgs &args);

} // namespace rowsifter::cli
