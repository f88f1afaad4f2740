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

} // namespace rowsifter::cli
