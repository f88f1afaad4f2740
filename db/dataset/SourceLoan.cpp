/*
 * Reads rows from a source packet by packet and holds on to the latest of them. The reading loop
 * hands each packet to keep, whose counts of rows dropped and rows held tell the loop when enough
 * were read.
 */
#include "SourceLoan.h"

#include <utility>

namespace rowsifter::db {

SourceLoan::SourceLoan(std::unique_ptr<RowSource> source, std::uint64_t id, std::size_t start, std::size_t wanted,
                       std::size_t kept, std::size_t packetSize)
    : m_source(std::move(source)), m_id(id), m_start(start), m_wanted(wanted), m_keptAtMost(kept),
      m_packetSize(packetSize)
{
}

void SourceLoan::keep(Packet packet)
{
    if (packet.rows.empty())
        return;
    m_kept += packet.rows.size();
    m_packets.push_back(std::move(packet));
    // Only whole packets go, and never below the bound: with a bound of 100 and packets of 60, the
    // third makes 180, one goes and 120 stay.
    while (m_packets.size() > 1 && m_kept - m_packets.front().rows.size() >= m_keptAtMost) {
        m_passed += m_packets.front().rows.size();
        m_kept -= m_packets.front().rows.size();
        m_packets.pop_front();
    }
}

void SourceLoan::read() noexcept
{
    // The source reads the statement it holds; no rows of the cursor serve it as a start.
    const RowCache none(0);
    std::size_t at = m_start + m_passed + m_kept;
    try {
        while (m_wanted == kToEnd || m_passed + m_kept < m_wanted) {
            Packet packet;
            try {
                m_source->read(at, m_packetSize, none, packet);
            } catch (...) {
                // Rows delivered before the error are kept and counted too.
                keep(std::move(packet));
                throw;
            }
            const std::size_t got = packet.rows.size();
            keep(std::move(packet));
            at += got;
            if (got < m_packetSize) {
                m_ended = true;
                break;
            }
        }
    } catch (...) {
        m_failure = std::current_exception();
    }
}

} // namespace rowsifter::db
