#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace rowsifter::ui {

// The file-open dialog of the window: the system's standard dialog for one existing file,
// modal over its owner, with no title or starting folder of its own. Its name box starts with
// the name last confirmed in it. Tests replace what Execute shows.
class OpenDialog {
public:
    explicit OpenDialog(QWidget *owner) : m_owner(owner) {}

    // "text|pattern": one entry, shown as text, that lists the names matching pattern.
    QString Filter;
    // The full path of the file last confirmed.
    QString FileName;

    // Shows the dialog; true when the user confirmed a file, which is then in FileName.
    bool Execute();

    // Tests: what Execute does instead of showing the dialog. It receives the dialog and
    // returns whether a file was confirmed (after setting FileName). Empty: the real dialog.
    void setExecutor(std::function<bool(OpenDialog &)> executor) { m_executor = std::move(executor); }

private:
    QWidget *m_owner;
    std::function<bool(OpenDialog &)> m_executor;
};

} // namespace rowsifter::ui
