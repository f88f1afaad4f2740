#include "DoomedRowids.h"

#include "GroupMaximumSql.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/ScopedAggregate.h"
#include "db/engine/Statement.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace rowsifter::dedup {

namespace {

constexpr const char *kFunction = "rowsifter_doomed_rowids";

// One group's state, in memory the engine zeroes and owns. Most groups hold a single row, so
// the first row needs no allocation of its own.
struct GroupState {
    bool started;
    std::int64_t bestId;
    std::int64_t bestRowid;
    std::int64_t firstRowid;
    std::int64_t firstId;
    std::vector<std::pair<std::int64_t, std::int64_t>> *more; // further (rowid, keep-by value) pairs
};

// Called with (row number, keep-by value) for each row of a group; at the group's end, lists
// the row numbers of the rows whose value is below the group's largest (above its smallest).
class DoomedRowCollector : public db::AggregateFunction {
public:
    DoomedRowCollector(bool keepLargest, bool withKept) : m_keepLargest(keepLargest), m_withKept(withKept) {}

    void step(db::AggregateCall &call) override
    {
        const db::StorageClass idType = call.argumentType(1);
        if (idType == db::StorageClass::Null)
            return; // a row without id never goes and sets no maximum
        if (idType != db::StorageClass::Integer) {
            nonIntegerId = true;
            throw std::runtime_error("an id that is not an integer");
        }
        GroupState &state = call.groupState<GroupState>();
        const std::int64_t rowid = call.integerArgument(0);
        const std::int64_t id = call.integerArgument(1);
        if (!state.started) {
            state = {true, id, rowid, rowid, id, nullptr};
            return;
        }
        if (!state.more)
            state.more = new std::vector<std::pair<std::int64_t, std::int64_t>>;
        state.more->emplace_back(rowid, id);
        if (m_keepLargest ? id > state.bestId : id < state.bestId) {
            state.bestId = id;
            state.bestRowid = rowid;
        }
    }

    // Called once per group, also when the statement stops early, so it always frees the group.
    void finish(db::AggregateCall &call) override
    {
        GroupState *state = call.existingGroupState<GroupState>();
        if (!state || !state->more)
            return;
        const std::unique_ptr<std::vector<std::pair<std::int64_t, std::int64_t>>> more(std::exchange(state->more, nullptr));
        const auto goes = [&](std::int64_t id) { return m_keepLargest ? id < state->bestId : id > state->bestId; };
        const std::size_t before = doomed.size();
        if (goes(state->firstId))
            doomed.push_back(state->firstRowid);
        for (const auto &[rowid, id] : *more) {
            if (goes(id))
                doomed.push_back(rowid);
        }
        if (doomed.size() > before) {
            ++groups;
            if (m_withKept)
                kept.push_back(state->bestRowid);
        }
    }

    std::vector<std::int64_t> doomed;
    std::int64_t groups = 0;
    std::vector<std::int64_t> kept;
    bool nonIntegerId = false;

private:
    bool m_keepLargest;
    bool m_withKept;
};

} // namespace

std::optional<DoomedRowids> collectDoomedRowids(db::TFDConnection &connection, const QuotedRule &rule,
                                                const db::QuotedName &rowNumber, bool withKept)
{
    // Under a match mode the key function stands in the GROUP BY, so the engine sorts by the keys,
    // computing each once, where an index on the fields would have saved the sort.
    const std::string groups = groupingTerms(rule);
    DoomedRowCollector collector(rule.keep == DuplicateRule::Keep::Largest, withKept);
    {
        db::ScopedAggregate registration(connection, kFunction, 2, collector);
        // Qualified names, so that an empty or unknown field fails instead of forming one group.
        db::Statement grouping(connection, std::string("SELECT ") + kFunction + "(" + qualified(rule.table, rowNumber) +
                                               ", " + qualified(rule.table, rule.keepBy) + ") FROM " + rule.table +
                                               groupedRowsCondition(rule) + " GROUP BY " + groups);
        try {
            grouping.run();
        } catch (const db::DatabaseError &) {
            if (!collector.nonIntegerId)
                throw;
            return std::nullopt;
        }
    }
    std::ranges::sort(collector.doomed);
    std::ranges::sort(collector.kept);
    return DoomedRowids{std::move(collector.doomed), collector.groups, std::move(collector.kept)};
}

} // namespace rowsifter::dedup
