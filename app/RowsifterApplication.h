#pragma once

#include <QApplication>

namespace rowsifter::app {

// The application object. A failure that escapes any event handler (a button's click, a queued
// call) is caught here and shown in the default error box; the event loop then goes on.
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
