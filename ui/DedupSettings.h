#pragma once

#include "dedup/DuplicateRule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QWidget>

#include <string>
#include <vector>

namespace rowsifter::ui {

// The page "去重设置": how "查看重复记录" and "一键去重" find and keep rows. Every setting starts
// at its default, at every start of the program, and the defaults give the commands exactly as
// they were: one field, exact values, the largest id stays, NULLs form a group, no backup, no
// confirmation. A change of table refills the lists of fields and sets the keep column back to
// id; the other settings stay.
//
// The keep column's list offers the table's fields and, for a table with row numbers, "行号"
// (the row number, as `--keep-by rowid` names it); the default id stays first even for a table
// that lacks it, marked "id（无此列）", so that the defaults fail there as they always have.
// Each entry carries the name that the rule takes. UI thread only.
class DedupSettings : public QWidget {
    Q_OBJECT
public:
    explicit DedupSettings(QWidget *parent = nullptr);

    // The fields of the current table, in table order, and the name under which its row number
    // is read (empty for a table without, and for a view or no table).
    void setFields(const std::vector<std::string> &fields, const std::string &rowNumber = {});

    // The rule of the commands for the field chosen in the field list: that field, then the
    // checked extra fields in table order (the field itself, ticked among them, only once).
    dedup::DuplicateRule rule(const std::string &field) const;
    bool backupFirst() const { return CheckBoxBackup->isChecked(); }
    // Whether the current table has a column of that name, or reads its row number by it.
    bool hasKeepColumn(const std::string &name) const;
    bool confirmFirst() const { return CheckBoxConfirm->isChecked(); }

    // Whether the rule for the field chosen (empty when none) is the default one.
    bool atDefaults(const std::string &field) const;
    // What differs from the defaults, in a few words ("规范化 · 2个字段 · 保留最小id"), for the
    // field chosen in the field list (empty when none); empty at the defaults.
    QString summary(const std::string &field) const;

    QGroupBox *GroupBoxMatch;
    QRadioButton *RadioButtonExact;
    QRadioButton *RadioButtonNormalized;
    QRadioButton *RadioButtonFingerprint;
    QGroupBox *GroupBoxKeep;
    QComboBox *ComboBoxKeepBy;
    QRadioButton *RadioButtonLargest;
    QRadioButton *RadioButtonSmallest;
    QCheckBox *CheckBoxNulls;
    QCheckBox *CheckBoxBackup;
    QCheckBox *CheckBoxConfirm;
    QGroupBox *GroupBoxFields;
    QListWidget *ListExtraFields;

    // The keep column of the defaults.
    static constexpr const char *kDefaultKeepBy = "id";
    // The keep column's entries for a default that the table lacks, and for the row number.
    static constexpr const char *kMissingSuffix = "（无此列）";
    static constexpr const char *kRowNumberText = "行号";

signals:
    // Any setting changed, by the user or by a new list of fields.
    void changed();

private:
    std::vector<std::string> checkedFields() const;
    std::string keepBy() const;

    std::string m_rowNumber; // the current table's row number name; empty when it has none
};

} // namespace rowsifter::ui
