#include "Unit1.h"

#include "AccessibleRoles.h"
#include "FailureHandler.h"
#include "MakerSettings.h"

#include "db/ConnectionParams.h"
#include "db/DatabaseFile.h"
#include "db/DatabaseInfoText.h"
#include "dedup/CountRecords.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/FindDuplicates.h"
#include "dedup/FreeSQL.h"
#include "dedup/PreviewTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>

namespace rowsifter::ui {

namespace {

// Places a new control of kind W at its designed rectangle and names it.
template <typename W, typename... Args>
W *place(QWidget *parent, const char *name, QRect geometry, Args &&...args)
{
    auto *widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QPushButton *placeButton(QWidget *parent, const char *name, QRect geometry, const QString &caption)
{
    auto *button = place<QPushButton>(parent, name, geometry, caption);
    // Enter, like Space, presses the focused button.
    button->setAutoDefault(true);
    return button;
}

QFont songFont(int pixelSize)
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::Serif);
    return font;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                      Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setFont(songFont(12));
    setFixedSize(kClientSize);
    installAccessibleRoles();
    buildControls();
    nameForScreenReaders();
    connectHandlers();
    setKeyboardOrder();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    qApp->installEventFilter(this);
    FormCreate();
}

TForm1::~TForm1()
{
    m_runner.interruptAndWait();
    qApp->removeEventFilter(this);
    // The controls go first: the grid and the navigator use the data source and the query,
    // which are members and would otherwise die before the base class deletes its children.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TForm1::buildControls()
{
    StatusBar1 = place<StatusBar>(this, "StatusBar1", {0, 489, 586, 19});
    Button1 = placeButton(this, "Button1", {496, 458, 75, 25}, QStringLiteral("退出"));
    Edit_SoftVer = place<QLineEdit>(this, "Edit_SoftVer", {8, 462, 121, 20}, QStringLiteral("1.01"));
    Edit_SoftVer->setVisible(false);
    Button2 = placeButton(this, "Button2", {406, 458, 75, 25}, QStringLiteral("软件更新"));
    PageControl1 = place<PageControl>(this, "PageControl1", {0, 0, 586, 452});

    TabSheet1 = PageControl1->addPage(QStringLiteral("TabSheet1"), QString());
    GroupBox4 = place<QGroupBox>(TabSheet1, "GroupBox4", {0, 0, 576, 421}, QStringLiteral("数据库"));
    Editdb = place<QLineEdit>(GroupBox4, "Editdb", {9, 21, 225, 20});
    Button10 = placeButton(GroupBox4, "Button10", {240, 19, 75, 25}, QStringLiteral("数据库"));
    Label4 = place<QLabel>(GroupBox4, "Label4", {8, 55, 72, 12}, QStringLiteral("数据库表列表"));
    ComboBoxDBnamelist = place<DropDownList>(GroupBox4, "ComboBoxDBnamelist", {88, 52, 145, 22});
    Button12 = placeButton(GroupBox4, "Button12", {240, 50, 75, 25}, QStringLiteral("预览数据"));
    Label2 = place<QLabel>(GroupBox4, "Label2", {32, 85, 48, 12}, QStringLiteral("字段列表"));
    ComboBoxZDlist = place<DropDownList>(GroupBox4, "ComboBoxZDlist", {88, 81, 145, 22});
    Button9 = placeButton(GroupBox4, "Button9", {239, 79, 75, 25}, QStringLiteral("查总记录"));
    Button4 = placeButton(GroupBox4, "Button4", {321, 79, 75, 25}, QStringLiteral("查看重复记录"));
    Button6 = placeButton(GroupBox4, "Button6", {402, 79, 75, 25}, QStringLiteral("一键去重"));

    GroupBox3 = place<QGroupBox>(GroupBox4, "GroupBox3", {2, 128, 572, 65}, QStringLiteral("辅助"));
    Memo1 = place<QPlainTextEdit>(GroupBox3, "Memo1", {2, 14, 476, 49});
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);
    Button5 = placeButton(GroupBox3, "Button5", {484, 14, 75, 25}, QStringLiteral("执行"));

    GroupBox2 = place<QGroupBox>(GroupBox4, "GroupBox2", {2, 193, 572, 226}, QStringLiteral("预览"));
    DBGrid1 = place<DBGrid>(GroupBox2, "DBGrid1", {2, 14, 568, 185}, DataSource1, desktop);
    DBNavigator1 = place<DBNavigator>(GroupBox2, "DBNavigator1", {2, 199, 568, 25}, DataSource1, desktop);

    TabSheet3 = PageControl1->addPage(QStringLiteral("TabSheet3"), QStringLiteral("数据库信息"));
    MemoDBinfo = place<QPlainTextEdit>(TabSheet3, "MemoDBinfo", {0, 0, 578, 421}, QStringLiteral("MemoDBinfo"));
    MemoDBinfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoDBinfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoDBinfo->setTabChangesFocus(true);

    TabSheet2 = PageControl1->addPage(QStringLiteral("TabSheet2"), QStringLiteral("关于"));
    Label1 = place<QLabel>(TabSheet2, "Label1", {208, 208, 112, 16}, QString::fromLatin1(kMakerAddress));
    Label1->setFont(songFont(16));
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Label1->resize(112, std::max(16, Label1->heightForWidth(112)));

    Button11 = placeButton(this, "Button11", {314, 458, 75, 25}, QStringLiteral("在线文本工具"));

    // Files dropped on the window are taken and ignored; the text boxes must not take them as text.
    setAcceptDrops(true);
    for (QWidget *box : std::initializer_list<QWidget *>{Editdb, Memo1, MemoDBinfo, Memo1->viewport(),
                                                         MemoDBinfo->viewport()})
        box->setAcceptDrops(false);
}

void TForm1::nameForScreenReaders()
{
    // Each control gets the name a person would say; with no visible change. Buttons and labels
    // are named by their captions, the two lists by their labels.
    Label4->setBuddy(ComboBoxDBnamelist);
    Label2->setBuddy(ComboBoxZDlist);
    Editdb->setAccessibleName(QStringLiteral("数据库文件路径"));
    for (QGroupBox *box : {GroupBox4, GroupBox3, GroupBox2})
        box->setAccessibleName(box->title());
    Memo1->setAccessibleName(QStringLiteral("SQL 语句"));
    MemoDBinfo->setAccessibleName(QStringLiteral("数据库信息"));
    DBGrid1->setAccessibleName(GroupBox2->title());
    DBNavigator1->setAccessibleName(QStringLiteral("导航栏"));
    StatusBar1->setAccessibleName(QStringLiteral("状态栏"));
    StatusBar1->panel(0)->setAccessibleDescription(QStringLiteral("状态行"));
}

void TForm1::connectHandlers()
{
    const auto onClick = [this](QPushButton *button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this, guarded([this, handler] {
                    // Text typed into a cell of the grid reaches the row before any command runs.
                    DataSource1.UpdateRecord();
                    (this->*handler)();
                }));
    };
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button4, &TForm1::Button4Click);
    onClick(Button5, &TForm1::Button5Click);
    onClick(Button6, &TForm1::Button6Click);
    onClick(Button9, &TForm1::Button9Click);
    onClick(Button10, &TForm1::Button10Click);
    onClick(Button11, &TForm1::Button11Click);
    onClick(Button12, &TForm1::Button12Click);
    connect(ComboBoxDBnamelist, &DropDownList::userChanged, this, guarded([this] { ComboBoxDBnamelistChange(); }));
    connect(&m_runner, &CommandRunner::finished, this, &TForm1::showOutcome);
}

