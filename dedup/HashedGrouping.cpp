#include "HashedGrouping.h"

#include "db/catalogue/TableLookup.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/DeclaredCollation.h"
#include "db/engine/Statement.h"
#include "db/engine/Value.h"
#include "db/engine/ValueComparison.h"
#include "db/sql/AsciiCase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <queue>
#include <unordered_map>

namespace rowsifter::dedup {

namespace {

// The first scan keeps each row's hash, in blocks that never move: no copy of them all is ever
// made as they grow. All 64 bits: with fewer, values that are all distinct would still share
// some hashes, and a second scan would be needed to tell them apart.
constexpr std::size_t kHashesPerBlock = std::size_t{1} << 20;
constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kRowsPerProgressStep = 8192;

// A hash as the grouping keeps it: never 0, which marks an empty slot.
std::uint64_t keptHash(std::uint64_t hash)
{
    return hash == 0 ? 1 : hash;
}

// The candidate hashes, each with the first of its groups: open addressing, at most two thirds
// full, so that a row whose hash is no candidate is turned away after a probe or two.
class CandidateTable {
public:
    explicit CandidateTable(std::size_t count)
        : m_hashes(std::bit_ceil(std::max<std::size_t>(16, count + count / 2 + 1)), 0),
          m_heads(m_hashes.size(), kNoGroup), m_mask(m_hashes.size() - 1)
    {
    }

    void insert(std::uint64_t hash)
    {
        std::size_t at = slotOf(hash);
        while (m_hashes[at] != 0)
            at = (at + 1) & m_mask;
        m_hashes[at] = hash;
    }

    // The head of the hash's chain of groups; null when the hash is no candidate.
    std::uint32_t *find(std::uint64_t hash)
    {
        for (std::size_t at = slotOf(hash);; at = (at + 1) & m_mask) {
            if (m_hashes[at] == hash)
                return &m_heads[at];
            if (m_hashes[at] == 0)
                return nullptr;
        }
    }

    // Frees the table once no row is looked up in it any more.
    void release()
    {
        std::vector<std::uint64_t>().swap(m_hashes);
        std::vector<std::uint32_t>().swap(m_heads);
    }

private:
    std::size_t slotOf(std::uint64_t hash) const { return static_cast<std::size_t>(hash ^ (hash >> 32)) & m_mask; }

    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint32_t> m_heads;
    std::size_t m_mask;
};

// Sorts hashes 16 bits at a time, lowest first: four linear passes, where a comparison sort of
// a block takes several times as long. `spare` and `counts` are scratch space, kept from block
// to block.
void radixSort(std::vector<std::uint64_t> &hashes, std::vector<std::uint64_t> &spare, std::vector<std::size_t> &counts)
{
    spare.resize(hashes.size());
    for (int shift = 0; shift < 64; shift += 16) {
        counts.assign(65537, 0);
        for (const std::uint64_t hash : hashes)
            ++counts[((hash >> shift) & 0xffff) + 1];
        for (std::size_t i = 1; i < counts.size(); ++i)
            counts[i] += counts[i - 1];
        for (const std::uint64_t hash : hashes)
            spare[counts[(hash >> shift) & 0xffff]++] = hash;
        hashes.swap(spare);
    }
}

// Where a group's values stand in the engine's order of the first field, roughly
// (db::orderPrefix). The finder hands the groups to the engine in this order, so that the
// engine's index of them for the IN test grows at its end instead of at random places: at 10M
// rows that index takes seconds when its pages do not stay in the cache. Any order gives the same
// rows; this one only makes the index cheap.
using EngineOrder = std::uint64_t;

bool anyNull(const std::vector<db::ColumnView> &values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i].type == db::StorageClass::Null)
            return true;
    }
    return false;
}

} // namespace

struct HashedGrouping::Candidates {
    std::vector<std::uint64_t> hashes; // ascending, each once
    std::int64_t rows = 0;             // the rows whose hash is a candidate
    std::size_t keyBytes = 0;          // the average size of a written key
};

// One part of the second scan: the candidate hashes of the part, and the groups met so far,
// each with its key (and, when asked, its first row's values) in one block of bytes.
struct HashedGrouping::Pass {
    struct Group {
        std::uint32_t at;   // where its key starts in `keys`: the key's size, the key, the values
        std::uint32_t next; // the next group of the same hash
    };

    CandidateTable table;
    std::vector<Group> groups;
    std::string keys;

    Pass(const Candidates &candidates, int part, int parts, std::size_t valueBytes)
        : table(candidates.hashes.size() / static_cast<std::size_t>(parts) + 1)
    {
        std::size_t count = 0;
        for (const std::uint64_t hash : candidates.hashes) {
            if (hash % static_cast<std::uint64_t>(parts) == static_cast<std::uint64_t>(part)) {
                table.insert(hash);
                ++count;
            }
        }
        groups.reserve(count + count / 16 + 16);
        keys.reserve((count + count / 16 + 16) * (sizeof(std::uint32_t) + candidates.keyBytes + valueBytes));
    }

