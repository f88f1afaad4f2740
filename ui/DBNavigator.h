#pragma once

#include "Desktop.h"
#include "NavigatorStates.h"
#include "TDataSource.h"

#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>

namespace rowsifter::ui {

// The navigator bar: ten glyph buttons that move through the shared query's result set and
// change its rows: First, Prior, Next, Last, Insert, Delete (after the "Confirm" box), Edit,
// Post, Cancel and Refresh. Not a keyboard stop; no tool tips. Failures go to the window's
// failure handler.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    DBNavigator(TDataSource &dataSource, Desktop &desktop, QWidget *parent = nullptr);

    QToolButton *button(NavigatorButton which) const { return m_buttons[static_cast<std::size_t>(which)]; }

    // What Refresh does once the grid's editor has written its text into the row: by default the
    // query's own Refresh, here on the UI thread; the window runs it on its worker instead. A
    // failure it throws goes to the failure handler.
    void setRefreshHandler(std::function<void()> handler) { m_refresh = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void click(NavigatorButton which);
    void updateStates();

    TDataSource &m_dataSource;
    Desktop &m_desktop;
    std::array<QToolButton *, kNavigatorButtonCount> m_buttons{};
    std::function<void()> m_refresh;
};

} // namespace rowsifter::ui
