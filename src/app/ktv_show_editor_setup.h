#pragma once
// The show editor and the file browser inside the application: created at the main canvas's first
// GL initialisation, the editor linked to the application (title, log window, kiosk dialog, show
// loading, the File menu's Load, Save and Save as), and both destroyed at its GL shut-down. GUI
// thread.

void show_editor_create();
void show_editor_destroy();

// The audio analyser, made after the editor and destroyed before it: its window in the Live Editor
// tab's group, its document among the show's documents.
void audio_analyzer_create();
void audio_analyzer_destroy();

class ktv_preloadbank;
// Connects a preload bank with the cue grid: the trigger items standing in a grid are the ones the
// bank renumbers when places move, the trigger editor shows the bank's names, active place and its
// panel, and files dropped on a cell are queued into free places. Unlinking clears those hooks.
void preload_bank_link_playlist(ktv_preloadbank& bank);
void preload_bank_unlink_playlist();
// The editor's preload bank; null while there is no editor.
ktv_preloadbank* show_editor_preload_bank();
