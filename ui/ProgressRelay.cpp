/*
 * Holds the newest progress report under a mutex: progressed overwrites it, latest returns a copy
 * and reset empties it, so reports between two reads are lost. describe works on the state passed
 * to it and needs no lock.
 */
#include "ProgressRelay.h"

#include <algorithm>
#include <utility>

namespace rowsifter::ui {

void ProgressRelay::progressed(const db::ProgressState &state)
{
    {
        const std::lock_guard lock(m_mutex);
        m_latest = state;
    }
    // Called after the lock is released, so a gate that holds the worker does not block latest()
    // or reset().
    if (m_gate)
        m_gate(state);
}

std::optional<db::ProgressState> ProgressRelay::latest() const
{
    const std::lock_guard lock(m_mutex);
    return m_latest;
}

void ProgressRelay::reset()
{
    const std::lock_guard lock(m_mutex);
    m_latest.reset();
}

QString ProgressRelay::describe(const db::ProgressState &state)
{
    // The phases that commands report, in the window's words; another name shows as it is.
    static const std::pair<const char *, const char *> kPhaseTexts[] = {
        {"grouping", "分组"},  {"comparing", "比对"}, {"deleting", "删除"}, {"listing", "列出"},
        {"checking", "检查"},  {"restoring", "恢复"}, {"reading", "读取"},  {"counting", "计数"},
        {"executing", "执行"}, {"backing up", "备份"},
    };
    QString phase = QString::fromStdString(state.phase);
    for (const auto &[name, text] : kPhaseTexts) {
        if (state.phase == name)
            phase = QString::fromUtf8(text);
    }
    if (state.statements > 0)
        phase += QStringLiteral(" %1/%2").arg(state.statement).arg(state.statements);
    if (state.total <= 0)
        return phase;
    // 7 rows of 20 give 700 / 20 = 35; a count beyond the total stays at 100.
    const auto percent = static_cast<int>(std::min<std::int64_t>(100, state.done * 100 / state.total));
    return phase + QStringLiteral(" %1%").arg(percent);
}

} // namespace rowsifter::ui
