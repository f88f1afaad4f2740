/*
 * Relays the query's change events to the bound controls by observing it while enabled. Requests
 * for rows go the other way, through ReadElsewhere to the reader callback, or back to the caller
 * when it returns false. Whether the query's rows are lent out decides how both requests and
 * clicks are answered.
 */
#include "TDataSource.h"

#include "FailureHandler.h"

#include "db/engine/Invariant.h"
#include "db/dataset/RowChange.h"

#include <QThread>

#include <utility>

namespace rowsifter::ui {

TDataSource::TDataSource(db::TFDQuery &dataSet, QObject *parent) : QObject(parent), m_dataSet(dataSet)
{
    m_dataSet.AddObserver(*this);
}

TDataSource::~TDataSource()
{
    m_dataSet.RemoveObserver(*this);
}

void TDataSource::SetEnabled(bool enabled)
{
    ROWSIFTER_INVARIANT(QThread::currentThread() == thread(), "the data source is attached and detached on the UI thread");
    if (enabled == m_enabled)
        return;
    // Sent before m_enabled flips, so receivers still find the old state in Active(); the closing
    // signal is sent once the new state holds.
    emit changed(db::DataSetEvent::AboutToReset);
    m_enabled = enabled;
    if (enabled)
        m_dataSet.AddObserver(*this);
    else
        m_dataSet.RemoveObserver(*this);
    emit changed(Active() ? db::DataSetEvent::Opened : db::DataSetEvent::Closed);
}

void TDataSource::UpdateRecord()
{
    if (Active())
        emit editorCommitRequested();
}

void TDataSource::DiscardEditor()
{
    if (Active())
        emit editorDiscardRequested();
}

void TDataSource::SetRowReader(std::function<void(const RowsWanted &)> read, std::function<void()> refuse)
{
    m_read = std::move(read);
    m_refuse = std::move(refuse);
}

bool TDataSource::ReadElsewhere(const RowsWanted &wanted)
{
    if (!Active())
        return false;
    const bool byClick = wanted.kind == RowsWanted::Kind::Next || wanted.kind == RowsWanted::Kind::Last;
    // While rows are lent, a More or Around request is dropped here but still answered true, so
    // the caller does not read.
    if (m_dataSet.RowsLent()) {
        // The reader decides what becomes of a click meanwhile.
        if (byClick && m_read)
            m_read(wanted);
        return true;
    }
    // In a state other than Browse, More returns false and is read on the spot, while Next and
    // Last still reach the reader.
    if (!m_read || !m_dataSet.ReadsSlowly() || (!byClick && m_dataSet.State() != db::DataSetState::Browse))
        return false;
    m_read(wanted);
    return true;
}

bool TDataSource::RefuseWhileReading()
{
    if (!Active() || !m_dataSet.RowsLent())
        return false;
    if (m_refuse)
        m_refuse();
    return true;
}

void TDataSource::reportFailure(std::exception_ptr failure, bool later)
{
    // Rethrown only to learn its type; both catches swallow it because the same pointer goes to
    // the handler below. The focus request is emitted before that.
    try {
        std::rethrow_exception(failure);
    } catch (const db::RequiredFieldError &error) {
        emit fieldNeedsValue(static_cast<int>(error.column()));
    } catch (...) {
    }
    if (later)
        handleFailureLater(failure);
    else
        handleFailure(failure);
}

void TDataSource::dataSetChanged(db::DataSetEvent event)
{
    // The grid and the navigator read the query on the UI thread; a change from a worker while
    // they are attached would race with them.
    ROWSIFTER_INVARIANT(QThread::currentThread() == thread(),
                        "the query changed off the UI thread while the data source was enabled");
    emit changed(event);
}

} // namespace rowsifter::ui
