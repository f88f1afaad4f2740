/*
 * Copies a rule while quoting its names; the fields keep their order, and repeated ones stay
 * repeated.
 */
#include "QuotedRule.h"

namespace rowsifter::dedup {

QuotedRule::QuotedRule(const std::string &table, const DuplicateRule &rule)
    : table(db::QuotedName::inMain(table)), keepBy(rule.keepBy), keep(rule.keep), match(rule.match),
      nulls(rule.nulls)
{
    for (const std::string &field : rule.fields)
        fields.emplace_back(field);
}

} // namespace rowsifter::dedup
