// Makes the pictures of the documentation that the window's first page does not show: the page
// "去重设置" in use, on a small database of scraped shop names, the dialog "确认去重", and the
// status bar with "撤销" after the de-duplication.
// Renders offscreen, with the program's style and fonts.
// Usage: rowsifter-screenshots FOLDER

#include "RowsifterApplication.h"
#include "StyleManager.h"

#include "db/engine/ConnectionParams.h"
#include "dedup/DeletionPlan.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr const char *kShops = R"sql(
    CREATE TABLE shops(id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(20), added VARCHAR(10));
    INSERT INTO shops(name, city, added) VALUES
        ('北京市　朝阳区便利店', '北京', '2024-01-03'), ('北京市 朝阳区便利店', '北京', '2024-02-11'),
        ('Ａpple Store', '上海', '2024-01-05'), ('apple store ', '上海', '2024-03-02'),
        ('Café de Flore', '巴黎', '2024-01-07'), ('cafe de flore', '巴黎', '2024-01-09'),
        ('星巴克', '杭州', '2024-02-01'), ('星巴克', '杭州', '2024-02-02'), ('鲜花店', '成都', '2024-02-05');
)sql";

bool save(QWidget &widget, const QString &file)
{
    if (widget.grab().save(file))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace rowsifter;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app::RowsifterApplication application(argc, argv);
    app::installFontSubstitutes();
    QApplication::setStyle(QStringLiteral("Fusion"));
    app::TrySetStyle(application, QStringLiteral("Cyan Dusk"));

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString database = QDir::temp().filePath(QStringLiteral("rowsifter-shops.db"));
    QFile::remove(database);
    {
        db::TFDConnection making;
        making.Open(db::connectionStringFor(database.toStdString()));
        making.ExecSQL(kShops);
    }

    ui::TForm1 form;
    form.OpenDialog1.setExecutor([](ui::OpenDialog &) { return false; });
    form.show();
    form.Editdb->setText(database);
    form.Button10->click();
    form.ComboBoxZDlist->setCurrentIndex(form.ComboBoxZDlist->findText(QStringLiteral("name")));

    // The settings page in use, and the finder's rows it gives.
    ui::DedupSettings &settings = *form.DedupSettings1;
    settings.RadioButtonNormalized->click();
    for (int i = 0; i < settings.ListExtraFields->count(); ++i) {
        if (settings.ListExtraFields->item(i)->text() == QStringLiteral("city"))
            settings.ListExtraFields->item(i)->setCheckState(Qt::Checked);
    }
    settings.ComboBoxKeepBy->setCurrentIndex(settings.ComboBoxKeepBy->findText(QStringLiteral("added")));
    settings.RadioButtonSmallest->click();
    settings.CheckBoxConfirm->setChecked(true);
    const auto handedBack = [&form] { return QTest::qWaitFor([&form] { return !form.commandRunner().busy(); }, 30000); };
    form.Button4->click();
    form.PageControl1->setActivePage(1);
    bool saved = handedBack() && save(form, folder.filePath(QStringLiteral("settings.png")));

    // The dialog, with the dry run of the same settings.
    form.confirmDedup = [&](ui::ConfirmDedupDialog &dialog) {
        dialog.show();
        QApplication::processEvents();
        saved = save(dialog, folder.filePath(QStringLiteral("confirm.png"))) && saved;
        return false;
    };
    form.Button6->click();
    saved = handedBack() && saved;

    // The de-duplication done, with "撤销" beside what it deleted.
    settings.CheckBoxConfirm->setChecked(false);
    form.PageControl1->setActivePage(0);
    form.Button6->click();
    saved = handedBack() && form.ButtonUndo->isVisible() && save(form, folder.filePath(QStringLiteral("undo.png"))) &&
            saved;
    QFile::remove(database);
    return saved ? 0 : 1;
}
