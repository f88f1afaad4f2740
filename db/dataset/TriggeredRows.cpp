/*
 * Folds the changes that a write's triggers made, in the order given, into one net result for each
 * row they touched. A change updates the before and after flags of the row it left and of the row
 * it reached, and changes to the statement's own row are dropped on the way. A last pass reads the
 * flags to count the rows and, in a table with row numbers, to sort those numbers into three
 * lists.
 */
#include "TriggeredRows.h"

#include <algorithm>

namespace rowsifter::db {

namespace {

using Identity = std::vector<Value>;

// What became of one row in the course of the write.
struct Fate {
    Identity identity;
    bool before = false;       // the row was in the table before the write
    bool after = false;        // and is there after it
    bool renumbered = false;   // it came as another row renumbered to it
};

} // namespace

TriggeredRows triggeredRows(const WatchedChange &own, const std::vector<WatchedChange> &byTriggers, bool byRowNumber)
{
    using Kind = WatchedChange::Kind;
    const auto oldIdentity = [byRowNumber](const WatchedChange &change) {
        return byRowNumber ? Identity{change.oldRowid} : change.oldKey;
    };
    const auto newIdentity = [byRowNumber](const WatchedChange &change) {
        return byRowNumber ? Identity{change.newRowid} : change.newKey;
    };
    // An updated row has two identities here, old and new, so a trigger's change is skipped
    // whichever of them it carries.
    std::vector<Identity> written;
    if (own.kind != Kind::Insert)
        written.push_back(oldIdentity(own));
    if (own.kind != Kind::Delete)
        written.push_back(newIdentity(own));
    const auto isWritten = [&written](const Identity &identity) {
        return std::find(written.begin(), written.end(), identity) != written.end();
    };

    // Few rows as a rule: a search through the list is cheaper than ordering values.
    std::vector<Fate> fates;
    // `before` matters when the row is first met: its first change shows whether the table had it,
    // and later changes alter `after` alone.
    const auto fateOf = [&fates](const Identity &identity, bool before) -> Fate & {
        const auto known = std::find_if(fates.begin(), fates.end(),
                                        [&identity](const Fate &fate) { return fate.identity == identity; });
        if (known != fates.end())
            return *known;
        fates.push_back({identity, before, before, false});
        return fates.back();
    };
    for (const WatchedChange &change : byTriggers) {
        const Identity from = change.kind == Kind::Insert ? Identity{} : oldIdentity(change);
        const Identity to = change.kind == Kind::Delete ? Identity{} : newIdentity(change);
        if ((!from.empty() && isWritten(from)) || (!to.empty() && isWritten(to)))
            continue;
        if (change.kind == Kind::Delete) {
            fateOf(from, true).after = false;
        } else if (change.kind == Kind::Insert) {
            fateOf(to, false).after = true;
        } else if (from == to) {
            fateOf(from, true).after = true;
        } else {
            // This assignment must be complete before the next fateOf, which may grow the vector
            // and leave the reference dangling.
            fateOf(from, true).after = false;
            Fate &target = fateOf(to, false);
            target.after = true;
            target.renumbered = true;
        }
    }

    TriggeredRows rows;
    for (const Fate &fate : fates) {
        // A renumbering makes two fates but one row: 5 moved to a free 9 counts through 5, which
        // was there before, and not through 9.
        if (fate.before || (fate.after && !fate.renumbered))
            ++rows.rows;
        if (!byRowNumber)
            continue;
        // Past the byRowNumber check an identity is exactly one integer; a key's values may be of
        // other types.
        const std::int64_t number = std::get<std::int64_t>(fate.identity.front());
        if (fate.before && !fate.after)
            rows.gone.push_back(number);
        else if (!fate.before && fate.after)
            rows.come.push_back(number);
        else if (fate.before && fate.after)
            rows.changed.push_back(number);
    }
    std::sort(rows.gone.begin(), rows.gone.end());
    std::sort(rows.come.begin(), rows.come.end());
    std::sort(rows.changed.begin(), rows.changed.end());
    return rows;
}

} // namespace rowsifter::db
