/*
 * Delivers events inside a catch-all, so an exception from a handler ends in an error box and does
 * not unwind the event loop; also registers font substitutes.
 */
#include "RowsifterApplication.h"

#include "ErrorBox.h"

#include <QFont>

namespace rowsifter::app {

// Qt keeps referring to argc and argv, so both must outlive this object.
RowsifterApplication::RowsifterApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Type-ahead in the drop-down lists extends the typed letters within this interval.
    setKeyboardInputInterval(500);
}

bool RowsifterApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showDefaultErrorBox(std::current_exception());
        return false;
    }
}

void installFontSubstitutes()
{
    // Tried in this order when the requested family is not installed.
    const QStringList song{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                           QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
}

} // namespace rowsifter::app
