// How long the window's UI thread goes without running its event loop while the finder and
// then the de-duplication run on their worker, the hand-back's attach of the result set
// included: the longest gap between two ticks of a 10 ms timer. With a second copy of the file,
// a de-duplication of it once more while the user clicks every other command and switches pages
// every 20 ms. A command that runs past half a second shows its progress and "停止" meanwhile,
// so the gaps include their repainting. Prints the gaps in milliseconds on one line, then how
// many of the three runs showed their progress. The files are changed: run it on copies.
//
// With a third copy (of the same rows, holding a view `joined` of t joined with itself) and a
// table of 10M rows, the same gaps follow on that line for "执行" of an UPDATE of every row of t,
// "执行" of a SELECT of t sorted by FIELD followed by the navigator's Last, the navigator's Refresh
// of those rows (the current row, the last, found again), "查总记录" of the view, and "预览数据"
// of the large table, "执行" of a filter of the large table whose matches lie far apart (no sort:
// its statement is stepped as the rows are read) followed by the navigator's Last, then how many
// of those six showed their progress.
// Usage: rowsifter-bench-responsiveness FILE TABLE FIELD [COPY [THIRD LARGE]]

#include "ui/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using rowsifter::ui::TForm1;

// Clicks `button` and returns the longest gap between timer ticks until the hand-back and the
// tick after it; with `busyUser`, other buttons are clicked and pages switched meanwhile.
int progressShown = 0;

qint64 longestGap(TForm1 &form, QAbstractButton *button, bool busyUser = false, const std::function<void()> &after = {})
{
    bool shown = false;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    bool handedBack = false;
    bool afterDone = false;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(10);
    QEventLoop loop;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        shown = shown || form.ButtonStop->isVisible();
        if (!handedBack)
            return;
        // What the user does next with the rows handed back runs here, between two ticks; a
        // command it starts on the worker is waited for too.
        if (after && !afterDone) {
            afterDone = true;
            after();
            handedBack = !form.commandRunner().busy();
            return;
        }
        loop.quit();
    });
    QTimer user;
    // The user stops clicking at the hand-back: a click after it would start another command,
    // whose outcome the checks below would then read.
    const auto connection = QObject::connect(&form.commandRunner(), &rowsifter::ui::CommandRunner::finished, [&] {
        handedBack = true;
        user.stop();
    });
    user.setInterval(20);
    int click = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QPushButton *const others[] = {form.Button12, form.Button9, form.Button4, form.Button6, form.Button5};
        others[click % std::size(others)]->click();
        form.PageControl1->setActivePage(click % form.PageControl1->pageCount());
        ++click;
    });
    clock.start();
    ticks.start();
    button->click();
    if (busyUser)
        user.start();
    loop.exec();
    QObject::disconnect(connection);
    progressShown += shown ? 1 : 0;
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
    form.desktop.beep = [] {};
    const qint64 finder = longestGap(form, form.Button4);
    const qint64 dedup = longestGap(form, form.Button6);
    bool done = form.statusLine().startsWith(QStringLiteral("去重完成"));
    qint64 busyDedup = -1;
    if (argc > 4) {
        form.Editdb->setText(QString::fromLocal8Bit(argv[4]));
        form.Button10->click();
        form.ComboBoxDBnamelist->setCurrentIndex(form.ComboBoxDBnamelist->findData(QString::fromLocal8Bit(argv[2])));
        form.Button3Click();
        form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText(QString::fromLocal8Bit(argv[3])));
        busyDedup = longestGap(form, form.Button6, /*busyUser=*/true);
        done = done && form.statusLine().startsWith(QStringLiteral("去重完成"));
    }
    std::printf("%lld %lld %lld %d", static_cast<long long>(finder), static_cast<long long>(dedup),
                static_cast<long long>(busyDedup), progressShown);
    if (argc > 6) {
        progressShown = 0;
        const auto choose = [&form](const char *path, const QString &table, const QString &field) {
            form.Editdb->setText(QString::fromLocal8Bit(path));
            form.Button10->click();
            form.ComboBoxDBnamelist->setCurrentIndex(form.ComboBoxDBnamelist->findData(table));
            form.Button3Click();
            form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText(field));
        };
        const QString table = QString::fromLocal8Bit(argv[2]);
        const QString field = QString::fromLocal8Bit(argv[3]);
        choose(argv[5], table, field);
        form.Memo1->setPlainText(QStringLiteral("UPDATE \"%1\" SET \"%2\" = \"%2\" || ''").arg(table, field));
        const qint64 update = longestGap(form, form.Button5);
        done = done && form.statusLine().startsWith(QStringLiteral("共0 "));

        form.Memo1->setPlainText(QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"%2\"").arg(table, field));
        const qint64 sorted = longestGap(form, form.Button5, false, [&form] {
            form.DBNavigator1->button(rowsifter::ui::NavigatorButton::Last)->click();
        });
        const std::int64_t sortedRows = form.FDQuery1.RecordCount();
        done = done && sortedRows > 0 && form.FDQuery1.RecNo() == static_cast<std::size_t>(sortedRows - 1);
        const qint64 refreshed =
            longestGap(form, form.DBNavigator1->button(rowsifter::ui::NavigatorButton::Refresh));
        done = done && form.FDQuery1.RecNo() == static_cast<std::size_t>(sortedRows - 1);

        choose(argv[5], QStringLiteral("joined"), field);
        const qint64 count = longestGap(form, form.Button9);
        done = done && form.statusLine().startsWith(QStringLiteral("总数据:300000 "));

        choose(argv[6], table, field);
        const qint64 preview = longestGap(form, form.Button12);
        done = done && form.statusLine().startsWith(QStringLiteral("总数据:"));

        form.Memo1->setPlainText(QStringLiteral("SELECT * FROM \"%1\" WHERE rowid % 1000 = 0").arg(table));
        const qint64 slowLast = longestGap(form, form.Button5, false, [&form] {
            form.DBNavigator1->button(rowsifter::ui::NavigatorButton::Last)->click();
        });
        done = done && !form.FDQuery1.CanFetchMore() && form.FDQuery1.FetchedCount() > 0 &&
               form.FDQuery1.RecNo() + 1 == form.FDQuery1.FetchedCount();
        std::printf(" %lld %lld %lld %lld %lld %lld %d", static_cast<long long>(update), static_cast<long long>(sorted),
                    static_cast<long long>(refreshed), static_cast<long long>(count), static_cast<long long>(preview),
                    static_cast<long long>(slowLast), progressShown);
    }
    std::printf("\n");
    return done ? 0 : 1;
}
