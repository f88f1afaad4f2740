#include "ErrorBox.h"
#include "RowsifterApplication.h"
#include "SingleInstanceGuard.h"
#include "StyleManager.h"

#include "ui/FailureHandler.h"
#include "ui/Unit1.h"

#include <csignal>

// Start-up: one instance per user login, the visual style, the application title, the main
// window; the exit status is 0 on every path.
int main(int argc, char **argv)
{
    using namespace rowsifter;

    // Past a file-size limit (ulimit -f) a write then fails (EFBIG) and the command with the
    // engine's message, rolled back or removed, rather than the signal ending the program in the
    // middle of the write.
    std::signal(SIGXFSZ, SIG_IGN);

    app::SingleInstanceGuard guard;
    if (!guard.acquire("xxxxx"))
        return 0;

    app::RowsifterApplication application(argc, argv);
    app::installFontSubstitutes();
    QApplication::setStyle(QStringLiteral("Fusion"));
    app::TrySetStyle(application, QStringLiteral("Cyan Dusk"));
    app::setApplicationTitle(QStringLiteral("xxxxx"));
    ui::setFailureHandler(app::showDefaultErrorBox);

    ui::TForm1 Form1;
    Form1.show();
    application.exec();
    return 0;
}
