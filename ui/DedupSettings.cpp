/*
 * Builds a settings page and turns its controls into a dedup::DuplicateRule or a short text. The
 * controls themselves hold the settings, and rule() and summary() read them afresh on each call;
 * besides them only m_rowNumber is kept, the name behind the row number entry. setFields refills
 * the two lists that depend on the table and announces that with a single changed signal.
 * atDefaults relies on summary being empty, so a new setting has to appear in summary as well, or
 * the page would pass for unchanged.
 */
#include "DedupSettings.h"

#include "Placement.h"

namespace rowsifter::ui {

namespace {

// A grey line that explains the control above it.
QLabel *placeHint(QWidget *parent, const char *name, QRect geometry, const QString &text)
{
    auto *hint = place<QLabel>(parent, name, geometry, text);
    // The property has no look of its own; it is something a style sheet can select by.
    hint->setProperty("hint", true);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    return hint;
}

} // namespace

DedupSettings::DedupSettings(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DedupSettings"));

    // Radio buttons with the same parent exclude one another, so the match buttons must stay
    // children of this box and the largest and smallest buttons of the keep box, or choosing one
    // kind would clear the other.
    GroupBoxMatch = place<QGroupBox>(this, "GroupBoxMatch", {8, 8, 276, 158}, QStringLiteral("匹配方式"));
    RadioButtonExact = place<QRadioButton>(GroupBoxMatch, "RadioButtonExact", {12, 20, 250, 18}, QStringLiteral("精确匹配"));
    placeHint(GroupBoxMatch, "LabelExactHint", {30, 40, 236, 14}, QStringLiteral("按原值比较，不忽略任何差异"));
    RadioButtonNormalized =
        place<QRadioButton>(GroupBoxMatch, "RadioButtonNormalized", {12, 64, 250, 18}, QStringLiteral("规范化匹配"));
    placeHint(GroupBoxMatch, "LabelNormalizedHint", {30, 84, 236, 14}, QStringLiteral("忽略大小写、全角半角和多余空白"));
    RadioButtonFingerprint =
        place<QRadioButton>(GroupBoxMatch, "RadioButtonFingerprint", {12, 108, 250, 18}, QStringLiteral("指纹匹配"));
    placeHint(GroupBoxMatch, "LabelFingerprintHint", {30, 128, 236, 14}, QStringLiteral("另外忽略重音、标点和词序"));
    RadioButtonExact->setChecked(true);

    GroupBoxKeep = place<QGroupBox>(this, "GroupBoxKeep", {8, 174, 276, 84}, QStringLiteral("保留哪一行"));
    auto *keepByLabel = place<QLabel>(GroupBoxKeep, "LabelKeepBy", {12, 26, 28, 14}, QStringLiteral("按列"));
    ComboBoxKeepBy = place<QComboBox>(GroupBoxKeep, "ComboBoxKeepBy", {42, 22, 114, 22});
    keepByLabel->setBuddy(ComboBoxKeepBy);
    // Gives keepBy() a valid answer even before setFields has been called.
    ComboBoxKeepBy->addItem(QString::fromLatin1(kDefaultKeepBy), QString::fromLatin1(kDefaultKeepBy));
    RadioButtonLargest = place<QRadioButton>(GroupBoxKeep, "RadioButtonLargest", {164, 24, 50, 18}, QStringLiteral("最大"));
    RadioButtonSmallest = place<QRadioButton>(GroupBoxKeep, "RadioButtonSmallest", {218, 24, 50, 18}, QStringLiteral("最小"));
    RadioButtonLargest->setChecked(true);
    placeHint(GroupBoxKeep, "LabelKeepHint", {12, 52, 256, 28}, QStringLiteral("每组重复中，保留此列的值最大（或最小）的行"));

    CheckBoxNulls = place<QCheckBox>(this, "CheckBoxNulls", {14, 270, 270, 18}, QStringLiteral("空值行不去重"));
    placeHint(this, "LabelNullsHint", {32, 290, 250, 14}, QStringLiteral("键中有空值的行既不删除，也不列出"));
    CheckBoxBackup = place<QCheckBox>(this, "CheckBoxBackup", {14, 314, 270, 18}, QStringLiteral("去重前先备份数据库"));
    placeHint(this, "LabelBackupHint", {32, 334, 250, 14}, QStringLiteral("在数据库文件旁另存一份带时间的 .bak 副本"));
    CheckBoxConfirm = place<QCheckBox>(this, "CheckBoxConfirm", {14, 358, 270, 18}, QStringLiteral("去重前确认"));
    placeHint(this, "LabelConfirmHint", {32, 378, 250, 14}, QStringLiteral("先列出将删除的行，确认后才删除"));

    GroupBoxFields = place<QGroupBox>(this, "GroupBoxFields", {292, 8, 278, 405}, QStringLiteral("附加字段"));
    ListExtraFields = place<QListWidget>(GroupBoxFields, "ListExtraFields", {8, 20, 262, 341});
    placeHint(GroupBoxFields, "LabelFieldsHint", {8, 366, 262, 32},
              QStringLiteral("勾选的字段排在字段列表所选字段之后，一起判断是否重复"));

    // Connected after the defaults are set, so building the page emits nothing. Switching between
    // two radio buttons toggles both, so changed then comes twice.
    for (QRadioButton *radio : {RadioButtonExact, RadioButtonNormalized, RadioButtonFingerprint, RadioButtonLargest,
                                RadioButtonSmallest})
        connect(radio, &QRadioButton::toggled, this, &DedupSettings::changed);
    for (QCheckBox *box : {CheckBoxNulls, CheckBoxBackup, CheckBoxConfirm})
        connect(box, &QCheckBox::toggled, this, &DedupSettings::changed);
    connect(ComboBoxKeepBy, &QComboBox::currentIndexChanged, this, &DedupSettings::changed);
    connect(ListExtraFields, &QListWidget::itemChanged, this, &DedupSettings::changed);
}

// Fills both lists for a new table: no extra field is ticked, and the keep column goes back to the
// default. The match mode, the direction and the check boxes are not touched.
void DedupSettings::setFields(const std::vector<std::string> &fields, const std::string &rowNumber)
{
    // Without the blockers each cleared or added entry could emit changed while the lists are half
    // filled. They silence the two child widgets, not the page, so the changed at the end still
    // gets out.
    const QSignalBlocker quietList(ListExtraFields);
    const QSignalBlocker quietKeep(ComboBoxKeepBy);
    ListExtraFields->clear();
    ComboBoxKeepBy->clear();
    m_rowNumber = rowNumber;
    for (const std::string &field : fields) {
        const QString name = QString::fromStdString(field);
        // Constructed with the list as its parent, the item is added at once and owned by it;
        // clear() deletes it.
        auto *item = new QListWidgetItem(name, ListExtraFields);
        // Leaving out the selectable and editable flags means a row can be ticked but neither
        // selected nor renamed.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        ComboBoxKeepBy->addItem(name, name);
    }
    // Here the text shown differs from the name stored as data, which is why keepBy() reads the
    // data.
    if (!rowNumber.empty())
        ComboBoxKeepBy->addItem(QString::fromUtf8(kRowNumberText), QString::fromStdString(rowNumber));
    // The default keeps by id, as the one-click de-duplication always has, even for a table
    // without one: the command then says so, and the list says it beforehand.
    const QString keepBy = QString::fromLatin1(kDefaultKeepBy);
    // The comparison is exact and case-sensitive: for a table with the fields ID and name, id is
    // not found and goes in front of them with the suffix, while its data stays plain id.
    if (ComboBoxKeepBy->findData(keepBy, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        ComboBoxKeepBy->insertItem(0, keepBy + QString::fromUtf8(kMissingSuffix), keepBy);
    ComboBoxKeepBy->setCurrentIndex(
        ComboBoxKeepBy->findData(keepBy, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    emit changed();
}

// Looks in the list of extra fields rather than in the combo box, because the combo box can hold
// the default for a table that lacks it.
bool DedupSettings::hasKeepColumn(const std::string &name) const
{
    if (!m_rowNumber.empty() && name == m_rowNumber)
        return true;
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < ListExtraFields->count(); ++i) {
        if (ListExtraFields->item(i)->text() == wanted)
            return true;
    }
    return false;
}

std::string DedupSettings::keepBy() const
{
    return ComboBoxKeepBy->currentData().toString().toStdString();
}

// Follows the list's order, which is the order of the names given to setFields.
std::vector<std::string> DedupSettings::checkedFields() const
{
    std::vector<std::string> checked;
    for (int i = 0; i < ListExtraFields->count(); ++i) {
        if (ListExtraFields->item(i)->checkState() == Qt::Checked)
            checked.push_back(ListExtraFields->item(i)->text().toStdString());
    }
    return checked;
}

// Reads the controls into a rule. For the field name with name and city ticked, the fields are
// name and city, since the repeated one is skipped.
dedup::DuplicateRule DedupSettings::rule(const std::string &field) const
{
    dedup::DuplicateRule rule = dedup::DuplicateRule::byField(field);
    for (const std::string &extra : checkedFields()) {
        if (extra != field)
            rule.fields.push_back(extra);
    }
    // Exact is what remains when neither of the other two is checked.
    rule.match = RadioButtonNormalized->isChecked()    ? db::MatchMode::Normalized
                 : RadioButtonFingerprint->isChecked() ? db::MatchMode::Fingerprint
                                                       : db::MatchMode::Exact;
    rule.keepBy = keepBy();
    rule.keep = RadioButtonSmallest->isChecked() ? dedup::DuplicateRule::Keep::Smallest
                                                 : dedup::DuplicateRule::Keep::Largest;
    rule.nulls = CheckBoxNulls->isChecked() ? dedup::DuplicateRule::Nulls::Distinct : dedup::DuplicateRule::Nulls::Equal;
    return rule;
}

bool DedupSettings::atDefaults(const std::string &field) const
{
    return summary(field).isEmpty();
}

// Collects one part for each setting that differs from its default and joins them, so no parts
// give an empty text. With no field chosen, one is counted in its place: a single ticked field
// then reads as two fields.
QString DedupSettings::summary(const std::string &field) const
{
    QStringList parts;
    if (RadioButtonNormalized->isChecked())
        parts << QStringLiteral("规范化");
    else if (RadioButtonFingerprint->isChecked())
        parts << QStringLiteral("指纹");
    // The extra fields join the chosen one; the chosen one checked again adds nothing.
    if (const std::size_t fields = field.empty() ? checkedFields().size() + 1 : rule(field).fields.size(); fields > 1)
        parts << QStringLiteral("%1个字段").arg(fields);
    const std::string column = keepBy();
    // Direction and column share one part, so a change in either shows both: the largest value
    // with another column still names the direction.
    if (RadioButtonSmallest->isChecked() || column != kDefaultKeepBy) {
        // The row number is shown under its label, not under the name it is read by.
        const QString named = !m_rowNumber.empty() && column == m_rowNumber ? QString::fromUtf8(kRowNumberText)
                                                                            : QString::fromStdString(column);
        parts << (RadioButtonSmallest->isChecked() ? QStringLiteral("保留最小") : QStringLiteral("保留最大")) + named;
    }
    if (CheckBoxNulls->isChecked())
        parts << QStringLiteral("空值不去重");
    if (CheckBoxBackup->isChecked())
        parts << QStringLiteral("先备份");
    if (CheckBoxConfirm->isChecked())
        parts << QStringLiteral("先确认");
    return parts.join(QStringLiteral(" · "));
}

} // namespace rowsifter::ui
