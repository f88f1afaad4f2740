/*
 * Builds two sunken label panels and places them by hand on each resize, with no layout involved.
 */
#include "StatusBar.h"

#include <QToolTip>

namespace rowsifter::ui {

namespace {

QLabel *makePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Plain text keeps characters such as < in a message from being taken for markup.
    panel->setTextFormat(Qt::PlainText);
    panel->setWordWrap(false);
    panel->setIndent(2);
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return panel;
}

} // namespace

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent), m_first(makePanel(this, QStringLiteral("Panel0"))), m_second(makePanel(this, QStringLiteral("Panel1")))
{
    // A status bar uses the system's tool-tip font, not the window's.
    setFont(QToolTip::font());
}

void StatusBar::resizeEvent(QResizeEvent *)
{
    m_first->setGeometry(0, 1, kFirstPanelWidth, height() - 1);
    // At a width of 800 this panel starts at 252 and is 548 wide, ending at the right edge.
    m_second->setGeometry(kFirstPanelWidth + 2, 1, width() - kFirstPanelWidth - 2, height() - 1);
}

} // namespace rowsifter::ui
