#pragma once

#include "ChoiceSource.h"

#include <string>

// The de-duplication and the finder checked against their rule computed directly here, on small
// random tables: random storage classes, NULLs, collations, declared types, ids that repeat or
// are missing, tables with and without a row number, and each match mode with texts that it
// brings together or keeps apart. Shared by a test with a fixed seed and a fuzzer.
namespace rowsifter::test {

// Builds the table the choices describe in a new database file at `path`, then runs, on copies
// of it, the dry run, the de-duplication (also held to the dry run's digest), the general
// statement and the finder (in the engine's order and by group), under a rule whose NULLs are
// equal or distinct, and compares what each keeps, names, counts or lists with the rule.
// Returns "" when all agree, else what differed (with the table's script, to reproduce it).
std::string checkDedupAgainstRule(ChoiceSource &choices, const std::string &folder);

} // namespace rowsifter::test