void TForm1::setKeyboardOrder()
{
    QWidget *const order[] = {Button1,       Button2,  PageControl1->tabRow(), Memo1,          Button5,
                              DBGrid1,       Editdb,   Button10,               ComboBoxDBnamelist, Button12,
                              Button9,       ComboBoxZDlist, Button4,          Button6,        MemoDBinfo,
                              Button11};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    for (QWidget *label : std::initializer_list<QWidget *>{Label1, Label2, Label4, Edit_SoftVer})
        label->setFocusPolicy(Qt::NoFocus);
    Button1->setFocus();
}

void TForm1::FormCreate()
{
    m_programId = QStringLiteral("Ferrow");
    m_productName = QStringLiteral("Rowsifter");
    setWindowTitle(m_productName + Edit_SoftVer->text());
    PageControl1->setPageCaption(0, m_productName);
}

void TForm1::Button1Click()
{
    close();
}

std::string TForm1::currentTable() const
{
    return ComboBoxDBnamelist->currentIndex() < 0 ? std::string()
                                                  : ComboBoxDBnamelist->currentData().toString().toStdString();
}

std::string TForm1::fieldName() const
{
    return ComboBoxZDlist->currentIndex() < 0 ? std::string() : ComboBoxZDlist->currentText().toStdString();
}

