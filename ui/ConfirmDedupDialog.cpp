/*
 * Puts a planned de-duplication before the user and deletes nothing itself. The constructor turns
 * the plan into a summary line and a read-only table, with keys and ids passing through shown and
 * joined to become text. The plan is read only during construction and no reference to it is kept.
 * The answer comes back as the dialog's accepted or rejected result.
 */
#include "ConfirmDedupDialog.h"

#include "db/engine/Value.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace rowsifter::ui {

namespace {

QString shown(const db::Value &value)
{
    // A null gets a visible text of its own, so that it can't be taken for an empty string.
    if (db::isNull(value))
        return QStringLiteral("（空值）");
    if (const auto *blob = std::get_if<db::Blob>(&value))
        return QString::fromStdString(db::blobLiteral(*blob));
    return QString::fromStdString(db::toText(value));
}

QString joined(const std::vector<db::Value> &values, const QString &separator)
{
    QStringList texts;
    for (const db::Value &value : values)
        texts << shown(value);
    return texts.join(separator);
}

} // namespace

QString ConfirmDedupDialog::summaryOf(const dedup::DeletionPlan &plan)
{
    // Each arg fills the lowest marker left, so the calls must keep this order: 5, 2 and 1 give 5
    // rows, 2 groups and 1 row with a null key.
    return QStringLiteral("将删除 %1 行（%2 组重复，其中 %3 行的键为空值）")
        .arg(plan.rows)
        .arg(plan.groups)
        .arg(plan.nullKeyRows);
}

ConfirmDedupDialog::ConfirmDedupDialog(const dedup::DeletionPlan &plan, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfirmDedupDialog"));
    setWindowTitle(QStringLiteral("确认去重"));
    setModal(true);
    resize(540, 380);

    LabelSummary = new QLabel(summaryOf(plan), this);
    LabelSummary->setObjectName(QStringLiteral("LabelSummary"));

    TableGroups = new QTableWidget(this);
    TableGroups->setObjectName(QStringLiteral("TableGroups"));
    TableGroups->setColumnCount(3);
    TableGroups->setHorizontalHeaderLabels({QStringLiteral("键"), QStringLiteral("保留"), QStringLiteral("删除")});
    TableGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableGroups->verticalHeader()->setVisible(false);
    TableGroups->horizontalHeader()->setStretchLastSection(true);
    // With 250 groups of which 200 are listed, the table gets 201 rows; with all listed, no extra
    // row.
    const bool more = plan.groups > static_cast<std::int64_t>(plan.listed.size());
    TableGroups->setRowCount(static_cast<int>(plan.listed.size()) + (more ? 1 : 0));
    int row = 0;
    for (const dedup::PlannedGroup &group : plan.listed) {
        TableGroups->setItem(row, 0, new QTableWidgetItem(joined(group.values, QStringLiteral(" | "))));
        TableGroups->setItem(row, 1, new QTableWidgetItem(shown(group.keptId)));
        TableGroups->setItem(row, 2, new QTableWidgetItem(joined(group.deletedIds, QStringLiteral(", "))));
        ++row;
    }
    // The loop has left row at the number of listed groups, which is the index of the extra row.
    if (more)
        TableGroups->setItem(row, 0, new QTableWidgetItem(QStringLiteral("……")));
    TableGroups->resizeColumnsToContents();

    ButtonDelete = new QPushButton(QStringLiteral("删除"), this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Enter must not delete by accident: the safe choice is the default.
    ButtonCancel->setDefault(true);
    // Dialog buttons are auto-default unless told otherwise; without this, Enter would press the
    // delete button whenever it has the focus.
    ButtonDelete->setAutoDefault(false);
    for (QPushButton *button : {ButtonDelete, ButtonCancel})
        button->setMinimumSize(75, 25);
    connect(ButtonDelete, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonDelete);
    buttons->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelSummary);
    layout->addWidget(TableGroups);
    layout->addLayout(buttons);
}

} // namespace rowsifter::ui
