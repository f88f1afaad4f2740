#pragma once

#include "DuplicateRule.h"

#include "db/sql/QuotedName.h"

#include <string>
#include <vector>

namespace rowsifter::dedup {

// A rule with its table, as the statements of de-duplication and the finder use them: every
// name quoted once, where the command takes the table and rule in, and never again. The table is
// the file's (main."t"), as the table list shows it, whatever temporary table has its name.
struct QuotedRule {
    QuotedRule(const std::string &table, const DuplicateRule &rule);

    db::QuotedName table;
    std::vector<db::QuotedName> fields;
    db::QuotedName keepBy;
    DuplicateRule::Keep keep;
    db::MatchMode match;
    DuplicateRule::Nulls nulls;
};

} // namespace rowsifter::dedup
