#include "DatabaseFile.h"

#include <filesystem>
#include <unistd.h>

namespace rowsifter::db {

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
