#pragma once

namespace rowsifter::ui {

// Gives screen readers the roles that Qt cannot tell from the widgets the window is built of:
// the main window is a frame named by its caption, not a plain filler, and the hand-made status
// bar is a status bar, and the navigator bar is a tool bar of buttons. Install once, before the window is shown; installing again does nothing.
void installAccessibleRoles();

} // namespace rowsifter::ui
