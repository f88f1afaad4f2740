#pragma once

#include <QApplication>
#include <QString>

namespace rowsifter::app {

// Looks `name` up among the styles stored in the program's resources (":/styles/", each
// naming itself in its first line), letter case ignored, and makes it the look of every window
// from now on. When it is not found, shows the "Error" box (if asked to) and leaves the
// standard look; returns whether the style was applied.
bool TrySetStyle(QApplication &application, const QString &name, bool showErrorDialog = true);

} // namespace rowsifter::app
