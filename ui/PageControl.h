#pragma once

#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

namespace rowsifter::ui {

// Tabbed pages with one row of button-style tabs at the top. The page area is 578 x 421,
// 4 pixels in from the left and right edges. The tab row is one keyboard stop; Ctrl+Tab and
// Ctrl+Shift+Tab show the next and previous page, wrapping around.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    static constexpr QRect kPageArea{4, 27, 578, 421};

    // Adds a page named `objectName` and returns it for its controls.
    QWidget *addPage(const QString &objectName, const QString &caption);
    void setPageCaption(int index, const QString &caption) { m_tabs->setTabText(index, caption); }
    QString pageCaption(int index) const { return m_tabs->tabText(index); }
    int pageCount() const { return m_pages->count(); }
    int activePage() const { return m_pages->currentIndex(); }
    void setActivePage(int index) { m_tabs->setCurrentIndex(index); }
    void showNeighbourPage(bool next);

    QTabBar *tabRow() const { return m_tabs; }

private:
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
};

} // namespace rowsifter::ui
