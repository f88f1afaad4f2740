#pragma once

#include "db/dataset/DataSetObserver.h"
#include "db/dataset/TFDQuery.h"

#include <QObject>

#include <cstddef>
#include <exception>
#include <functional>

namespace rowsifter::ui {

// Rows that the grid's controls want and the query does not hold: the next packet (scrolling
// down), the next row (Next on the last row fetched), every row to the end (Last), or a fetched
// row that the cache let go (Around `position`).
struct RowsWanted {
    enum class Kind { More, Next, Last, Around };
    Kind kind = Kind::More;
    std::size_t position = 0;
};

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

    // Where the rows come slowly (TFDQuery::ReadsSlowly), the window reads them on its worker
    // while the grid keeps showing those it has: `read` starts that, or lets the request go while
    // a command runs (the grid asks again for what it shows once the command has ended); `refuse`
    // answers a click on the grid's controls while rows are read so. Without a reader the
    // controls read on the spot.
    void SetRowReader(std::function<void(const RowsWanted &)> read, std::function<void()> refuse);
    // True when the rows wanted are the reader's to read (the caller then reads nothing), or rows
    // are being read elsewhere already (Next and Last go to the reader then too). The next packet
    // and a row let go are read elsewhere only while browsing: a pending change stays where it
    // is.
    bool ReadElsewhere(const RowsWanted &wanted);
    // True, once the window has refused the click, while rows are being read elsewhere: the
    // controls then act on nothing.
    bool RefuseWhileReading();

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
    std::function<void(const RowsWanted &)> m_read;
    std::function<void()> m_refuse;
};

} // namespace rowsifter::ui
