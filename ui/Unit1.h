#pragma once

#include "DBGrid.h"
#include "DBNavigator.h"
#include "DropDownList.h"
#include "PageControl.h"
#include "StatusBar.h"
#include "TDataSource.h"

#include "db/TFDConnection.h"
#include "db/TFDQuery.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace rowsifter::ui {

// The main window. Owns, for its whole life, the connection, the shared query and the data
// source that shows the query in the grid and the navigator bar; destroying the window closes
// the connection. Fixed client area of 586 x 508, no maximise, no resizing.
// Every member is used on the UI thread only, except connection and query while a worker
// holds them (the data source is disabled meanwhile).
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    static constexpr QSize kClientSize{586, 508};

    // Set by FormCreate and kept until the program ends.
    QString ProgramId() const { return m_programId; }
    QString ProductName() const { return m_productName; }

    // The status line: the text of panel 0 of the status bar.
    void setStatusLine(const QString &text) { StatusBar1->panel(0)->setText(text); }
    QString statusLine() const { return StatusBar1->panel(0)->text(); }

    // Components, destroyed in reverse order of declaration (the query before the connection
    // it uses), after the destructor has deleted the controls that show them.
    db::TFDConnection FDConnection1;
    db::TFDQuery FDQuery1{FDConnection1};
    TDataSource DataSource1{FDQuery1};

    // Controls, named as in the window's design.
    StatusBar *StatusBar1;
    QPushButton *Button1;
    QLineEdit *Edit_SoftVer;
    QPushButton *Button2;
    PageControl *PageControl1;
    QWidget *TabSheet1;
    QGroupBox *GroupBox4;
    QLineEdit *Editdb;
    QPushButton *Button10;
    QLabel *Label4;
    DropDownList *ComboBoxDBnamelist;
    QPushButton *Button12;
    QLabel *Label2;
    DropDownList *ComboBoxZDlist;
    QPushButton *Button9;
    QPushButton *Button4;
    QPushButton *Button6;
    QGroupBox *GroupBox3;
    QPlainTextEdit *Memo1;
    QPushButton *Button5;
    QGroupBox *GroupBox2;
    DBGrid *DBGrid1;
    DBNavigator *DBNavigator1;
    QWidget *TabSheet3;
    QPlainTextEdit *MemoDBinfo;
    QWidget *TabSheet2;
    QLabel *Label1;
    QPushButton *Button11;

public slots:
    void FormCreate();
    void Button1Click();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void setKeyboardOrder();

    QString m_programId;
    QString m_productName;
};

} // namespace rowsifter::ui
