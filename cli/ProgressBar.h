#pragma once

#include "CliCommand.h"

#include "db/engine/ProgressObserver.h"
#include "db/dataset/TFDConnection.h"

#include <chrono>
#include <ostream>

namespace rowsifter::cli {

// A one-line progress bar on standard error: the phase, a bar and the percentage ("grouping
// [#######-------------] 35%"), redrawn at most ten times a second and wiped when done. Shown
// only when standard error is a terminal and --quiet was not given, so scripts see nothing of it.
class ProgressBar : public db::ProgressObserver {
public:
    ProgressBar(std::ostream &err, bool shown);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // Whether the bar is drawn: standard error a terminal, no --quiet.
    static bool wanted(const CliArgs &args);
    // The same while rows are printed, which the bar would break into on a terminal: only when
    // standard output goes elsewhere.
    static bool wantedWhilePrinting(const CliArgs &args);

    // Follows the phases of the commands run on `connection` until this bar goes.
    void follow(db::TFDConnection &connection);
    // A phase of the tool's own (printing rows), advanced by step().
    void beginPhase(std::string phase, std::int64_t total);
    void step();

    void progressed(const db::ProgressState &state) override;

private:
    void draw(bool force);
    void wipe();

    std::ostream &m_err;
    bool m_shown;
    db::TFDConnection *m_connection = nullptr;
    db::ProgressState m_state;
    std::chrono::steady_clock::time_point m_lastDraw{};
    bool m_drawn = false;
};

} // namespace rowsifter::cli
