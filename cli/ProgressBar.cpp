/*
 * Redraws one terminal line in place from the last state it holds. Phases come in through
 * progressed(), from the followed connection or from beginPhase(), and step() advances the count.
 * Both lead to draw(), which limits the rate, and the destructor wipes what was drawn.
 */
#include "ProgressBar.h"

#include <unistd.h>

namespace rowsifter::cli {

namespace {

constexpr int kBarWidth = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

} // namespace

ProgressBar::ProgressBar(std::ostream &err, bool shown) : m_err(err), m_shown(shown) {}

ProgressBar::~ProgressBar()
{
    // Detached before the bar goes, so that the connection keeps no pointer to a dead observer;
    // the connection must outlive the bar.
    if (m_connection)
        m_connection->SetProgressObserver(nullptr);
    wipe();
}

bool ProgressBar::wanted(const CliArgs &args)
{
    return !args.has("--quiet") && ::isatty(STDERR_FILENO) == 1;
}

bool ProgressBar::wantedWhilePrinting(const CliArgs &args)
{
    return wanted(args) && ::isatty(STDOUT_FILENO) != 1;
}

void ProgressBar::follow(db::TFDConnection &connection)
{
    if (!m_shown)
        return;
    m_connection = &connection;
    connection.SetProgressObserver(this);
}

void ProgressBar::beginPhase(std::string phase, std::int64_t total)
{
    progressed({std::move(phase), 0, total});
}

void ProgressBar::step()
{
    if (!m_shown)
        return;
    ++m_state.done;
    draw(false);
}

void ProgressBar::progressed(const db::ProgressState &state)
{
    if (!m_shown)
        return;
    // Compared before the state is overwritten; a new phase is drawn at once, even within the 100
    // ms limit.
    const bool newPhase = state.phase != m_state.phase;
    m_state = state;
    draw(newPhase);
}

void ProgressBar::draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    std::string line = "\r" + m_state.phase;
    // 1 done of 8 gives 12 percent and 2 of the 20 cells; a total of 0 shows dots, which also
    // avoids dividing by it.
    if (m_state.total > 0) {
        const std::int64_t percent = std::min<std::int64_t>(100, m_state.done * 100 / m_state.total);
        const int filled = static_cast<int>(percent * kBarWidth / 100);
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + std::to_string(percent) + "%";
    } else {
        line += " ...";
    }
    m_err << line << "\033[K" << std::flush;
    m_drawn = true;
}

void ProgressBar::wipe()
{
    if (m_drawn)
        m_err << "\r\033[K" << std::flush;
    m_drawn = false;
}

} // namespace rowsifter::cli
