#include "CliDatabase.h"
#include "Commands.h"
#include "Interruption.h"
#include "MatchOption.h"
#include "ProgressBar.h"
#include "RowOutput.h"

#include "db/engine/Backup.h"
#include "db/engine/DatabaseFile.h"
#include "db/history/HistoryFile.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/DeletionPlan.h"
#include "dedup/Plural.h"

#include <charconv>
#include <filesystem>
#include <optional>

namespace rowsifter::cli {

namespace {

std::size_t groupLimit(const std::string &text)
{
    std::size_t limit = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError("--limit needs a whole number, not " + text);
    return limit;
}

// A value in the list of those that go: as in tsv, and a comma, which separates the values
// there, written \, so that a text that holds one cannot pass for two values.
std::string listedValue(const db::Value &value)
{
    std::string text;
    for (const char c : tsvField(value)) {
        if (c == ',')
            text += '\\';
        text += c;
    }
    return text;
}

// One line a group: its field values (its keys under a match mode), then the keep-by value kept
// and those that go, each named by the column when it is not id ("keep ts 2024-01-02").
void writePlan(const dedup::DeletionPlan &plan, const dedup::DuplicateRule &rule, std::ostream &out)
{
    const std::string named = rule.keepBy == "id" ? std::string() : tsvField(rule.keepBy) + " ";
    out << dedup::plural(plan.groups, "group has", "groups have") << " rows to delete; "
        << dedup::plural(plan.rows, "row", "rows") << " would be deleted\n";
    if (plan.otherRows > 0)
        out << "(" << dedup::plural(plan.otherRows, "row", "rows")
            << " of other tables would change with them: foreign keys, triggers)\n";
    for (const dedup::PlannedGroup &group : plan.listed) {
        for (const db::Value &value : group.values)
            out << tsvField(value) << '\t';
        out << "keep " << named << tsvField(group.keptId) << "\tdelete " << named;
        const char *separator = "";
        for (const db::Value &id : group.deletedIds) {
            out << separator << listedValue(id);
            separator = ",";
        }
        out << '\n';
    }
    if (const auto unlisted = plan.groups - static_cast<std::int64_t>(plan.listed.size()); unlisted > 0)
        out << "(" << dedup::plural(unlisted, "more group", "more groups") << " not listed)\n";
}

// "deleted 3 rows in 2 groups; 3 rows of other tables changed with them", the second part only
// when foreign keys or triggers changed any.
std::string countsLine(const dedup::DeletionCounts &counts)
{
    std::string line = "deleted " + dedup::plural(counts.rows, "row", "rows") + " in " +
                       dedup::plural(counts.groups, "group", "groups");
    if (counts.otherRows > 0)
        line += "; " + dedup::plural(counts.otherRows, "row", "rows") + " of other tables changed with them";
    return line;
}

dedup::DuplicateRule ruleOf(const CliArgs &args)
{
    dedup::DuplicateRule rule;
    rule.fields.assign(args.positional.begin() + 2, args.positional.end());
    if (const std::string *keepBy = args.value("--keep-by"))
        rule.keepBy = *keepBy;
    rule.match = matchModeOf(args);
    rule.nulls = nullsOf(args);
    if (const std::string *keep = args.value("--keep")) {
        if (*keep == "smallest")
            rule.keep = dedup::DuplicateRule::Keep::Smallest;
        else if (*keep != "largest")
            throw UsageError("--keep is largest or smallest, not " + *keep);
    }
    return rule;
}

} // namespace

void runDedup(const CliArgs &args, std::ostream &out, std::ostream &err)
{
    const bool dryRun = args.has("--dry-run");
    if (!dryRun && args.has("--limit"))
        throw UsageError("--limit goes with --dry-run");
    if (dryRun && args.has("--backup"))
        throw UsageError("--backup has nothing to keep with --dry-run");
    if (dryRun && args.has("--undo-file"))
        throw UsageError("--undo-file has nothing to record with --dry-run");
    const std::optional<std::size_t> limit =
        args.has("--limit") ? std::optional(groupLimit(*args.value("--limit"))) : std::nullopt;
    const dedup::DuplicateRule rule = ruleOf(args);

    CliDatabase database(args.positional[0], dryRun ? Access::RolledBack : Access::Write);
    const std::string &table = args.positional[1];
    if (dryRun) {
        std::optional<dedup::DeletionPlan> plan;
        {
            ProgressBar progress(err, ProgressBar::wanted(args));
            progress.follow(database.connection);
            plan = dedup::PlanDeleteDuplicates(database.connection, table, rule, limit);
        }
        writePlan(*plan, rule, out);
        return;
    }
    // The record of the rows it deletes, before anything else: a path that is refused, or a
    // record that cannot be written, deletes nothing.
    const std::string *undoFile = args.value("--undo-file");
    std::optional<db::HistoryFile> record;
    if (undoFile) {
        db::refuseDatabaseFileName(database.connection.FileName(), *undoFile,
                                   "cannot record the changes into " + *undoFile);
        record.emplace(db::HistoryFile::Opening::NewFile, *undoFile);
        database.connection.SetHistory(&*record);
    }
    std::optional<dedup::Deduplicated> done;
    try {
        if (const std::string *backup = args.value("--backup")) {
            db::BackupDatabase(database.connection, *backup);
            out << "Backup written to " << *backup << '\n';
        }
        ProgressBar progress(err, ProgressBar::wanted(args));
        progress.follow(database.connection);
        done = dedup::DeleteDuplicates(database.connection, table, rule);
    } catch (...) {
        // Nothing was deleted: no record of it stays behind to be mistaken for one.
        if (record) {
            database.connection.SetHistory(nullptr);
            record.reset();
            std::error_code ignored;
            std::filesystem::remove(*undoFile, ignored);
        }
        rethrowStopped("the database was not changed");
        throw;
    }
    out << dedup::statusText(done->result) << '\n' << countsLine(done->counts) << '\n';
    if (!record)
        return;
    // A de-duplication that deleted nothing is nothing to take back: no record of it stays.
    if (!record->lastAction()) {
        database.connection.SetHistory(nullptr);
        record.reset();
        std::error_code ignored;
        std::filesystem::remove(*undoFile, ignored);
        out << "nothing was deleted, so nothing was recorded; " << *undoFile << " was not written\n";
        return;
    }
    out << "recorded in " << *undoFile << "; rowsifter-cli undo takes it back\n";
}

} // namespace rowsifter::cli
