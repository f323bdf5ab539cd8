#pragma once
// ktv_playlistitem_pjlink: the "PJLINK Projector Control" cue item. When its row plays it sends one
// PJLink command (power on or off, video mute on or off, audio-and-video mute on or off) to every
// projector of its list, on TCP port 4352, through the PJLink worker queue: the frame loop never
// waits for a projector. A dry-run switch, on for new items, only logs what would be sent.
//
// The item names projectors by host only; their passwords live in the machine's projector password
// store (ktv_pjlink_passwords), which the editor's "Password" field writes. A playlist of an older
// program that still carries "PJlinkPassword" has it moved into the store when it is read; the item
// never writes it.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"
#include "protocols/ktv_pjlink.h"

#include <optional>
#include <string>
#include <vector>

struct t_playlistitem_pjlink_data {
  std::string pjlink_action = "Power off";
  bool dry_run = true;
  std::string beamer_list = "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4";
};

// The six action names in combo order.
const std::vector<std::string>& pjlink_command_names();
// The client command of an action name (compared exactly); none for any other text.
std::optional<t_pjlink_command> pjlink_command_of_action(const std::string& action);
// The name of a command in the dry-run notice ("POWER_ON").
const char* pjlink_dry_run_name(t_pjlink_command command);

// The entries of a beamer list: the texts between commas, untrimmed; empty ones inside kept, empty
// ones after the last non-empty one dropped.
std::vector<std::string> pjlink_split_beamer_list(const std::string& list);
// The entries joined by commas, empty ones left out.
std::string pjlink_join_beamer_list(const std::vector<std::string>& entries);
// A dotted IPv4 address or a host name (letters, digits and hyphens in dot-separated labels). The
// name is resolved on the worker when the command is sent.
bool pjlink_host_is_valid(const std::string& entry);

class ktv_playlistitem_pjlink
    : public ktv_playlistitem_with_fields<ktv_playlistitem_pjlink, t_playlistitem_pjlink_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemPJLINKCommand";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_pjlink";
  static std::span<const t_playlistitem_field<t_playlistitem_pjlink_data>> fields();

  ktv_playlistitem_pjlink(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;

  // The "(display password)" switch of this item's editor; neither saved nor undone.
  bool show_password = false;

 protected:
  void read_more(const TiXmlElement& element, uint32_t load_tag) override;

 private:
  void draw_tab(class t_playlistitem_panel& panel);
  // The password field's text: the stored password of the first valid projector of the list.
  std::string shown_password() const;
};
