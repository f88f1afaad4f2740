// The window's design: its controls and where they sit, their names for screen readers, the
// keyboard order and the fonts. The handlers are in Unit1.cpp.
#include "Unit1.h"

#include "AccessibleRoles.h"
#include "MakerSettings.h"
#include "Placement.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace rowsifter::ui {

namespace {

// Wraps place for the captioned push buttons. ButtonStop and ButtonUndo call place directly
// instead, because they never hold keyboard focus.
QPushButton *placeButton(QWidget *parent, const char *name, QRect geometry, const QString &caption)
{
    auto *button = place<QPushButton>(parent, name, geometry, caption);
    // Enter, like Space, presses the focused button.
    button->setAutoDefault(true);
    return button;
}

// The size is in pixels, not points, so the text keeps its proportion to the fixed pixel
// rectangles in buildControls. The serif hint guides Qt's choice of a substitute where 宋体 is not
// installed.
QFont songFont(int pixelSize)
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::Serif);
    return font;
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, so only the ones listed appear. There
// is no maximize button, which fits the fixed size.
TForm1::TForm1(QWidget *parent) : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                      Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    // Set on the window before the controls exist; children inherit it unless they set their own
    // font, as Label1 does.
    setFont(songFont(12));
    setFixedSize(kClientSize);
    installAccessibleRoles();
    // Must come before the next three calls, which dereference the control pointers assigned here.
    buildControls();
    nameForScreenReaders();
    connectHandlers();
    setKeyboardOrder();
    // Without a primary screen the position is left to the window system. Otherwise the two
    // centres are matched: with an available area of 1920 x 1040 at the origin, whose centre is
    // (959, 519), a 600 x 400 window with centre (299, 199) would move to (660, 320).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Installed on the application, so eventFilter sees events for other objects too, and only
    // once the controls are built.
    qApp->installEventFilter(this);
    FormCreate();
}