    // The group of a row whose key is `key`; kNoGroup when its hash is no candidate of this part.
    // A new group keeps the key and, with `values`, the row's values.
    std::uint32_t groupOf(std::string_view key, std::uint64_t hash, const db::ColumnView *values,
                          GroupingKey &grouping, bool &added)
    {
        added = false;
        std::uint32_t *head = table.find(hash);
        if (!head)
            return kNoGroup;
        for (std::uint32_t group = *head; group != kNoGroup; group = groups[group].next) {
            const std::uint32_t at = groups[group].at;
            std::uint32_t size;
            std::memcpy(&size, keys.data() + at, sizeof size);
            if (size == key.size() && std::memcmp(keys.data() + at + sizeof size, key.data(), size) == 0)
                return group;
        }
        if (keys.size() > std::numeric_limits<std::uint32_t>::max() - key.size() - 4096)
            throw db::DatabaseError(0, "the keys of the duplicate groups take too much memory");
        const auto group = static_cast<std::uint32_t>(groups.size());
        groups.push_back({static_cast<std::uint32_t>(keys.size()), *head});
        *head = group;
        const auto size = static_cast<std::uint32_t>(key.size());
        keys.append(reinterpret_cast<const char *>(&size), sizeof size);
        keys += key;
        if (values)
            grouping.appendComparedValues(values, keys);
        added = true;
        return group;
    }

    // The values kept with a group.
    std::string_view valuesOf(std::uint32_t group) const
    {
        const std::uint32_t at = groups[group].at;
        std::uint32_t size;
        std::memcpy(&size, keys.data() + at, sizeof size);
        return std::string_view(keys).substr(at + sizeof size + size);
    }
};

std::size_t &HashedGrouping::passMemoryBound()
{
    // The scans hold the engine's page cache to a few pages, and the first scan's hashes are
    // freed by then: beside the list of rows to delete, this keeps the largest commands within
    // their memory bound (2 x the page cache + 64 MB above the idle program).
    static std::size_t bound = std::size_t{96} << 20;
    return bound;
}

std::optional<HashedGrouping> HashedGrouping::of(db::TFDConnection &connection, const QuotedRule &rule,
                                                 std::int64_t tableRows)
{
    // Texts come back from a UTF-16 database converted: their bytes are not the ones the engine
    // compares, so the engine groups them itself.
    if (!db::equalsIgnoringAsciiCase(db::toText(connection.ExecSQLScalar("PRAGMA main.encoding")), "UTF-8"))
        return std::nullopt;
    // An ordinary table of the file: a view's or a virtual table's rows need not come back
    // alike in two scans.
    if (!db::lookUpTable(connection, rule.table.bare(), "main"))
        return std::nullopt;
    std::vector<FieldComparison> fields;
    for (const db::QuotedName &field : rule.fields) {
        const std::optional<std::string> collation =
            db::DeclaredCollation::of(connection, "main", rule.table.bare(), field.bare());
        if (!collation)
            return std::nullopt;
        if (rule.match != db::MatchMode::Exact) {
            fields.push_back(FieldComparison::MatchKey); // keys compare byte by byte
            continue;
        }
        const std::optional<FieldComparison> comparison = builtInComparison(*collation);
        if (!comparison)
            return std::nullopt;
        fields.push_back(*comparison);
    }
    return HashedGrouping(connection, rule, std::move(fields), tableRows);
}

HashedGrouping::HashedGrouping(db::TFDConnection &connection, const QuotedRule &rule,
                               std::vector<FieldComparison> fields, std::int64_t tableRows)
    : m_connection(connection), m_rule(rule), m_key(std::move(fields), rule.match), m_tableRows(tableRows)
{
}

std::string HashedGrouping::scanStatement(const std::string &extraColumns) const
{
    std::string columns;
    for (const db::QuotedName &field : m_rule.fields)
        columns += (columns.empty() ? "" : ", ") + qualified(m_rule.table, field);
    return "SELECT " + columns + extraColumns + " FROM " + m_rule.table;
}

void HashedGrouping::beginPass(int pass, int passes)
{
    // Two phases, each of a total known as it begins: the first scan, "grouping", counts itself
    // as the engine steps through the table; the later scans, "comparing", one a part of the
    // candidates, are counted here, the parts one after another.
    if (m_tableRows <= 0)
        return;
    if (pass == 0)
        m_connection.BeginPhase("grouping", m_tableRows);
    else if (pass == 1)
        m_connection.BeginPhase("comparing", m_tableRows * passes);
}

