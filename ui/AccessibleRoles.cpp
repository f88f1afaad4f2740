/*
 * Registers one accessibility factory with Qt, which picks a role by the object's C++ type and
 * hands Qt a new interface for it.
 */
#include "AccessibleRoles.h"

#include "DBNavigator.h"
#include "StatusBar.h"
#include "Unit1.h"

#include <QAccessibleWidget>

namespace rowsifter::ui {

namespace {

QAccessibleInterface *roleFor(const QString &, QObject *object)
{
    if (auto *form = qobject_cast<TForm1 *>(object))
        return new QAccessibleWidget(form, QAccessible::Window); // named by its caption
    if (auto *bar = qobject_cast<StatusBar *>(object))
        return new QAccessibleWidget(bar, QAccessible::StatusBar);
    if (auto *navigator = qobject_cast<DBNavigator *>(object))
        return new QAccessibleWidget(navigator, QAccessible::ToolBar);
    // Null passes the object on, so other widgets keep the interface Qt finds elsewhere.
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    // The static's initialiser runs once, so later calls add no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(roleFor);
        return true;
    }();
    (void)installed;
}

} // namespace rowsifter::ui
