#pragma once

#include <QApplication>

namespace rowsifter::app {

// The application object. The window's handlers hand their failures to the default error box
// themselves (ui::guarded); a failure that still escapes an event handler is caught here as a
// last resort and shown the same way. The event loop goes on either way.
class RowsifterApplication : public QApplication {
    Q_OBJECT
public:
    RowsifterApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// "宋体" and "SimSun" are Windows font families; map them to the Song-style CJK face that the
// set-up installs, so Chinese texts keep their intended look.
void installFontSubstitutes();

} // namespace rowsifter::app
