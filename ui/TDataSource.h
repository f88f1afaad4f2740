#pragma once

#include "db/dataset/DataSetObserver.h"
#include "db/dataset/TFDQuery.h"

#include <QObject>

#include <exception>

namespace rowsifter::ui {

// Binds the shared query to the grid and the navigator bar. While enabled it passes every
// change of the query's result set on as a signal; while disabled (a worker is using the
// query) the grid and the navigator see no result set at all and nothing reaches them.
// Lives on the UI thread; enable and disable it only there.
class TDataSource : public QObject, private db::DataSetObserver {
    Q_OBJECT
public:
    explicit TDataSource(db::TFDQuery &dataSet, QObject *parent = nullptr);
    ~TDataSource() override;

    db::TFDQuery &DataSet() const { return m_dataSet; }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // An open result set that the bound controls may show.
    bool Active() const { return m_enabled && m_dataSet.Active(); }

    // Asks the bound grid to write the text of its open cell editor into the current row, as
    // leaving the cell would; before any other control acts on the rows. DiscardEditor closes
    // the editor and drops its text. Nothing happens while disabled or closed.
    void UpdateRecord();
    void DiscardEditor();

    // Hands the failure of an edit to the window's failure handler; for a required column left
    // empty, first asks the grid to put the focus on that column's cell. `later`: from inside
    // Qt's own call chains (an editor committing its data), once they are done.
    void reportFailure(std::exception_ptr failure, bool later = false);

signals:
    // A column of the current row needs a value before the row can be posted.
    void fieldNeedsValue(int column);
    // The open cell editor's text must be written into the row, or dropped.
    void editorCommitRequested();
    void editorDiscardRequested();

    // An attach or detach is announced by AboutToReset before it and Opened or Closed ("show the
    // query as it is now") after it, like a change of the result set itself.
    void changed(rowsifter::db::DataSetEvent event);

private:
    void dataSetChanged(db::DataSetEvent event) override;

    db::TFDQuery &m_dataSet;
    bool m_enabled = true;
};

} // namespace rowsifter::ui
