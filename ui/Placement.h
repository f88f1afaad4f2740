#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <utility>

namespace rowsifter::ui {

// Places a new control of kind W in `parent` at its designed rectangle and names it, as the
// window's design gives each control a name and a place.
template <typename W, typename... Args>
W *place(QWidget *parent, const char *name, QRect geometry, Args &&...args)
{
    auto *widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

} // namespace rowsifter::ui
