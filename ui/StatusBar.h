#pragma once

#include <QLabel>
#include <QWidget>

namespace rowsifter::ui {

// A status bar with two sunken panels: panel 0 is 250 pixels wide, panel 1 reaches the right
// edge. Text wider than a panel is cut off at its end. No size grip.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);

    static constexpr int kFirstPanelWidth = 250;

    QLabel *panel(int index) const { return index == 0 ? m_first : m_second; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_first;
    QLabel *m_second;
};

} // namespace rowsifter::ui
