#include "dialogs/ktv_jsconsole.h"

// The console arrives with the scripting engine; until then there is no console window to move or
// show.
void ktv_jsconsole_move_to(int, int) {}
void ktv_jsconsole_show(bool) {}
