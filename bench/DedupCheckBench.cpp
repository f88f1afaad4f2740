// Times the check of a de-duplication's outcome: the same delete of the same listed rows, in
// one transaction each, once with the engine reporting every changed row and the outcome
// checked against the list, once run plainly. Each run on a fresh copy of FILE. Prints the two
// medians in milliseconds on one line.
// Usage: rowsifter-bench-dedup-check FILE TABLE FIELD WORKDIR [REPEATS]

#include "db/engine/ConnectionParams.h"
#include "db/engine/Transaction.h"
#include "db/dataset/TFDConnection.h"
#include "dedup/Deletion.h"
#include "dedup/QuotedRule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The delete alone, timed from the listed rows to the commit.
double deleteOnce(const std::string &source, const std::string &work, const std::string &table,
                  const std::string &field, bool checked)
{
    using namespace rowsifter;
    std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
    db::TFDConnection connection;
    connection.Open(db::connectionStringFor(work));
    db::Transaction transaction(connection);
    dedup::Deletion deletion(connection, dedup::QuotedRule(table, dedup::DuplicateRule::byField(field)));
    deletion.list();
    const Clock::time_point start = Clock::now();
    if (checked)
        deletion.deleteChecked([&] { connection.ExecSQL(deletion.statement()); });
    else
        connection.ExecSQL(deletion.statement());
    deletion.finish();
    transaction.commit();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FILE TABLE FIELD WORKDIR [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 5 ? std::max(1, std::stoi(argv[5])) : 5;
    const std::string work = (std::filesystem::path(argv[4]) / "check.db").string();
    try {
        std::vector<double> checked, plain;
        for (int i = 0; i < repeats; ++i) {
            checked.push_back(deleteOnce(argv[1], work, argv[2], argv[3], true));
            plain.push_back(deleteOnce(argv[1], work, argv[2], argv[3], false));
        }
        std::filesystem::remove(work);
        std::printf("%.1f %.1f\n", median(checked), median(plain));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