std::string TForm1::databasePath() const
{
    return Editdb->text().toStdString();
}

std::string TForm1::loadedConnectionString() const
{
    // A file deleted after loading must not come back empty when the connection reopens.
    return "OpenMode=ReadWrite; " + db::connectionStringFor(m_loadedPath);
}

bool TForm1::refuseWhileBusy()
{
    if (!m_runner.busy())
        return false;
    desktop.beep();
    StatusBar1->panel(1)->setText(QString::fromUtf8(kBusyText));
    return true;
}

void TForm1::Button10Click()
{
    if (refuseWhileBusy())
        return;
    OpenDialog1.Filter = QStringLiteral("db(*.db)|*.db");
    if (OpenDialog1.Execute())
        Editdb->setText(OpenDialog1.FileName);
    // The path box is tested, not the dialog: a typed path loads with a cancelled dialog.
    if (!db::isExistingFile(databasePath()))
        return;
    FDConnection1.Close();
    FDConnection1.SetConnectionString("");
    m_loadedPath = databasePath();
    FDConnection1.SetConnectionString(loadedConnectionString());
    FDQuery1.SetConnection(FDConnection1);
    ButtonGetbiaoClick();
}

void TForm1::appendInfoLines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        MemoDBinfo->appendPlainText(QString::fromStdString(line));
}

void TForm1::ButtonGetbiaoClick()
{
    FDConnection1.Open(loadedConnectionString());
    MemoDBinfo->clear();
    ComboBoxDBnamelist->clear();

    std::vector<std::string> report;
    FDConnection1.GetInfoReport(report, db::allInfoReportItems());
    MemoDBinfo->clear();
    appendInfoLines({std::string(db::kConnectionInfoHeader)});
    appendInfoLines(report);

    const std::vector<db::CatalogName> tables = db::tableList(FDConnection1);
    appendInfoLines({"", std::string(db::kTableListHeader)});
    for (const db::CatalogName &table : tables) {
        MemoDBinfo->appendPlainText(QString::fromStdString(table.displayName));
        ComboBoxDBnamelist->addItem(QString::fromStdString(table.displayName), QString::fromStdString(table.bareName));
    }
    // Made current by the program, not the user: the change handler does not run.
    ComboBoxDBnamelist->setCurrentIndex(tables.empty() ? -1 : 0);

    const std::vector<db::CatalogName> views = db::viewList(FDConnection1);
    appendInfoLines({"", std::string(db::kViewListHeader)});
    for (const db::CatalogName &view : views)
        MemoDBinfo->appendPlainText(QString::fromStdString(view.displayName));

    Button3Click();
}

void TForm1::Button3Click()
{
    const std::string table = currentTable();
    if (table.empty())
        return;
    // The database loaded, not the path box: the table list came from it.
    FDConnection1.Open(loadedConnectionString());
    ComboBoxZDlist->clear();
    std::vector<std::string> fields;
    FDConnection1.GetFieldNames("", "", table, "", fields);
    for (const std::string &field : fields)
        ComboBoxZDlist->addItem(QString::fromStdString(field));
    // The user chooses the field.
    ComboBoxZDlist->setCurrentIndex(-1);
}

