#pragma once

#include <array>
#include <cstddef>

namespace rowsifter::ui {

enum class NavigatorButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
constexpr std::size_t kNavigatorButtonCount = 10;

// What the navigator bar needs to know of the result set it is bound to.
struct DataSetState {
    bool active = false;     // a result set is open (and the data source enabled)
    bool bof = true;         // beginning-of-set flag
    bool eof = true;         // end-of-set flag
    bool canModify = false;  // rows can be inserted, edited and deleted
    bool editing = false;    // the current row is being edited or inserted
    bool canRefresh = false; // the result set can be read again
};

// Which of the ten buttons are enabled, in bar order.
std::array<bool, kNavigatorButtonCount> navigatorStates(const DataSetState &state);

} // namespace rowsifter::ui
