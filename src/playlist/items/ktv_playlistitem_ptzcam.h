#pragma once
// ktv_playlistitem_ptzcam: the "PTZ Cam Control" cue item. When its row plays it sends one PTZ
// command of a fixed table to a camera that the program receives as live media (an NDI source),
// through the media's ptz_command. Its editor has two tabs: "Camera Command" sets what the cue
// sends; "Camera Setup" moves the camera live with four sliders and stores and recalls presets,
// optionally kept in the configuration too. Edits change this item only and are not undone (undo
// restores label, colour and the skip flags).
//
// The last camera chosen and the position last sent to each camera are remembered for the program's
// run and given to new items. A position always has four values (pan, tilt, zoom, focus): a stored
// list of another length is padded with the default values or cut. A command's arguments are cut to
// the count its table row names when it is sent or chosen, so no longer list silently sends nothing.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <map>
#include <string>
#include <vector>

enum t_ptzcam_arg_kind { PTZCAM_ARG_INT = 0, PTZCAM_ARG_FLOAT = 1 };

struct t_ptzcam_command {
  std::string label;
  std::string key;
  int argument_count = 0;
  std::vector<std::string> argument_labels;
  std::vector<int> argument_kinds;
};

// The ten commands, in combo order.
const std::vector<t_ptzcam_command>& ptzcam_command_table();
// The row of a command key; null for a key the table does not hold.
const t_ptzcam_command* ptzcam_find_command(const std::string& key);

// Pan 0, tilt 0, zoom 0.5, focus 0.5.
std::vector<float> ptzcam_default_position();
// The list padded with the default values or cut to four.
std::vector<float> ptzcam_four_values(std::vector<float> values);

// The camera chosen last in any PTZ item, and the position last sent to each camera.
std::string& ptzcam_last_camera();
// The entry of the camera, made with the default position when there is none.
std::vector<float>& ptzcam_last_position(const std::string& camera);

// The configuration section of preset N.
std::string ptzcam_preset_section(int preset);

struct t_playlistitem_ptzcam_data {
  std::string camera_name;
  std::string command_name;
  std::vector<float> command_arguments;
  std::vector<float> position = ptzcam_default_position();
  int32_t preset_index = 0;
};

class ktv_playlistitem_ptzcam
    : public ktv_playlistitem_with_fields<ktv_playlistitem_ptzcam, t_playlistitem_ptzcam_data> {
 public:
  // The camera position, not the cell (get_position()).
  using t_playlistitem_ptzcam_data::position;

  static constexpr const char* kElement = "PlaylistItemPTZCam";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_ptzcam element";
  static std::span<const t_playlistitem_field<t_playlistitem_ptzcam_data>> fields();
  // Edits of the camera and command are not undone.
  static constexpr t_playlistitem_history kHistory = t_playlistitem_history::common_only;

  ktv_playlistitem_ptzcam(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void on_selected() override { setup_sync_pending = true; }
  wxString get_description() override { return {}; }
  wxString get_title() override;
  void update_cell_label() override;

  // Sends a command with its arguments to the item's camera when it has PTZ; false otherwise.
  bool send(const std::string& command, const std::vector<float>& arguments) const;
  // The names of the live media that answer ptz_is_supported, in the media cache's order.
  static std::vector<std::string> camera_names();

  bool setup_sync_pending = true;

 protected:
  // A stored position of another length becomes four values.
  void after_load() override { position = ptzcam_four_values(std::move(position)); }

 private:
  void draw_camera_command();
  void draw_camera_setup();
};
