// Peak resident memory that the window's preview adds: the window is shown offscreen with the
// database loaded (the idle figure), then "预览数据" opens TABLE. Only the first packet of rows
// is fetched, so the figure must not grow with the table. Prints the idle peak and the added
// peak in MB.
// Usage: rowsifter-bench-window-memory FILE TABLE

#include "ui/Unit1.h"

#include <QApplication>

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
    QCoreApplication::processEvents();
    const long withPreview = peakKb();
    if (!form.statusLine().startsWith(QStringLiteral("总数据:"))) {
        std::fprintf(stderr, "the preview did not open: %s\n", form.statusLine().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%.1f %.1f\n", idle / 1024.0, (withPreview - idle) / 1024.0);
    return 0;
}
