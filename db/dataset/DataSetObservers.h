#pragma once

#include "DataSetObserver.h"

#include <algorithm>
#include <vector>

namespace rowsifter::db {

// The observers of one query, each told once of every change.
class DataSetObservers {
public:
    void add(DataSetObserver &observer)
    {
        if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
            m_observers.push_back(&observer);
    }
    void remove(DataSetObserver &observer)
    {
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
    }
    void notify(DataSetEvent event) const
    {
        // A copy, so an observer may detach itself while being told.
        const auto observers = m_observers;
        for (DataSetObserver *observer : observers)
            observer->dataSetChanged(event);
    }

private:
    std::vector<DataSetObserver *> m_observers;
};

} // namespace rowsifter::db
