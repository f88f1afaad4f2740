/*
 * Turns the values of a row's grouping fields into bytes, and hashes such bytes. GroupingKey has
 * two encodings: write makes the key by which rows are compared, while appendComparedValues makes
 * a tagged form that readValues can take apart again. Both put a match key in place of a text
 * whose field asks for one. The hash function in use is a single process-wide pointer, which
 * ScopedKeyHash replaces for its lifetime.
 */
#include "GroupingKey.h"

#include "db/engine/ValueComparison.h"

#include <atomic>
#include <cstring>
#include <optional>

namespace rowsifter::dedup {

namespace {

std::atomic<KeyHashFunction> g_keyHash{defaultKeyHash};

// Copies the value in the machine's own byte order, so the bytes are meant to be read back by
// readPlain with the same T on the same kind of machine. The copy goes through memcpy because a
// position in the string need not be aligned for T.
template <typename T>
void appendPlain(std::string &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T>
T readPlain(std::string_view bytes, std::size_t &at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
}

// Each step can be undone (a shifted xor, or a multiplication by an odd number), so two different
// words never mix to the same result.
std::uint64_t mixed(std::uint64_t word)
{
    word ^= word >> 30;
    word *= 0xbf58476d1ce4e5b9ULL;
    word ^= word >> 27;
    word *= 0x94d049bb133111ebULL;
    return word ^ (word >> 31);
}

} // namespace

std::optional<FieldComparison> builtInComparison(const std::string &collation)
{
    const std::optional<db::Collation> builtIn = db::builtInCollation(collation);
    if (!builtIn)
        return std::nullopt;
    switch (*builtIn) {
    case db::Collation::Binary:
        return FieldComparison::Binary;
    case db::Collation::NoCase:
        return FieldComparison::NoCase;
    case db::Collation::RTrim:
        return FieldComparison::RTrim;
    }
    return std::nullopt;
}

db::Collation collationOf(FieldComparison comparison)
{
    switch (comparison) {
    case FieldComparison::NoCase:
        return db::Collation::NoCase;
    case FieldComparison::RTrim:
        return db::Collation::RTrim;
    case FieldComparison::Binary:
    case FieldComparison::MatchKey: // keys compare byte by byte
        return db::Collation::Binary;
    }
    return db::Collation::Binary;
}

GroupingKey::GroupingKey(std::vector<FieldComparison> fields, db::MatchMode match)
    : m_fields(std::move(fields)), m_match(match)
{
}

// Replaces what out held. The values must be in field order, one for each field; each view is
// copied first, so putting in a match key leaves the caller's view as it was.
void GroupingKey::write(const db::ColumnView *values, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        db::ColumnView compared = values[i];
        if (compared.type == db::StorageClass::Text && m_fields[i] == FieldComparison::MatchKey)
            compared.bytes = m_keys.key(m_match, compared.bytes); // used before the next key is made
        db::appendComparable(compared, collationOf(m_fields[i]), out);
    }
}

// Adds to out without clearing it. Each value is a type byte, then eight bytes for a number, or a
// four-byte length and the bytes for a text or blob; a NULL is the type byte alone. The text "ab"
// thus takes 1 + 4 + 2 = 7 bytes.
void GroupingKey::appendComparedValues(const db::ColumnView *values, std::string &out)
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        db::ColumnView value = values[i];
        if (value.type == db::StorageClass::Text && m_fields[i] == FieldComparison::MatchKey)
            value.bytes = m_keys.key(m_match, value.bytes); // used before the next key is made
        out += static_cast<char>(value.type);
        if (value.type == db::StorageClass::Integer) {
            appendPlain(out, value.integer);
        } else if (value.type == db::StorageClass::Real) {
            appendPlain(out, value.real);
        } else if (value.type == db::StorageClass::Text || value.type == db::StorageClass::Blob) {
            appendPlain(out, static_cast<std::uint32_t>(value.bytes.size()));
            out += value.bytes;
        }
    }
}

// Reads what appendComparedValues wrote; count must not exceed the number of values written, as
// nothing marks the end. Texts and blobs are views into bytes, so that buffer must outlive them.
void GroupingKey::readValues(std::string_view bytes, std::size_t count, std::vector<db::ColumnView> &values)
{
    values.assign(count, {});
    std::size_t at = 0;
    for (db::ColumnView &value : values) {
        value.type = static_cast<db::StorageClass>(bytes[at++]);
        if (value.type == db::StorageClass::Integer) {
            value.integer = readPlain<std::int64_t>(bytes, at);
        } else if (value.type == db::StorageClass::Real) {
            value.real = readPlain<double>(bytes, at);
        } else if (value.type == db::StorageClass::Text || value.type == db::StorageClass::Blob) {
            const std::size_t size = readPlain<std::uint32_t>(bytes, at);
            value.bytes = bytes.substr(at, size);
            at += size;
        }
    }
}

std::uint64_t defaultKeyHash(std::string_view key)
{
    // Eight bytes at a time, each word mixed in: keys are short and hashed once a row a pass.
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ key.size();
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, 8);
        // Multiplication carries differences only towards the high bits; the shift below folds
        // them back into the low half.
        hash = (hash ^ word) * 0x9fb21c651e98df25ULL;
        hash ^= hash >> 32;
    }
    // The last 0 to 7 bytes, padded with zeros: a key of 11 bytes gives one whole word and a tail
    // of 3. The padding alone would not tell "a" from "a" with a zero byte after it; the size in
    // the starting value does.
    std::uint64_t tail = 0;
    std::memcpy(&tail, key.data() + at, key.size() - at);
    return mixed(hash ^ tail);
}

KeyHashFunction keyHash()
{
    return g_keyHash.load(std::memory_order_relaxed);
}

ScopedKeyHash::ScopedKeyHash(KeyHashFunction hash) : m_previous(g_keyHash.exchange(hash)) {}

// Puts back the function found at construction, so nested scopes must end in the reverse order of
// their creation.
ScopedKeyHash::~ScopedKeyHash()
{
    g_keyHash.store(m_previous);
}

} // namespace rowsifter::dedup
