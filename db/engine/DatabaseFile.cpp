#include "DatabaseFile.h"

#include "DatabaseError.h"

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace rowsifter::db {

namespace {

// A file as the system knows it, however a path reaches it (a hard link, "./", a symbolic link
// to a folder on the way): its device and node. A symbolic link as the last part of the path is
// the link itself, unless `followLink`.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::filesystem::path &file, bool followLink)
{
    struct stat status {};
    if ((followLink ? ::stat(file.c_str(), &status) : ::lstat(file.c_str(), &status)) != 0)
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}

} // namespace

std::optional<FileIdentity> identityOfFile(const std::string &path)
{
    if (path.empty())
        return std::nullopt;
    const auto identity = fileIdentity(path, /*followLink=*/true);
    if (!identity)
        return std::nullopt;
    return FileIdentity{static_cast<std::int64_t>(identity->first), static_cast<std::int64_t>(identity->second)};
}

void refuseDatabaseFileName(const std::string &file, const std::string &path, const std::string &refusal)
{
    const auto database = fileIdentity(file, /*followLink=*/true);
    if (!database)
        return;
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    for (const std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
        if (name.size() <= suffix.size() || !name.ends_with(suffix))
            continue;
        const std::string stem = name.substr(0, name.size() - suffix.size());
        if (fileIdentity(target.parent_path() / stem, /*followLink=*/false) != database)
            continue;
        throw DatabaseError(SQLITE_CANTOPEN, refusal + ": that is the database's own file or one of its journal "
                                                       "files (-journal, -wal, -shm)");
    }
}

bool isExistingFile(const std::string &path)
{
    if (path.empty())
        return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    if (!std::filesystem::is_symlink(path, error))
        return true;
    return ::access(path.c_str(), R_OK) == 0;
}

std::string engineFileName(const std::string &path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    return "./" + path;
}

} // namespace rowsifter::db
