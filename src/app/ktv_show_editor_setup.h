#pragma once
// The show editor and the file browser inside the application: created at the main canvas's first
// GL initialisation, the editor linked to the application (title, log window, kiosk dialog, show
// loading, the File menu's Load, Save and Save as), and both destroyed at its GL shut-down. GUI
// thread.

void show_editor_create();
void show_editor_destroy();