void TForm1::ComboBoxDBnamelistChange()
{
    if (refuseWhileBusy()) {
        ComboBoxDBnamelist->setCurrentIndex(m_tableIndexAtStart);
        return;
    }
    Button3Click();
}

void TForm1::Button12Click()
{
    if (refuseWhileBusy())
        return;
    const std::string table = currentTable();
    if (table.empty())
        return;
    const QString statement = QString::fromStdString(dedup::previewStatement(table));
    std::optional<dedup::CommandResult> result;
    try {
        result = dedup::PreviewTable(FDConnection1, FDQuery1, table);
    } catch (...) {
        Memo1->setPlainText(statement);
        setStatusLine({});
        throw;
    }
    Memo1->setPlainText(statement);
    setStatusLine(QString::fromStdString(dedup::statusText(*result)));
}

void TForm1::Button9Click()
{
    if (refuseWhileBusy())
        return;
    const std::string field = fieldName();
    if (field.empty())
        return;
    setStatusLine(QString::fromUtf8(kWaitText));
    // Paints the wait text; user input waits, so no other command can start meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const std::optional<dedup::CommandResult> result = dedup::CountRecords(FDConnection1, currentTable(), field);
    setStatusLine(QString::fromStdString(dedup::statusText(*result)));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::Button5Click()
{
    if (refuseWhileBusy())
        return;
    const dedup::CommandResult result = dedup::RunFreeSQL(FDQuery1, Memo1->toPlainText().toStdString());
    setStatusLine(QString::fromStdString(dedup::statusText(result)));
}

void TForm1::Button4Click()
{
    if (refuseWhileBusy())
        return;
    const std::string table = currentTable();
    const std::string field = fieldName();
    setStatusLine(QString::fromUtf8(kWaitText));
    if (table.empty())
        return;
    startInBackground([&connection = FDConnection1, &query = FDQuery1, table, field] {
        return dedup::FindDuplicates(connection, query, table, field);
    });
}

void TForm1::Button6Click()
{
    if (refuseWhileBusy())
        return;
    const std::string table = currentTable();
    const std::string field = fieldName();
    setStatusLine(QString::fromUtf8(kWaitText));
    startInBackground([&connection = FDConnection1, &query = FDQuery1, table, field] {
        return dedup::DeleteDuplicates(connection, query, table, field);
    });
}

void TForm1::startInBackground(std::function<dedup::CommandResult()> command)
{
    m_tableIndexAtStart = ComboBoxDBnamelist->currentIndex();
    m_runner.start(std::move(command));
}

void TForm1::showOutcome(const CommandOutcome &outcome)
{
    StatusBar1->panel(1)->clear();
    if (outcome.failure) {
        // Neither a count nor "请稍后..." would be true after a failure.
        setStatusLine({});
        handleFailure(outcome.failure);
        return;
    }
    setStatusLine(QString::fromStdString(dedup::statusText(*outcome.result)));
}

void TForm1::openLink(const char *address)
{
    desktop.openUrl(QUrl(QString::fromLatin1(address) + m_programId + Edit_SoftVer->text()));
}

void TForm1::Button2Click()
{
    openLink(kHomePageAddress);
}

void TForm1::Button11Click()
{
    openLink(kTextToolPageAddress);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The connection must not close under a running statement: stop it and wait for the
    // worker to end.
    m_runner.interruptAndWait();
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *)
{
    // Dropped files are not opened: the window only shows that it takes them.
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const bool pageKey = ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab);
        // Decided by where the focus is: an ignored key travels up through the parents.
        QWidget *focus = QApplication::focusWidget();
        if (pageKey && focus && focus->window() == this && PageControl1->isAncestorOf(focus) && focus != DBGrid1 &&
            !DBGrid1->isAncestorOf(focus)) {
            PageControl1->showNeighbourPage(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace rowsifter::ui
