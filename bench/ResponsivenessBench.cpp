// How long the window's UI thread goes without running its event loop while the finder and
// then the de-duplication run on their worker, the hand-back's attach of the result set
// included: the longest gap between two ticks of a 10 ms timer. Prints the two gaps in
// milliseconds on one line. The file is changed: run it on a copy.
// Usage: rowsifter-bench-responsiveness FILE TABLE FIELD

#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using rowsifter::ui::TForm1;

// Clicks `button` and returns the longest gap between timer ticks until the hand-back and the
// tick after it.
qint64 longestGap(TForm1 &form, QPushButton *button)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    bool handedBack = false;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(10);
    QEventLoop loop;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (handedBack)
            loop.quit();
    });
    const auto connection = QObject::connect(&form.commandRunner(), &rowsifter::ui::CommandRunner::finished,
                                             [&] { handedBack = true; });
    clock.start();
    ticks.start();
    button->click();
    loop.exec();
    QObject::disconnect(connection);
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE TABLE FIELD\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TForm1 form;
    form.OpenDialog1.setExecutor([](rowsifter::ui::OpenDialog &) { return false; });
    form.show();
    form.Editdb->setText(QString::fromLocal8Bit(argv[1]));
    form.Button10->click();
    const int table = form.ComboBoxDBnamelist->findData(QString::fromLocal8Bit(argv[2]));
    form.ComboBoxDBnamelist->setCurrentIndex(table);
    form.Button3Click();
    form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText(QString::fromLocal8Bit(argv[3])));
    if (table < 0 || form.ComboBoxZDlist->currentIndex() < 0) {
        std::fprintf(stderr, "no table %s with a field %s\n", argv[2], argv[3]);
        return 1;
    }
    const qint64 finder = longestGap(form, form.Button4);
    const qint64 dedup = longestGap(form, form.Button6);
    std::printf("%lld %lld\n", static_cast<long long>(finder), static_cast<long long>(dedup));
    return form.statusLine().startsWith(QStringLiteral("去重完成")) ? 0 : 1;
}
