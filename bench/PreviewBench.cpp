// Times the table preview on one database file: the opening up to the first packet of rows,
// the record count that follows, and a plain SELECT count(*) as the count's reference.
// Prints the three medians in milliseconds on one line.
// Usage: rowsifter-bench-preview FILE TABLE [REPEATS]

#include "db/engine/ConnectionParams.h"
#include "db/sql/QuotedName.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"
#include "dedup/PreviewTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE TABLE [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string table = argv[2];
    const int repeats = argc > 3 ? std::max(1, std::stoi(argv[3])) : 7;
    try {
        using namespace rowsifter;
        // Every run on connections of its own, as a user's first preview after choosing the
        // file: the engine's cache starts empty, the system's file cache is warm for both.
        std::vector<double> opening, counting, reference;
        for (int i = 0; i <= repeats; ++i) {
            double plainMs = 0;
            {
                db::TFDConnection plain;
                plain.Open(db::connectionStringFor(argv[1]));
                const Clock::time_point plainStart = Clock::now();
                plain.ExecSQLScalar("SELECT count(*) FROM " + db::QuotedName(table));
                plainMs = msBetween(plainStart, Clock::now());
            }

            db::TFDConnection connection;
            db::TFDQuery query(connection);
            connection.Open(db::connectionStringFor(argv[1]));
            const Clock::time_point start = Clock::now();
            dedup::OpenPreview(connection, query, table);
            const Clock::time_point opened = Clock::now();
            query.RecordCount();
            const Clock::time_point counted = Clock::now();
            if (i == 0)
                continue; // the first run only warms the system's file cache
            opening.push_back(msBetween(start, opened));
            counting.push_back(msBetween(opened, counted));
            reference.push_back(plainMs);
        }
        std::printf("%.3f %.3f %.3f\n", median(opening), median(counting), median(reference));
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
