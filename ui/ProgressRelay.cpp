#include "ProgressRelay.h"

#include <algorithm>

namespace rowsifter::ui {

void ProgressRelay::progressed(const db::ProgressState &state)
{
    {
        const std::lock_guard lock(m_mutex);
        m_latest = state;
    }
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
    QString phase = QString::fromStdString(state.phase);
    if (state.phase == "grouping")
        phase = QStringLiteral("分组");
    else if (state.phase == "deleting")
        phase = QStringLiteral("删除");
    else if (state.phase == "listing")
        phase = QStringLiteral("列出");
    else if (state.phase == "checking")
        phase = QStringLiteral("检查");
    else if (state.phase == "restoring")
        phase = QStringLiteral("恢复");
    else if (state.phase == "reading")
        phase = QStringLiteral("读取");
    else if (state.phase == "counting")
        phase = QStringLiteral("计数");
    else if (state.phase == "executing")
        phase = QStringLiteral("执行");
    if (state.statements > 0)
        phase += QStringLiteral(" %1/%2").arg(state.statement).arg(state.statements);
    if (state.total <= 0)
        return phase;
    const auto percent = static_cast<int>(std::min<std::int64_t>(100, state.done * 100 / state.total));
    return phase + QStringLiteral(" %1%").arg(percent);
}

} // namespace rowsifter::ui
