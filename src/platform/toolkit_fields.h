#pragma once
// Settings of the toolkit's native input fields that the toolkit's own interface does not offer.
// GUI thread.

namespace ktv::platform {

// Lets a native spin field take any typed character (the toolkit's spin fields take only digits
// and signs by default), so that arithmetic can be typed into it. False when the toolkit offers no
// such switch; the field then keeps taking numbers only.
bool let_spin_field_take_any_text(void* native_field);

// Calls left(data) whenever the native field stops being the focus of its window. The toolkit keeps
// that focus also while the window itself has no keyboard focus (a dialog that no window manager
// activated, whose keys still reach it), and sends the field no focus-out event then; this notice
// comes in both cases. Answers a handle for forget_field_focus_left, 0 when the toolkit offers none.
unsigned long watch_field_focus_left(void* native_field, void (*left)(void* data), void* data);
// Ends the watch (before the field is destroyed).
void forget_field_focus_left(void* native_field, unsigned long handle);

}  // namespace ktv::platform
