/*
 * Gives tests their own way to the database file through the SQLite C interface. The helpers that
 * build or query open a connection for the one call and close it before they return, so they leave
 * no lock behind. The query helpers build on each other: the integer is read from the column, and
 * the column from the text rows. The lock holder instead keeps its connection open for as long as
 * it lives.
 */
#include "TestDatabase.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ROWSIFTER_FIXTURES_DIR
#error "ROWSIFTER_FIXTURES_DIR must name the tests' fixture folder"
#endif

namespace rowsifter::test {

namespace {

// Closes the connection at the end of the scope, also when a script or query throws.
struct Db {
    sqlite3 *handle = nullptr;
    explicit Db(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~Db() { sqlite3_close_v2(handle); }
};

} // namespace

void createDatabase(const std::string &path, const std::string &script)
{
    Db db(path);
    char *error = nullptr;
    // Execution stops at the first statement that fails; statements already committed before it
    // stay in the file.
    if (sqlite3_exec(db.handle, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        // The message was allocated by the engine and has to go back to it, so it is copied first.
        sqlite3_free(error);
        throw std::runtime_error("test script failed: " + message);
    }
}

std::string copyChinook(const std::filesystem::path &folder, const std::string &fileName)
{
    const std::filesystem::path source = std::filesystem::path(ROWSIFTER_FIXTURES_DIR) / "chinook" / fileName;
    const std::filesystem::path target = folder / fileName;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    // The copy can take over a read-only mode from the fixture, and tests need to write to it; the
    // other permission bits stay as they are.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return target.string();
}

std::vector<TextRow> queryRows(const std::string &path, const std::string &sql)
{
    Db db(path);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("test query failed: ") + sqlite3_errmsg(db.handle));
    std::vector<TextRow> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        TextRow row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // The pointer is null for an SQL NULL but not for an empty text, which keeps
            // std::nullopt and "" apart.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            row.push_back(text ? std::optional<std::string>(std::string(text, sqlite3_column_bytes(statement, i)))
                               : std::nullopt);
        }
        rows.push_back(std::move(row));
    }
    // The text belongs to the connection and later calls may overwrite it, so it is copied before
    // the finalize.
    const std::string message = sqlite3_errmsg(db.handle);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("test query failed: " + message);
    return rows;
}

std::vector<std::string> queryColumn(const std::string &path, const std::string &sql)
{
    std::vector<std::string> values;
    for (const TextRow &row : queryRows(path, sql))
        values.push_back(row.at(0).value_or("<NULL>"));
    return values;
}

long long queryInteger(const std::string &path, const std::string &sql)
{
    // Throws when there is no row, and also for a NULL, since <NULL> is no number.
    return std::stoll(queryColumn(path, sql).at(0));
}

// The bytes come back untranslated; a file that cannot be opened gives an empty string, just like
// an empty file.
std::string fileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

LockHolder::LockHolder(const std::string &path, bool exclusive)
{
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    if (exclusive)
        exec("PRAGMA locking_mode = EXCLUSIVE");
}

LockHolder::~LockHolder() { sqlite3_close_v2(m_db); }

int LockHolder::exec(const std::string &sql)
{
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

void LockHolder::keepWalOnClose()
{
    // SQLite otherwise checkpoints and removes the WAL when the last connection closes. The
    // setting belongs to this connection alone.
    if (sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot keep the WAL");
}

} // namespace rowsifter::test
