#pragma once

#include "Desktop.h"
#include "NavigatorStates.h"
#include "TDataSource.h"

#include <QToolButton>
#include <QWidget>

#include <array>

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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void click(NavigatorButton which);
    void updateStates();

    TDataSource &m_dataSource;
    Desktop &m_desktop;
    std::array<QToolButton *, kNavigatorButtonCount> m_buttons{};
};

} // namespace rowsifter::ui
