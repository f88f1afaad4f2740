#pragma once

#include "NavigatorStates.h"
#include "TDataSource.h"

#include <QToolButton>
#include <QWidget>

#include <array>

namespace rowsifter::ui {

// The navigator bar: ten glyph buttons that move through the shared query's result set and
// (with grid editing) change its rows. Not a keyboard stop; no tool tips.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DBNavigator(TDataSource &dataSource, QWidget *parent = nullptr);

    QToolButton *button(NavigatorButton which) const { return m_buttons[static_cast<std::size_t>(which)]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void click(NavigatorButton which);
    void updateStates();

    TDataSource &m_dataSource;
    std::array<QToolButton *, kNavigatorButtonCount> m_buttons{};
};

} // namespace rowsifter::ui
