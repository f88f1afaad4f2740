/*
 * Draws a bar of buttons and turns their clicks into calls on the shared query. A button's
 * NavigatorButton value is also its index into the names, the widths, m_buttons and the result of
 * navigatorStates, so these must keep the same order. A click settles the grid's open editor first
 * and then acts on the query, with exceptions caught in the button's lambda and reported. In the
 * other direction, the data source's changed signal makes updateStates enable or disable the
 * buttons.
 */
#include "DBNavigator.h"

#include "DBGrid.h"

#include <QPainter>
#include <QPainterPath>

namespace rowsifter::ui {

namespace {

// Indexed by NavigatorButton. A forgotten entry here or in kButtonWidths would still compile, as a
// null name or a width of 0.
constexpr const char *kButtonNames[kNavigatorButtonCount] = {
    "First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};

// The bar's 568 pixels: 57 for each button but Next and Post, which get 56.
constexpr int kButtonWidths[kNavigatorButtonCount] = {57, 57, 56, 57, 57, 57, 57, 56, 57, 57};

// Paints the icon at run time on a transparent 16 by 16 pixmap. Filled shapes use the brush
// without a pen; the cases that draw strokes switch the pen on themselves.
QIcon glyph(NavigatorButton which)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    // The triangle is 6 wide and 10 high, and left is its left edge whichever way it points. So
    // First has its bar at 4 to 6 and the triangle at 6 to 12, and Last mirrors that with the
    // triangle at 4 to 10 and the bar at 10 to 12.
    const auto triangle = [&](qreal left, bool pointsRight) {
        QPainterPath path;
        if (pointsRight) {
            path.moveTo(left, 3);
            path.lineTo(left + 6, 8);
            path.lineTo(left, 13);
        } else {
            path.moveTo(left + 6, 3);
            path.lineTo(left, 8);
            path.lineTo(left + 6, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (which) {
    case NavigatorButton::First:
        p.drawRect(QRectF(4, 3, 2, 10));
        triangle(6, false);
        break;
    case NavigatorButton::Prior:
        triangle(5, false);
        break;
    case NavigatorButton::Next:
        triangle(5, true);
        break;
    case NavigatorButton::Last:
        triangle(4, true);
        p.drawRect(QRectF(10, 3, 2, 10));
        break;
    case NavigatorButton::Insert:
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case NavigatorButton::Delete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case NavigatorButton::Edit: {
        QPainterPath path;
        path.moveTo(8, 3);
        path.lineTo(13, 12);
        path.lineTo(3, 12);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case NavigatorButton::Post:
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case NavigatorButton::Cancel:
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case NavigatorButton::Refresh:
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // starts at the top and runs 270 degrees round to the right, leaving the upper right
        // quarter open for the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(7, 1), QPointF(11, 3), QPointF(7, 6)}));
        break;
    }
    return QIcon(pixmap);
}

} // namespace

DBNavigator::DBNavigator(TDataSource &dataSource, Desktop &desktop, QWidget *parent)
    : QWidget(parent), m_dataSource(dataSource), m_desktop(desktop)
{
    setFocusPolicy(Qt::NoFocus);
    for (std::size_t i = 0; i < kNavigatorButtonCount; ++i) {
        const auto which = static_cast<NavigatorButton>(i);
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kButtonNames[i]));
        // Glyphs only on screen, and no tool tips: the name is for screen readers.
        button->setAccessibleName(QString::fromLatin1(kButtonNames[i]));
        button->setIcon(glyph(which));
        // A button that took the focus on a click would trigger the grid's focusOutEvent, which
        // drops an unchanged new row before click() could act on it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, [this, which] {
            try {
                click(which);
            } catch (...) {
                m_dataSource.reportFailure(std::current_exception());
            }
        });
        m_buttons[i] = button;
    }
    // Nothing has been signalled yet at this point, so the first states are set by hand.
    connect(&m_dataSource, &TDataSource::changed, this, &DBNavigator::updateStates);
    updateStates();
}

// Only the height follows the bar. The left edges are running sums of the widths: 0, 57, 114, then
// 114 + 56 = 170 for Last.
void DBNavigator::resizeEvent(QResizeEvent *)
{
    int left = 0;
    for (std::size_t i = 0; i < kNavigatorButtonCount; ++i) {
        m_buttons[i]->setGeometry(left, 0, kButtonWidths[i], height());
        left += kButtonWidths[i];
    }
}

void DBNavigator::click(NavigatorButton which)
{
    if (!m_dataSource.Active())
        return;
    // While rows are read elsewhere the rows held can be moved through; the rest waits.
    const bool moves = which == NavigatorButton::First || which == NavigatorButton::Prior ||
                       which == NavigatorButton::Next || which == NavigatorButton::Last;
    if (!moves && m_dataSource.RefuseWhileReading())
        return;
    // The grid's open editor holds text the user typed: it belongs to the row first.
    if (which == NavigatorButton::Cancel)
        m_dataSource.DiscardEditor();
    else
        m_dataSource.UpdateRecord();
    db::TFDQuery &query = m_dataSource.DataSet();
    switch (which) {
    case NavigatorButton::First:
        query.First();
        break;
    case NavigatorButton::Prior:
        query.Prior();
        break;
    // With 200 rows fetched and RecNo() at 199, the next row is not held yet, as 199 + 1 >= 200.
    // If ReadElsewhere declines, Next() runs here as usual.
    case NavigatorButton::Next:
        // Past the rows fetched, a result whose rows come slowly is read on the worker.
        if (query.RecNo() + 1 >= query.FetchedCount() && (query.CanFetchMore() || query.RowsLent()) &&
            m_dataSource.ReadElsewhere({RowsWanted::Kind::Next, 0}))
            break;
        query.Next();
        break;
    // No test of the position, unlike Next: the last row is known only once the remaining rows
    // have been read.
    case NavigatorButton::Last:
        if ((query.CanFetchMore() || query.RowsLent()) && m_dataSource.ReadElsewhere({RowsWanted::Kind::Last, 0}))
            break;
        query.Last();
        break;
    case NavigatorButton::Insert:
        query.Insert();
        break;
    case NavigatorButton::Delete:
        DBGrid::confirmAndDelete(m_dataSource, m_desktop);
        break;
    case NavigatorButton::Edit:
        query.Edit();
        break;
    case NavigatorButton::Post:
        query.Post();
        break;
    case NavigatorButton::Cancel:
        query.Cancel();
        break;
    case NavigatorButton::Refresh:
        if (m_refresh)
            m_refresh();
        else
            query.Refresh();
        break;
    }
}

// Copies what the buttons depend on into a plain DataSetState and leaves the decision to
// navigatorStates. When inactive, the state keeps its defaults and the query is not touched.
// Anything but Browse counts as editing, so a new row does too.
void DBNavigator::updateStates()
{
    DataSetState state;
    // Detached, the query belongs to a worker: nothing of it is read.
    state.active = m_dataSource.Active();
    if (state.active) {
        const db::TFDQuery &query = m_dataSource.DataSet();
        state.bof = query.Bof();
        state.eof = query.Eof();
        state.canModify = true;
        state.editing = query.State() != db::DataSetState::Browse;
        state.canRefresh = true;
    }
    const auto enabled = navigatorStates(state);
    for (std::size_t i = 0; i < kNavigatorButtonCount; ++i)
        m_buttons[i]->setEnabled(enabled[i]);
}

} // namespace rowsifter::ui
