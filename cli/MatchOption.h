#pragma once

#include "CliCommand.h"

#include "db/match/MatchKey.h"

namespace rowsifter::cli {

// The --match of the command line; exact when absent. Throws UsageError for another value.
db::MatchMode matchModeOf(const CliArgs &args);

} // namespace rowsifter::cli
