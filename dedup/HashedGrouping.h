#pragma once

#include "DoomedRowids.h"
#include "GroupingKey.h"
#include "QuotedRule.h"

#include "db/dataset/TFDConnection.h"
#include "db/engine/Statement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rowsifter::dedup {

// The rows of a table grouped by a rule's fields without the engine's sort, for the finder and
// the de-duplication: the groups are the engine's GROUP BY groups, exactly.
//
// A first scan reads each row's key (GroupingKey.h) and keeps only its hash; the hashes that
// occur twice or more are the candidates. When there are none, no two rows are equal and the
// answer is known. Otherwise a second scan takes only the rows whose hash is a candidate and
// compares their keys exactly with one stored key per group, so that two keys that merely share
// a hash form two groups. Keys equal under the rule always share a hash, so no group is split.
// The second scan's memory grows with the candidate groups; when they would take more than a
// bound, their hashes are split into parts, one scan each.
//
// Both scans run as statements of the caller's transaction on the calling thread; an interrupted
// connection stops them with the engine's error. Someone who follows the progress sees the first
// scan as the phase "grouping" and the later ones as "comparing", each counting its rows from 0
// to its total (the table's rows, times the parts for the later scans).
class HashedGrouping {
public:
    // The grouping of `rule`'s table, or nullopt when it cannot compare the fields exactly as
    // the engine does: a field that is no column of a table in the main database (a view's),
    // a collation that is not built in, a database that holds its texts as UTF-16.
    // `tableRows` is the phase's count of the table's rows (0 when nobody follows the progress).
    // Throws DatabaseError.
    static std::optional<HashedGrouping> of(db::TFDConnection &connection, const QuotedRule &rule,
                                            std::int64_t tableRows);

    // Each group of two rows or more with no NULL in its fields: the values of one of its rows,
    // one per field, and the number of rows; roughly in the engine's order of the first field,
    // which makes the finder's index of them cheap. Throws DatabaseError.
    void forEachDuplicatedGroup(const std::function<void(const std::vector<db::ColumnView> &, std::int64_t)> &visit);

    // The rows that de-duplication deletes, as collectDoomedRowids lists them (ascending row
    // numbers and the groups they come from, and with `withKept` a row each of them keeps); nullopt when a keep-by value that decides is
    // neither NULL nor an integer. Throws DatabaseError.
    std::optional<DoomedRowids> doomedRows(const db::QuotedName &rowNumber, bool withKept = false);

    // The bound of the second scan's memory, in bytes; replaced in tests to split small tables.
    static std::size_t &passMemoryBound();

private:
    struct Candidates;
    struct Pass;

    HashedGrouping(db::TFDConnection &connection, const QuotedRule &rule, std::vector<FieldComparison> fields,
                   std::int64_t tableRows);

    std::string scanStatement(const std::string &extraColumns) const;
    Candidates candidates(bool skipRowsWithNull);
    void beginPass(int pass, int passes);
    // Steps a later scan to its next row and reads the fields' values into `values`, counting
    // the rows of the phase as it goes (`stepped`: the rows stepped so far); false at the end.
    bool nextRow(db::Statement &scan, std::int64_t &stepped, std::vector<db::ColumnView> &values);

    db::TFDConnection &m_connection;
    QuotedRule m_rule;
    GroupingKey m_key;
    std::int64_t m_tableRows;
};

} // namespace rowsifter::dedup
