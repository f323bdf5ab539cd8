// Linked only into the test programs that need the GUI toolkit: the test main starts it.
extern const bool ktv_test_gui_wanted = true;
