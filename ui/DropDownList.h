#pragma once

#include <QComboBox>

#include <functional>

namespace rowsifter::ui {

// A choose-only drop-down list: entries stay in the order they were added, each drawn as
// plain text 16 pixels high, at most 8 visible when opened. Typing chooses the first entry that
// begins with the letters typed (letter case ignored); keystrokes less than 500 ms apart extend
// those letters. userChanged() is emitted when the user chooses an entry by mouse, arrow keys
// or typing, and when Backspace drops the last typed letter (the choice stays as it is).
// Making an entry current from code emits nothing.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget *parent = nullptr);

    static constexpr int kEntryHeight = 16;
    static constexpr int kTypeAheadMs = 500;

    // The millisecond clock that type-ahead measures pauses with; replaceable for tests.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

signals:
    void userChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void typeAhead(const QString &text);

    std::function<qint64()> m_nowMs;
    QString m_typed;
    qint64 m_lastKeyMs = 0;
};

} // namespace rowsifter::ui