bool HashedGrouping::nextRow(db::Statement &scan, std::int64_t &stepped, std::vector<db::ColumnView> &values)
{
    if (!scan.step())
        return false;
    if (++stepped % kRowsPerProgressStep == 0 && m_tableRows > 0)
        m_connection.AdvancePhase(kRowsPerProgressStep);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = scan.columnView(static_cast<int>(i));
    return true;
}

HashedGrouping::Candidates HashedGrouping::candidates(bool skipRowsWithNull)
{
    beginPass(0, 1);
    const std::size_t fieldCount = m_rule.fields.size();
    db::Statement scan(m_connection, scanStatement({}));
    const KeyHashFunction hash = keyHash();
    std::vector<std::vector<std::uint64_t>> blocks;
    std::vector<db::ColumnView> values(fieldCount);
    std::string key;
    std::size_t rows = 0;
    std::size_t keyBytes = 0;
    while (scan.step()) {
        for (std::size_t i = 0; i < fieldCount; ++i)
            values[i] = scan.columnView(static_cast<int>(i));
        if (skipRowsWithNull && anyNull(values, fieldCount))
            continue;
        m_key.write(values.data(), key);
        if (blocks.empty() || blocks.back().size() == kHashesPerBlock) {
            blocks.emplace_back();
            blocks.back().reserve(kHashesPerBlock);
        }
        blocks.back().push_back(keptHash(hash(key)));
        keyBytes += key.size();
        ++rows;
    }

    // Each block sorted, then merged: a hash seen twice or more in all of them is a candidate.
    {
        std::vector<std::uint64_t> spare;
        std::vector<std::size_t> counts;
        for (std::vector<std::uint64_t> &block : blocks)
            radixSort(block, spare, counts);
    }
    Candidates found;
    found.keyBytes = rows == 0 ? 0 : keyBytes / rows + 1;
    using Head = std::pair<std::uint64_t, std::size_t>; // a block's next hash, and the block
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::vector<std::size_t> next(blocks.size(), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b].empty())
            heads.emplace(blocks[b][0], b);
    }
    std::uint64_t current = 0;
    std::int64_t seen = 0;
    const auto close = [&] {
        if (seen >= 2) {
            found.hashes.push_back(current);
            found.rows += seen;
        }
    };
    while (!heads.empty()) {
        const auto [value, b] = heads.top();
        heads.pop();
        // Within a block, the run of the same hash at once.
        std::size_t &at = next[b];
        std::size_t end = at;
        while (end < blocks[b].size() && blocks[b][end] == value)
            ++end;
        if (value != current || seen == 0) {
            close();
            current = value;
            seen = 0;
        }
        seen += static_cast<std::int64_t>(end - at);
        at = end;
        if (at < blocks[b].size())
            heads.emplace(blocks[b][at], b);
    }
    close();
    return found;
}

void HashedGrouping::forEachDuplicatedGroup(
    const std::function<void(const std::vector<db::ColumnView> &, std::int64_t)> &visit)
{
    const std::size_t fieldCount = m_rule.fields.size();
    // The finder lists no row with a NULL in its fields: such rows need no group.
    Candidates found = candidates(true);
    if (found.hashes.empty())
        return;
    const std::size_t valueBytes = found.keyBytes + fieldCount;
    const std::size_t perGroup = 18 + sizeof(Pass::Group) + 4 + found.keyBytes + valueBytes + sizeof(std::int64_t);
    const int parts = static_cast<int>(std::min<std::size_t>(
        1 + found.hashes.size() * perGroup / std::max<std::size_t>(1, passMemoryBound()), 1024));

    db::Statement scan(m_connection, scanStatement({}));
    const KeyHashFunction hash = keyHash();
    std::vector<db::ColumnView> values(fieldCount);
    std::vector<db::ColumnView> kept;
    std::string key;
    for (int part = 0; part < parts; ++part) {
        beginPass(part + 1, parts);
        Pass pass(found, part, parts, valueBytes);
        std::vector<std::int64_t> counts;
        counts.reserve(pass.groups.capacity());
        scan.reset();
        std::int64_t stepped = 0;
        while (nextRow(scan, stepped, values)) {
            if (anyNull(values, fieldCount))
                continue;
            m_key.write(values.data(), key);
            bool added = false;
            const std::uint32_t group = pass.groupOf(key, keptHash(hash(key)), values.data(), m_key, added);
            if (group == kNoGroup)
                continue;
            if (added)
                counts.push_back(1);
            else
                ++counts[group];
        }
        // The candidates' table is done with: its memory goes to the order of the groups.
        pass.table.release();
        if (part + 1 == parts)
            std::vector<std::uint64_t>().swap(found.hashes);
        std::vector<std::pair<EngineOrder, std::uint32_t>> duplicated;
        for (std::uint32_t group = 0; group < counts.size(); ++group) {
            if (counts[group] < 2)
                continue;
            GroupingKey::readValues(pass.valuesOf(group), fieldCount, kept);
            duplicated.emplace_back(db::orderPrefix(kept.front(), collationOf(m_key.comparison(0))), group);
        }
        std::sort(duplicated.begin(), duplicated.end());
        for (const auto &[order, group] : duplicated) {
            GroupingKey::readValues(pass.valuesOf(group), fieldCount, kept);
            visit(kept, counts[group]);
        }
    }
}

