#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Builds and inspects test databases with the engine directly, never through the code under test.
namespace rowsifter::test {

// Creates (or opens) the database file at `path` and runs `script` on it.
void createDatabase(const std::string &path, const std::string &script);

// The Chinook sample database copied into `folder`; returns the copy's path.
std::string copyChinook(const std::filesystem::path &folder, const std::string &fileName = "Chinook_Sqlite.sqlite");

// Each row of `sql` as its values' text, NULL as std::nullopt.
using TextRow = std::vector<std::optional<std::string>>;
std::vector<TextRow> queryRows(const std::string &path, const std::string &sql);
// The first column of every row, NULL as "<NULL>".
std::vector<std::string> queryColumn(const std::string &path, const std::string &sql);
long long queryInteger(const std::string &path, const std::string &sql);

std::string fileBytes(const std::string &path);

// A second connection to a file, as another program would hold it. In exclusive locking mode
// it keeps every lock it took until destroyed; it never waits for a lock.
class LockHolder {
public:
    LockHolder(const std::string &path, bool exclusive);
    ~LockHolder();
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    // Runs `sql`; returns the engine's result code (SQLITE_OK, SQLITE_BUSY, ...).
    int exec(const std::string &sql);
    // Closing leaves the WAL as it is, committed frames and all, even as the last connection;
    // as a program that ends without closing leaves it.
    void keepWalOnClose();

private:
    sqlite3 *m_db = nullptr;
};

} // namespace rowsifter::test
