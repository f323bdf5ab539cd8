#pragma once
// ktv_playlistitem_load_show: the "Load Show" cue item. When its row plays it hands a show file to the
// main window, which loads it at the end of the frame and, with auto play, starts the new show's
// playlist the delay later (only when the show did load). The cell shows the delay running as a bar,
// scaled by the time-warp speed. A row played while a file is being read asks for nothing (PL016).
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <cstdint>
#include <string>

struct t_playlistitem_load_show_data {
  std::string show_file;
  bool auto_play = true;
  int32_t auto_play_delay_ms = 5000;
};

class ktv_playlistitem_load_show
    : public ktv_playlistitem_with_fields<ktv_playlistitem_load_show, t_playlistitem_load_show_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemLoadShow";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_load_show element";
  static std::span<const t_playlistitem_field<t_playlistitem_load_show_data>> fields();

  ktv_playlistitem_load_show(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { start_time = 0; }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void draw_progress() override;
  // The editor's file button: the show file chosen in the file dialog goes into every selected Load
  // Show item; a dialog cancelled while a file is set asks "Clear filename?", and only Yes clears
  // it.
  void choose_show_file();

 private:
  void draw_tab(class t_playlistitem_panel& panel);
};