std::optional<DoomedRowids> HashedGrouping::doomedRows(const db::QuotedName &rowNumber, bool withKept)
{
    const std::size_t fieldCount = m_rule.fields.size();
    const bool keepLargest = m_rule.keep == DuplicateRule::Keep::Largest;
    // Made ready first: a keep-by that names no column fails as it always has, duplicates or not.
    db::Statement scan(m_connection, scanStatement(", " + qualified(m_rule.table, rowNumber) + ", " +
                                                   qualified(m_rule.table, m_rule.keepBy)));
    const int rowColumn = static_cast<int>(fieldCount);
    const Candidates found = candidates(m_rule.nulls == DuplicateRule::Nulls::Distinct);
    DoomedRowids doomed;
    if (found.hashes.empty())
        return doomed;
    // Each row but one of a candidate hash may go.
    doomed.rowids.reserve(static_cast<std::size_t>(found.rows) - found.hashes.size());

    // A group's choice so far: the best keep-by value and its row; rows that tie with it are
    // kept beside (rare: keep-by values are mostly distinct).
    struct Best {
        std::int64_t value;
        std::int64_t row;
    };
    const std::size_t perGroup = 18 + sizeof(Pass::Group) + 4 + found.keyBytes + sizeof(Best) + 1;
    const int parts = static_cast<int>(std::min<std::size_t>(
        1 + found.hashes.size() * perGroup / std::max<std::size_t>(1, passMemoryBound()), 1024));

    const KeyHashFunction hash = keyHash();
    std::vector<db::ColumnView> values(fieldCount);
    std::string key;
    for (int part = 0; part < parts; ++part) {
        beginPass(part + 1, parts);
        Pass pass(found, part, parts, 0);
        std::vector<Best> best;
        best.reserve(pass.groups.capacity());
        std::vector<bool> started;     // a keep-by value that is not NULL came
        std::vector<bool> losingRows;  // a row of the group goes
        std::unordered_map<std::uint32_t, std::vector<std::int64_t>> ties;
        scan.reset();
        std::int64_t stepped = 0;
        while (nextRow(scan, stepped, values)) {
            if (m_rule.nulls == DuplicateRule::Nulls::Distinct && anyNull(values, fieldCount))
                continue;
            m_key.write(values.data(), key);
            bool added = false;
            const std::uint32_t group = pass.groupOf(key, keptHash(hash(key)), nullptr, m_key, added);
            if (group == kNoGroup)
                continue;
            if (added) {
                best.push_back({0, 0});
                started.push_back(false);
                losingRows.push_back(false);
            }
            const db::StorageClass keepByType = scan.columnType(rowColumn + 1);
            if (keepByType == db::StorageClass::Null)
                continue; // a row without a keep-by value never goes and sets no best
            if (keepByType != db::StorageClass::Integer)
                return std::nullopt; // compared by the engine's own statement
            const std::int64_t row = scan.columnInteger(rowColumn);
            const std::int64_t value = scan.columnInteger(rowColumn + 1);
            Best &current = best[group];
            if (!started[group]) {
                started[group] = true;
                current = {value, row};
            } else if (value == current.value) {
                ties[group].push_back(row);
            } else if (keepLargest ? value > current.value : value < current.value) {
                doomed.rowids.push_back(current.row);
                if (const auto tied = ties.find(group); tied != ties.end()) {
                    doomed.rowids.insert(doomed.rowids.end(), tied->second.begin(), tied->second.end());
                    ties.erase(tied);
                }
                losingRows[group] = true;
                current = {value, row};
            } else {
                doomed.rowids.push_back(row);
                losingRows[group] = true;
            }
        }
        const auto losing = std::count(losingRows.begin(), losingRows.end(), true);
        doomed.groups += losing;
        if (withKept) {
            doomed.keptRowids.reserve(doomed.keptRowids.size() + static_cast<std::size_t>(losing));
            for (std::size_t group = 0; group < losingRows.size(); ++group) {
                if (losingRows[group])
                    doomed.keptRowids.push_back(best[group].row);
            }
        }
    }
    std::sort(doomed.rowids.begin(), doomed.rowids.end());
    std::sort(doomed.keptRowids.begin(), doomed.keptRowids.end());
    return doomed;
}

} // namespace rowsifter::dedup
