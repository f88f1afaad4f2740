#pragma once

namespace rowsifter::db {

enum class DataSetEvent {
    AboutToReset,   // the result set is about to be replaced, closed or changed in place;
                    // Opened, Closed or DataChanged follows
    Opened,         // a new result set is open
    Closed,         // the result set is gone
    RowsFetched,    // further rows were appended to the result set
    CurrentChanged, // the current row or the beginning/end flags moved
    DataChanged,    // rows were inserted or removed in place (announced by AboutToReset)
    RowChanged,     // values of the current row changed
    StateChanged,   // the current row went into or out of editing or inserting
    // a write's triggers changed other rows of the table, which the result set shows as they
    // were read (TFDQuery::RowsChangedByTriggers)
    OtherRowsChanged,
};

// Told of every change of a query's result set, on the thread that made the change. The
// window's data source is the only observer; it stops observing while a worker uses the query.
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void dataSetChanged(DataSetEvent event) = 0;
};

} // namespace rowsifter::db
