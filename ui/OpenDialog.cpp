#include "OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace rowsifter::ui {

bool OpenDialog::Execute()
{
    if (m_executor)
        return m_executor(*this);
    // "db(*.db)|*.db": the text shown, then the pattern; Qt reads the pattern from the text.
    const QString shown = Filter.section(u'|', 0, 0);
    QFileDialog dialog(m_owner, QString(), QString(), shown);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    if (!FileName.isEmpty())
        dialog.selectFile(QFileInfo(FileName).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace rowsifter::ui
