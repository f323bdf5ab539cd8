#pragma once
// The show editor, its set and the file browser inside the application: made into the engine's
// owner at the main canvas's first GL initialisation, the editor linked to the application (title,
// log window, kiosk dialog, show loading, the File menu's Load, Save and Save as), and deleted by the
// owner at its GL shut-down. GUI thread.

#include "editor/ktv_editor.h"

#include <memory>

struct ktv_engine_objects;
class ktv_preloadbank;

// The work area with its preload bank, which answers the editor's questions for preload places.
class ktv_show_editor : public ktv_editor {
 public:
  ktv_show_editor();
  ~ktv_show_editor() override;
  int get_preload_place_count() override;
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override;
  std::unique_ptr<ktv_preloadbank> bank;
};

// Makes the file browser, the editor and the set into the owner (its observers g_filebrowser,
// g_editor, g_set) and links them; the destroy unlinks them and has the owner delete the set, the
// editor and the browser, in that order. One owner at a time: a second create does nothing, and a
// destroy for another owner does nothing.
void show_editor_create(ktv_engine_objects& engine);
void show_editor_destroy(ktv_engine_objects& engine);

// The audio analyser (g_audioanalyzer), made into the owner after the editor and deleted before it:
// its window in the Live Editor tab's group, its document among the show's documents.
void audio_analyzer_create(ktv_engine_objects& engine);
void audio_analyzer_destroy(ktv_engine_objects& engine);

// Connects a preload bank with the cue grid: the trigger items standing in a grid are the ones the
// bank renumbers when places move, the trigger editor shows the bank's names, active place and its
// panel, and files dropped on a cell are queued into free places. Unlinking clears those hooks.
void preload_bank_link_playlist(ktv_preloadbank& bank);
void preload_bank_unlink_playlist();
// The editor's preload bank; null while there is no editor.
ktv_preloadbank* show_editor_preload_bank();
