#pragma once

#include "Statement.h"
#include "Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rowsifter::db {

// How the engine compares two values, written once for everything that must agree with it: the
// grouping of rows, the undo's look-ups and checks, the order in which groups reach the engine.
//
// The engine's order: NULL first, then numbers (an integer and a real by their exact values, so
// 1 = 1.0 and -0.0 = 0, while 2^53 + 1 and the real nearest it differ), then texts under the
// collation, then blobs byte by byte, a shorter one first when one is the start of the other.
// Texts under the built-in collations:
//   BINARY  byte by byte, the shorter first when one is the start of the other;
//   NOCASE  as BINARY with A-Z folded to a-z, up to the first NUL byte of the shorter: two texts
//           that agree up to a NUL byte they share are then told apart by their lengths alone;
//   RTRIM   as BINARY once the trailing blanks (U+0020 only) are dropped.
// Texts are compared as UTF-8 bytes, as the engine does in a UTF-8 database.
enum class Collation { Binary, NoCase, RTrim };

// The built-in collation of that name, in any letter case; nullopt for any other, which only the
// engine knows.
std::optional<Collation> builtInCollation(std::string_view name);

// The engine's order of `a` and `b`: negative, 0 or positive. The collation applies to texts.
int compareValues(const ColumnView &a, const ColumnView &b, Collation collation = Collation::Binary);
int compareValues(const Value &a, const Value &b, Collation collation = Collation::Binary);

// The value as the engine's comparison sees it, appended to `out` as bytes that are equal exactly
// when the engine counts the values equal: each with its storage class (integer and real as one
// class of numbers, an integral real within the 64-bit range written as that integer) and its
// length, so the bytes of several values never run into each other.
void appendComparable(const ColumnView &value, Collation collation, std::string &out);

// The first 64 bits of the value's place in the engine's order: a < b gives orderPrefix(a) <=
// orderPrefix(b), and equal values give equal prefixes. For sorting many values roughly into the
// engine's order cheaply.
std::uint64_t orderPrefix(const ColumnView &value, Collation collation = Collation::Binary);

// A value as a view of itself, valid while the value lives.
ColumnView viewOf(const Value &value);

} // namespace rowsifter::db
