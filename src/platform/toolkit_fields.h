#pragma once
// Settings of the toolkit's native input fields that the toolkit's own interface does not offer.
// GUI thread.

namespace ktv::platform {

// Lets a native spin field take any typed character (the toolkit's spin fields take only digits
// and signs by default), so that arithmetic can be typed into it. False when the toolkit offers no
// such switch; the field then keeps taking numbers only.
bool let_spin_field_take_any_text(void* native_field);

}  // namespace ktv::platform
