#pragma once

#include <string>

namespace rowsifter::test {

// Every row of every table of the database at `path` (the engine's own tables left out), each
// with its row number where the table has one and every value with its storage class and exact
// bytes (reals bit for bit, so -0.0 is not 0.0): two snapshots are equal exactly when the tables
// hold the same rows. Read with the engine directly.
std::string snapshot(const std::string &path);

} // namespace rowsifter::test
