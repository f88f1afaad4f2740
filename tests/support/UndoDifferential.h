#pragma once

#include "ChoiceSource.h"

#include <string>

// The undo checked against the tables read back by SQL (Snapshot.h), never against what the
// record holds, on random schemas: columns added by ALTER TABLE with and without defaults and
// rows stored before and after; virtual and stored generated columns and the INTEGER PRIMARY KEY
// at every position; REAL, NUMERIC, INTEGER, TEXT, BLOB and untyped columns holding every
// storage class; tables WITHOUT ROWID with a composite key compared without letter case;
// conflict clauses; a child table under each foreign-key action; triggers that write another
// table. Shared by a test with a fixed seed and a fuzzer.
namespace rowsifter::test {

// Builds the schema and rows the choices describe in `folder`, then runs random actions on them
// through the window's paths, each recorded (de-duplications by random rules, and edits, new
// rows and deletions posted through the grid's query), and takes them back one by one. After
// each undo every table must read back exactly as it did before that action, row for row, value
// and storage class; an action that failed must have changed nothing, and an undo that is
// refused must have changed no byte. Returns "" when all holds, else what did not (with the
// script and the actions, to reproduce it).
std::string checkUndoAgainstTables(ChoiceSource &choices, const std::string &folder);

} // namespace rowsifter::test
