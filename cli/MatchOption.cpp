/*
 * Turns the words given to --match and --nulls into the enums that the comparison takes; a
 * UsageError thrown here ends in runCli() with the command's usage and status 2.
 */
#include "MatchOption.h"

namespace rowsifter::cli {

db::MatchMode matchModeOf(const CliArgs &args)
{
    const std::string *name = args.value("--match");
    if (!name)
        return db::MatchMode::Exact;
    if (const std::optional<db::MatchMode> mode = db::matchModeNamed(*name))
        return *mode;
    throw UsageError("--match is exact, normalized or fingerprint, not " + *name);
}

dedup::DuplicateRule::Nulls nullsOf(const CliArgs &args)
{
    const std::string *name = args.value("--nulls");
    // Only an absent option means the default; an empty word reaches the error below.
    if (!name || *name == "equal")
        return dedup::DuplicateRule::Nulls::Equal;
    if (*name == "distinct")
        return dedup::DuplicateRule::Nulls::Distinct;
    throw UsageError("--nulls is equal or distinct, not " + *name);
}

} // namespace rowsifter::cli
