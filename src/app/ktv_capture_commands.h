#pragma once
// The Capture menu's commands on the output render: Begin and End Capturing, Make Screenshot.
// Bound while the render exists (true), unbound before it goes (false).

void bind_capture_commands(bool bind);
