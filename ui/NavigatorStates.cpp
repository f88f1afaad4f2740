#include "NavigatorStates.h"

namespace rowsifter::ui {

std::array<bool, kNavigatorButtonCount> navigatorStates(const DataSetState &s)
{
    if (!s.active)
        return {};
    const bool modifiable = s.canModify;
    return {
        !s.bof,                             // First
        !s.bof,                             // Prior
        !s.eof,                             // Next
        !s.eof,                             // Last
        modifiable,                         // Insert
        modifiable && !(s.bof && s.eof),    // Delete: not on an empty set
        modifiable && !s.editing,           // Edit
        modifiable && s.editing,            // Post
        modifiable && s.editing,            // Cancel
        s.canRefresh,                       // Refresh
    };
}

} // namespace rowsifter::ui
