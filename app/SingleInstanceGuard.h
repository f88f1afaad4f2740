#pragma once

#include <string>

namespace rowsifter::app {

// One named lock per user login: the first process of the user that takes it holds it for its
// whole life, and the kernel frees it however the process ends (a crash or SIGKILL included).
// The lock file lives in $XDG_RUNTIME_DIR, else in a private folder of the user under /tmp.
class SingleInstanceGuard {
public:
    SingleInstanceGuard() = default;
    // The descriptor is deliberately not closed: the lock is the process's until it ends.
    ~SingleInstanceGuard() = default;
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // Takes the lock named `name`, atomically. False when another process holds it or when the
    // lock cannot be made (the caller then ends silently either way).
    bool acquire(const std::string &name);

    // Where the lock named `name` lives for this user; creates the private folder if needed.
    // Empty when no safe place exists.
    static std::string lockPath(const std::string &name);

private:
    int m_descriptor = -1;
};

} // namespace rowsifter::app
