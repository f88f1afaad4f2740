/*
 * Keeps a tab bar and a page stack in step. The tab bar leads: a click or setActivePage changes
 * the tab, and currentChanged then switches the stack. A tab and its page share one index, so both
 * must grow together.
 */
#include "PageControl.h"

namespace rowsifter::ui {

PageControl::PageControl(QWidget *parent) : QWidget(parent), m_tabs(new QTabBar(this)), m_pages(new QStackedWidget(this))
{
    m_tabs->setObjectName(QStringLiteral("PageControl1Tabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setShape(QTabBar::RoundedNorth);
    m_tabs->setGeometry(kPageArea.left(), 2, kPageArea.width(), kPageArea.top() - 4);
    m_tabs->setFocusPolicy(Qt::TabFocus);
    m_pages->setGeometry(kPageArea);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
}

QWidget *PageControl::addPage(const QString &objectName, const QString &caption)
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(objectName);
    page->resize(kPageArea.size());
    m_pages->addWidget(page);
    m_tabs->addTab(caption);
    return page;
}

void PageControl::showNeighbourPage(bool next)
{
    const int count = pageCount();
    if (count == 0)
        return;
    // Adding count - 1 steps back without going negative: with 3 pages, page 0 leads to (0 + 2) %
    // 3 = 2.
    setActivePage((activePage() + (next ? 1 : count - 1)) % count);
}

} // namespace rowsifter::ui
