#pragma once

#include "RowSource.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>

namespace rowsifter::db {

// The row source of a cursor, lent to another thread to read rows there where they may be long
// in coming (RowSource::slowToRead), with what to read: rows from a source position on, at
// least a number of them or all to the end, of which the last ones up to a bound are kept. The
// cursor gets the source back with the rows (QueryCursor::takeBack); meanwhile it reads nothing.
// Read on one thread at a time.
class SourceLoan {
public:
    static constexpr std::size_t kToEnd = std::numeric_limits<std::size_t>::max();

    SourceLoan(SourceLoan &&) = default;
    SourceLoan &operator=(SourceLoan &&) = default;
    ~SourceLoan() = default;

    // Reads what was asked. The engine's error (an interrupt among them) ends the reading and is
    // kept, with the rows read before it.
    void read() noexcept;
    std::exception_ptr failure() const { return m_failure; }

private:
    friend class QueryCursor;
    SourceLoan(std::unique_ptr<RowSource> source, std::uint64_t id, std::size_t start, std::size_t wanted,
               std::size_t kept, std::size_t packetSize);
    // Keeps the packet read, letting go of the earliest rows beyond the bound.
    void keep(Packet packet);

    std::unique_ptr<RowSource> m_source;
    std::uint64_t m_id;        // which lending of which cursor
    std::size_t m_start;       // the source position of the first row to read
    std::size_t m_wanted;      // at least this many rows, or kToEnd
    std::size_t m_keptAtMost;  // the last rows read that are kept, or kToEnd
    std::size_t m_packetSize;
    std::size_t m_passed = 0;  // rows read and let go, from m_start on
    std::size_t m_kept = 0;    // rows in m_packets, which follow those let go
    std::deque<Packet> m_packets;
    bool m_ended = false;      // the source's end was read
    std::exception_ptr m_failure;
};

} // namespace rowsifter::db
