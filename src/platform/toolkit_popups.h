#pragma once
// The toolkit's popups that run a loop of their own until they close: popup menus and the native
// dialogs (message boxes, file choosers). The program's normal shut-down destroys the windows whose
// handlers may be waiting for such a loop to return, so a termination request closes them first.
// GUI thread.

namespace ktv::platform {

// Closes every shown popup menu and cancels every shown modal native dialog; true when there was
// one. The loops that wait for them return once the toolkit has handled the close.
bool close_toolkit_popups();

}  // namespace ktv::platform
