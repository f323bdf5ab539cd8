#pragma once
// ktv_playlistitem_shutdown: the "Shutdown Command" cue item. When its row plays it waits, on the
// frame clock, for the software delay and then closes the program the orderly way (settings stored,
// the settings password asked when one is set) and/or shuts the computer down with
// "systemctl poweroff". New items are in dry run, which only shows what would be done.
//
// The computer is shut down only while "/stability/" "cue_system_shutdown_live" is on; otherwise
// the cue acts as a dry run and says why (PL017). Negative delays count as 0. With both
// parts set the poweroff is asked for only after the program has closed, so nothing of the show's
// state is lost; alone, it is asked for once the system delay has run out, with the program still
// open. A failure to start it is reported (PL018).
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <cstdint>
#include <string>
#include <vector>

struct t_playlistitem_shutdown_data {
  int32_t software_shutdown_ms = 5000;
  int32_t system_shutdown_ms = 15000;
  bool do_software = true;
  bool do_system = false;
  bool dry_run = true;
};

// The command that shuts the computer down.
std::vector<std::string> shutdown_system_command();
// Appends the decimal form of the value.
std::string& format_int64(std::string& text, int64_t value);

class ktv_playlistitem_shutdown
    : public ktv_playlistitem_with_fields<ktv_playlistitem_shutdown, t_playlistitem_shutdown_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemShutdown";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_shutdown element";
  static std::span<const t_playlistitem_field<t_playlistitem_shutdown_data>> fields();

  ktv_playlistitem_shutdown(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void on_child_event(const t_widget_event& event) override;

  // Condition ids: the software delay ran out; the system delay ran out (system part alone).
  static constexpr int32_t kSoftwareDue = 0;
  static constexpr int32_t kSystemDue = 1;

 private:
  void execute(bool system_due);
  void draw_tab(class t_playlistitem_panel& panel);
};
