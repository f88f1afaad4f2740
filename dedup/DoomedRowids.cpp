#include "DoomedRowids.h"

#include "db/DatabaseError.h"
#include "db/QuotedIdentifier.h"
#include "db/Statement.h"

#include <algorithm>
#include <utility>

namespace rowsifter::dedup {

namespace {

constexpr const char *kFunction = "rowsifter_doomed_rowids";

struct Collector {
    std::vector<std::int64_t> doomed;
    bool nonIntegerId = false;
};

// One group's state, in memory the engine zeroes and owns. Most groups hold a single row, so
// the first row needs no allocation of its own.
struct GroupState {
    bool started;
    std::int64_t maxId;
    std::int64_t firstRowid;
    std::int64_t firstId;
    std::vector<std::pair<std::int64_t, std::int64_t>> *more; // further (rowid, id) pairs
};

void step(sqlite3_context *context, int, sqlite3_value **arguments)
{
    auto *collector = static_cast<Collector *>(sqlite3_user_data(context));
    const int idType = sqlite3_value_type(arguments[1]);
    if (idType == SQLITE_NULL)
        return; // a row without id never goes and sets no maximum
    if (idType != SQLITE_INTEGER) {
        collector->nonIntegerId = true;
        sqlite3_result_error(context, "an id that is not an integer", -1);
        return;
    }
    auto *state = static_cast<GroupState *>(sqlite3_aggregate_context(context, sizeof(GroupState)));
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::int64_t rowid = sqlite3_value_int64(arguments[0]);
    const std::int64_t id = sqlite3_value_int64(arguments[1]);
    if (!state->started) {
        *state = {true, id, rowid, id, nullptr};
        return;
    }
    try {
        if (!state->more)
            state->more = new std::vector<std::pair<std::int64_t, std::int64_t>>;
        state->more->emplace_back(rowid, id);
    } catch (...) {
        sqlite3_result_error_nomem(context);
        return;
    }
    state->maxId = std::max(state->maxId, id);
}

// Called once per group, also when the statement stops early, so it always frees the group.
void finish(sqlite3_context *context)
{
    auto *state = static_cast<GroupState *>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_null(context);
    if (!state || !state->more)
        return;
    auto *collector = static_cast<Collector *>(sqlite3_user_data(context));
    try {
        if (state->firstId < state->maxId)
            collector->doomed.push_back(state->firstRowid);
        for (const auto &[rowid, id] : *state->more) {
            if (id < state->maxId)
                collector->doomed.push_back(rowid);
        }
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
    delete state->more;
    state->more = nullptr;
}

// Registers the aggregate for the lifetime of this object.
class Registration {
public:
    Registration(sqlite3 *db, Collector &collector) : m_db(db)
    {
        const int rc = sqlite3_create_function_v2(db, kFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &collector,
                                                  nullptr, step, finish, nullptr);
        if (rc != SQLITE_OK)
            db::throwEngineError(db, rc);
    }
    ~Registration()
    {
        sqlite3_create_function_v2(m_db, kFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    sqlite3 *m_db;
};

} // namespace

std::optional<std::vector<std::int64_t>> collectDoomedRowids(sqlite3 *db, const std::string &table,
                                                             const std::string &field, const std::string &rowNumber)
{
    const std::string t = db::quoteIdentifier(table);
    Collector collector;
    {
        Registration registration(db, collector);
        // Qualified names, so that an empty or unknown field fails instead of forming one group.
        db::StatementHandle grouping = db::prepareSingle(db, std::string("SELECT ") + kFunction + "(" + t + "." +
                                                                 rowNumber + ", " + t + ".\"id\") FROM " + t +
                                                                 " GROUP BY " + t + "." + db::quoteIdentifier(field));
        try {
            db::runToCompletion(db, grouping.get());
        } catch (const db::DatabaseError &) {
            if (!collector.nonIntegerId)
                throw;
            return std::nullopt;
        }
    }
    std::ranges::sort(collector.doomed);
    return std::move(collector.doomed);
}

} // namespace rowsifter::dedup
