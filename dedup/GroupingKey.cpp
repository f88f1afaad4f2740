#include "GroupingKey.h"

#include "db/sql/AsciiCase.h"

#include <atomic>
#include <cstring>
#include <optional>

namespace rowsifter::dedup {

namespace {

enum Tag : char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

std::atomic<KeyHashFunction> g_keyHash{defaultKeyHash};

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

void appendSized(std::string &out, char tag, std::size_t size)
{
    out += tag;
    appendPlain(out, static_cast<std::uint32_t>(size)); // a value holds under 2^31 bytes
}

// A number as the engine compares it: an integral real within the 64-bit range equals exactly
// one integer and is written as it; any other real equals only itself (-0.0 is the integer 0).
void appendNumber(std::string &out, double real)
{
    if (real >= -9223372036854775808.0 && real < 9223372036854775808.0) {
        const auto integer = static_cast<std::int64_t>(real);
        if (static_cast<double>(integer) == real) {
            out += kInteger;
            appendPlain(out, integer);
            return;
        }
    }
    out += kReal;
    appendPlain(out, real);
}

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
    if (db::equalsIgnoringAsciiCase(collation, "BINARY"))
        return FieldComparison::Binary;
    if (db::equalsIgnoringAsciiCase(collation, "NOCASE"))
        return FieldComparison::NoCase;
    if (db::equalsIgnoringAsciiCase(collation, "RTRIM"))
        return FieldComparison::RTrim;
    return std::nullopt;
}

GroupingKey::GroupingKey(std::vector<FieldComparison> fields, db::MatchMode match)
    : m_fields(std::move(fields)), m_match(match)
{
}

void GroupingKey::write(const db::ColumnView *values, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const db::ColumnView &value = values[i];
        switch (value.type) {
        case db::StorageClass::Null:
            out += kNull;
            break;
        case db::StorageClass::Integer:
            out += kInteger;
            appendPlain(out, value.integer);
            break;
        case db::StorageClass::Real:
            appendNumber(out, value.real);
            break;
        case db::StorageClass::Blob:
            appendSized(out, kBlob, value.bytes.size());
            out += value.bytes;
            break;
        case db::StorageClass::Text:
            switch (m_fields[i]) {
            case FieldComparison::Binary:
                appendSized(out, kText, value.bytes.size());
                out += value.bytes;
                break;
            case FieldComparison::NoCase: {
                // The engine compares byte by byte, folding A-Z, up to the first NUL byte of
                // equal texts; the lengths must be equal too.
                appendSized(out, kText, value.bytes.size());
                const std::size_t nul = value.bytes.find('\0');
                const std::string_view compared =
                    nul == std::string_view::npos ? value.bytes : value.bytes.substr(0, nul + 1);
                for (const char c : compared)
                    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                break;
            }
            case FieldComparison::RTrim: {
                std::string_view trimmed = value.bytes;
                while (!trimmed.empty() && trimmed.back() == ' ')
                    trimmed.remove_suffix(1);
                appendSized(out, kText, trimmed.size());
                out += trimmed;
                break;
            }
            case FieldComparison::MatchKey: {
                const std::string_view key = m_keys.key(m_match, value.bytes);
                appendSized(out, kText, key.size());
                out += key;
                break;
            }
            }
            break;
        }
    }
}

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
        hash = (hash ^ word) * 0x9fb21c651e98df25ULL;
        hash ^= hash >> 32;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, key.data() + at, key.size() - at);
    return mixed(hash ^ tail);
}

KeyHashFunction keyHash()
{
    return g_keyHash.load(std::memory_order_relaxed);
}

ScopedKeyHash::ScopedKeyHash(KeyHashFunction hash) : m_previous(g_keyHash.exchange(hash)) {}

ScopedKeyHash::~ScopedKeyHash()
{
    g_keyHash.store(m_previous);
}

} // namespace rowsifter::dedup
