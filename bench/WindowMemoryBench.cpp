// The window's preview of a large table: the peak resident memory that it adds above the idle
// window (the database loaded), the time of the navigator's Last until the last row is current,
// and the peak after Last and after scrolling back to the first row and down again. Only a
// bounded number of rows may be held, so no figure may grow with the table.
// Prints: idle MB, added by the preview MB, Last ms, added after Last MB, added after scrolling MB.
// Usage: rowsifter-bench-window-memory FILE TABLE

#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The process's peak resident memory so far, in kB (VmHWM).
long peakKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE TABLE\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    rowsifter::ui::TForm1 form;
    form.OpenDialog1.setExecutor([](rowsifter::ui::OpenDialog &) { return false; });
    form.show();
    form.Editdb->setText(QString::fromLocal8Bit(argv[1]));
    form.Button10->click();
    form.ComboBoxDBnamelist->setCurrentIndex(form.ComboBoxDBnamelist->findData(QString::fromLocal8Bit(argv[2])));
    QCoreApplication::processEvents();
    const long idle = peakKb();
    form.Button12->click();
    // The preview runs on the worker: its rows are the window's from the hand-back on.
    while (form.commandRunner().busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const long withPreview = peakKb();
    if (!form.statusLine().startsWith(QStringLiteral("总数据:"))) {
        std::fprintf(stderr, "the preview did not open: %s\n", form.statusLine().toLocal8Bit().constData());
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    form.DBNavigator1->button(rowsifter::ui::NavigatorButton::Last)->click();
    QCoreApplication::processEvents(); // the grid paints the last rows
    const qint64 lastMs = timer.elapsed();
    const auto count = static_cast<std::size_t>(form.FDQuery1.RecordCount());
    if (count == 0 || form.FDQuery1.RecNo() != count - 1) {
        std::fprintf(stderr, "Last did not reach the last row\n");
        return 1;
    }
    const long afterLast = peakKb();

    // Back to the first row, then down through the first 20,000 rows as a scrolling user does.
    form.DBNavigator1->button(rowsifter::ui::NavigatorButton::First)->click();
    QCoreApplication::processEvents();
    QScrollBar *bar = form.DBGrid1->verticalScrollBar();
    for (int value = 0; value < 20000 && value <= bar->maximum(); value += 10) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    const long afterScrolling = peakKb();

    std::printf("%.1f %.1f %lld %.1f %.1f\n", idle / 1024.0, (withPreview - idle) / 1024.0,
                static_cast<long long>(lastMs), (afterLast - idle) / 1024.0, (afterScrolling - idle) / 1024.0);
    return 0;
}