// Teardown order matters: the runner first, then the connection's pointers, the event filter and
// the controls. Only direct children are deleted, since each deletes its own children; a recursive
// list would delete nested controls twice.
TForm1::~TForm1()
{
    m_runner.interruptAndWait();
    FDConnection1.SetProgressObserver(nullptr);
    FDConnection1.SetHistory(nullptr);
    // Deleting widgets sends events, which must not reach this object's filter while its control
    // pointers are going stale.
    qApp->removeEventFilter(this);
    // The controls go first: the grid and the navigator use the data source and the query,
    // which are members and would otherwise die before the base class deletes its children.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Each rectangle is relative to the parent, so a parent must be created before its children. Memo1
// at (2, 14) in GroupBox3 at (2, 128) lands at (4, 142) in GroupBox4.
void TForm1::buildControls()
{
    StatusBar1 = place<StatusBar>(this, "StatusBar1", {0, 489, 586, 19});
    Button1 = placeButton(this, "Button1", {496, 458, 75, 25}, QStringLiteral("退出"));
    Edit_SoftVer = place<QLineEdit>(this, "Edit_SoftVer", {8, 462, 121, 20}, QStringLiteral("1.01"));
    // An explicit hide, so showing the window later does not reveal the box.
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

    // The boxes stack without a gap: 128 + 65 = 193, where GroupBox2 starts, and 193 + 226 = 419
    // leaves two pixels of GroupBox4's 421. Changing one height means moving the other.
    GroupBox3 = place<QGroupBox>(GroupBox4, "GroupBox3", {2, 128, 572, 65}, QStringLiteral("辅助"));
    Memo1 = place<QPlainTextEdit>(GroupBox3, "Memo1", {2, 14, 476, 49});
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the box instead of typing a tab character; otherwise the keyboard order would
    // stop here.
    Memo1->setTabChangesFocus(true);
    Button5 = placeButton(GroupBox3, "Button5", {484, 14, 75, 25}, QStringLiteral("执行"));

    GroupBox2 = place<QGroupBox>(GroupBox4, "GroupBox2", {2, 193, 572, 226}, QStringLiteral("预览"));
    DBGrid1 = place<DBGrid>(GroupBox2, "DBGrid1", {2, 14, 568, 185}, DataSource1, desktop);
    DBNavigator1 = place<DBNavigator>(GroupBox2, "DBNavigator1", {2, 199, 568, 25}, DataSource1, desktop);

    TabSheet4 = PageControl1->addPage(QStringLiteral("TabSheet4"), QStringLiteral("去重设置"));
    DedupSettings1 = place<DedupSettings>(TabSheet4, "DedupSettings1", {0, 0, 578, 421});

    TabSheet3 = PageControl1->addPage(QStringLiteral("TabSheet3"), QStringLiteral("数据库信息"));
    MemoDBinfo = place<QPlainTextEdit>(TabSheet3, "MemoDBinfo", {0, 0, 578, 421}, QStringLiteral("MemoDBinfo"));
    MemoDBinfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Always shown, so the wrapping width stays the same however long the text gets.
    MemoDBinfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoDBinfo->setTabChangesFocus(true);

    TabSheet2 = PageControl1->addPage(QStringLiteral("TabSheet2"), QStringLiteral("关于"));
    Label1 = place<QLabel>(TabSheet2, "Label1", {208, 208, 112, 16}, QString::fromLatin1(kMakerAddress));
    Label1->setFont(songFont(16));
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    // Measured last, because font, wrapping and text format all affect the height. The width stays
    // 112; text needing 48 pixels gives 112 x 48, and shorter text keeps at least 16.
    Label1->resize(112, std::max(16, Label1->heightForWidth(112)));

    Button11 = placeButton(this, "Button11", {314, 458, 75, 25}, QStringLiteral("在线文本工具"));

    // Beside the progress in panel 1, shown only while a long command runs.
    ButtonStop = place<QPushButton>(StatusBar1, "ButtonStop", {586 - 52, 1, 50, 18}, QStringLiteral("停止"));
    // Clicking the button leaves the focus where it was, and Tab passes it by.
    ButtonStop->setFocusPolicy(Qt::NoFocus);
    ButtonStop->setVisible(false);
    // In the same place, shown while the history holds an action to take back and no command runs.
    ButtonUndo = place<QPushButton>(StatusBar1, "ButtonUndo", {586 - 52, 1, 50, 18}, QStringLiteral("撤销"));
    ButtonUndo->setFocusPolicy(Qt::NoFocus);
    // Both buttons cover x 534 to 584 of the status bar, so code that shows one must hide the
    // other.
    ButtonUndo->setVisible(false);

    // Files dropped on the window are taken and ignored; the text boxes must not take them as text.
    setAcceptDrops(true);
    // A scrolling text box receives drops on its viewport, so that is switched off as well. Qt
    // then passes the drag up to the nearest parent that accepts drops, here the window.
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
    // The title is copied, so a later change of title needs the name set again.
    for (QGroupBox *box : {GroupBox4, GroupBox3, GroupBox2, DedupSettings1->GroupBoxMatch, DedupSettings1->GroupBoxKeep,
                           DedupSettings1->GroupBoxFields})
        box->setAccessibleName(box->title());
    DedupSettings1->ListExtraFields->setAccessibleName(DedupSettings1->GroupBoxFields->title());
    Memo1->setAccessibleName(QStringLiteral("SQL 语句"));
    MemoDBinfo->setAccessibleName(QStringLiteral("数据库信息"));
    DBGrid1->setAccessibleName(GroupBox2->title());
    DBNavigator1->setAccessibleName(QStringLiteral("导航栏"));
    StatusBar1->setAccessibleName(QStringLiteral("状态栏"));
    StatusBar1->panel(0)->setAccessibleDescription(QStringLiteral("状态行"));
}

void TForm1::setKeyboardOrder()
{
    DedupSettings &settings = *DedupSettings1;
    // This follows neither creation order nor layout: Memo1 and the grid come before Editdb, which
    // sits above them. Controls on hidden pages are skipped by Tab, so one chain serves all the
    // pages.
    QWidget *const order[] = {Button1,
                              Button2,
                              PageControl1->tabRow(),
                              Memo1,
                              Button5,
                              DBGrid1,
                              Editdb,
                              Button10,
                              ComboBoxDBnamelist,
                              Button12,
                              Button9,
                              ComboBoxZDlist,
                              Button4,
                              Button6,
                              settings.RadioButtonExact,
                              settings.RadioButtonNormalized,
                              settings.RadioButtonFingerprint,
                              settings.ComboBoxKeepBy,
                              settings.RadioButtonLargest,
                              settings.RadioButtonSmallest,
                              settings.CheckBoxNulls,
                              settings.CheckBoxBackup,
                              settings.CheckBoxConfirm,
                              settings.ListExtraFields,
                              MemoDBinfo,
                              Button11};
    // Links neighbours front to back: 26 entries give 25 calls, the first joining Button1 to
    // Button2. Each call places the second widget right after the first, so running the pairs in
    // another order could break links already made.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    for (QWidget *label : std::initializer_list<QWidget *>{Label1, Label2, Label4, Edit_SoftVer})
        label->setFocusPolicy(Qt::NoFocus);
    // The window is not shown yet; Qt remembers the choice and gives Button1 the focus when the
    // window becomes active.
    Button1->setFocus();
}

} // namespace rowsifter::ui
