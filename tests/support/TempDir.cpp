/*
 * Makes a uniquely named folder and deletes it with its contents at the end of the object's life.
 */
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace rowsifter::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rowsifter-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    // A test may have taken rights from the folder, which would stop the removal; the error code
    // keeps the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

} // namespace rowsifter::test
