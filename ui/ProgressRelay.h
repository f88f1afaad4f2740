#pragma once

#include "db/engine/ProgressObserver.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace rowsifter::ui {

// Carries a command's progress from the worker, where the engine reports it, to the window,
// which asks for the latest state when it repaints: the worker never waits for the window, and
// the window's event queue never fills with reports. Thread-safe.
class ProgressRelay : public db::ProgressObserver {
public:
    void progressed(const db::ProgressState &state) override;
    // Tests: called on the worker after each report, so a test can hold the worker at a point
    // of its progress it controls. Empty by default.
    void setReportGate(std::function<void(const db::ProgressState &)> gate) { m_gate = std::move(gate); }

    // The latest state, or nothing since the last reset.
    std::optional<db::ProgressState> latest() const;
    void reset();

    // The state in the window's words: the phase ("分组", "删除", "列出", "读取", "计数", "执行"),
    // the statement running out of those of the text ("执行 2/5") and, when the rows to go
    // through are known, the percentage: "分组 35%".
    static QString describe(const db::ProgressState &state);

private:
    std::function<void(const db::ProgressState &)> m_gate;
    mutable std::mutex m_mutex;
    std::optional<db::ProgressState> m_latest;
};

} // namespace rowsifter::ui
