#include "StyleManager.h"

#include "MessageBox.h"

#include <QDirIterator>
#include <QFile>

// The styles live in this static library; the linker keeps them only when they are asked for.
static void initStyleResources()
{
    Q_INIT_RESOURCE(styles);
}

namespace rowsifter::app {

namespace {

// A style sheet's first line is a comment holding the style's name: "/* Cyan Dusk */".
QString styleNameOf(const QString &sheet)
{
    const QString firstLine = sheet.section(u'\n', 0, 0).trimmed();
    if (!firstLine.startsWith(QStringLiteral("/*")) || !firstLine.endsWith(QStringLiteral("*/")))
        return {};
    return firstLine.mid(2, firstLine.size() - 4).trimmed();
}

} // namespace

bool TrySetStyle(QApplication &application, const QString &name, bool showErrorDialog)
{
    initStyleResources();
    QDirIterator styles(QStringLiteral(":/styles"), QDir::Files);
    while (styles.hasNext()) {
        QFile file(styles.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString sheet = QString::fromUtf8(file.readAll());
        if (styleNameOf(sheet).compare(name, Qt::CaseInsensitive) == 0) {
            application.setStyleSheet(sheet);
            return true;
        }
    }
    if (showErrorDialog)
        showMessageBox({QStringLiteral("Error"), QStringLiteral("Style '%1' not found").arg(name),
                        QMessageBox::Critical, QMessageBox::Close});
    return false;
}

} // namespace rowsifter::app
