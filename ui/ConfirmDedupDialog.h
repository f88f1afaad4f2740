#pragma once

#include "dedup/DeletionPlan.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace rowsifter::ui {

// The dialog "确认去重": what the de-duplication would delete, from its dry run, for the user to
// accept ("删除") or turn down ("取消", also Escape and the close box). Shows the counts, then a
// table of the groups as the plan lists them (its key, the keep-by value kept, those deleted),
// and "……" below when the plan holds more groups than it lists.
class ConfirmDedupDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDedupDialog(const dedup::DeletionPlan &plan, QWidget *parent = nullptr);

    // "将删除 N 行（M 组重复，其中 K 行的键为空值）"
    static QString summaryOf(const dedup::DeletionPlan &plan);

    QLabel *LabelSummary;
    QTableWidget *TableGroups;
    QPushButton *ButtonDelete;
    QPushButton *ButtonCancel;
};

} // namespace rowsifter::ui
