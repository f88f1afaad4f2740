#include "SingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rowsifter::app {

namespace {

// A folder that only this user can write to, so nobody else can take or block the lock.
bool isPrivateFolder(const std::string &path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}

} // namespace

std::string SingleInstanceGuard::lockPath(const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return std::string(runtime) + "/" + name + ".lock";

    const std::string folder = "/tmp/" + name + "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder))
        return {};
    return folder + "/instance.lock";
}

bool SingleInstanceGuard::acquire(const std::string &name)
{
    const std::string path = lockPath(name);
    if (path.empty())
        return false;
    // Close-on-exec: a child that inherited the descriptor would keep the lock after we end.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return false;
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

} // namespace rowsifter::app
