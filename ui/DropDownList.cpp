/*
 * Draws a combo box's entries itself and replaces its keyboard search. Keys arrive in
 * keyPressEvent, which shortens the typed prefix on Backspace, passes printable text to typeAhead
 * and leaves the rest, such as arrow keys, to QComboBox. Choices handled by the base class reach
 * userChanged through activated; typeAhead emits it by hand, because setCurrentIndex does not
 * raise activated.
 */
#include "DropDownList.h"

#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace rowsifter::ui {

namespace {

// Plain single-line entries: the background (or the highlight for the chosen entry), the text
// 2 pixels from the left at the top, and nothing else.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool chosen = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        painter->fillRect(option.rect, chosen ? palette.highlight() : palette.base());
        painter->setPen(chosen ? palette.highlightedText().color() : palette.text().color());
        painter->setFont(option.font);
        const QRect text = option.rect.adjusted(2, 0, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideNone, text.width()));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The width follows the text, but the height must be the same for each entry, as
        // setUniformItemSizes expects.
        return {QStyledItemDelegate::sizeHint(option, index).width(), DropDownList::kEntryHeight};
    }
};

} // namespace

DropDownList::DropDownList(QWidget *parent)
    : QComboBox(parent), m_nowMs([] { return QDeadlineTimer::current().deadline(); })
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *list = new QListView(this);
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideNone);
    setView(list);
    setItemDelegate(new EntryDelegate(this));
    connect(this, &QComboBox::activated, this, &DropDownList::userChanged);
}

void DropDownList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        m_typed.chop(1);
        emit userChanged();
        return;
    }
    const QString text = event->text();
    // Ctrl, Alt and Meta combinations go to the base class instead of becoming search letters;
    // Shift is let through for capitals, and Space counts as a letter.
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
        typeAhead(text);
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DropDownList::typeAhead(const QString &text)
{
    const qint64 now = m_nowMs();
    // A pause of 499 ms extends the prefix, one of 500 ms starts a new one.
    if (now - m_lastKeyMs >= kTypeAheadMs)
        m_typed.clear();
    m_lastKeyMs = now;
    m_typed += text;
    // A prefix without a match is kept, so later letters extend it until a pause or Backspace.
    const int found = findText(m_typed, Qt::MatchStartsWith);
    if (found < 0 || found == currentIndex())
        return;
    setCurrentIndex(found);
    emit userChanged();
}

} // namespace rowsifter::ui
