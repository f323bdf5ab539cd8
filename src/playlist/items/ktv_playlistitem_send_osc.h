#pragma once
// ktv_playlistitem_send_osc: the "OSC Command" cue item. When its row plays it sends one OSC message,
// inside a bundle time-tagged "immediately", over UDP to the host and port of the item. The
// message's arguments come from the item's value list "tag,value,tag,value,...": tag "f" a 32-bit
// float, "i" a 32-bit integer, "s" a UTF-8 string; a pair with any other tag adds nothing, a value
// that reads no number sends 0. Host, port, address and value list of a new item are the ones the
// operator entered last in any OSC item ("/windows/misc/playlistgrid/plitemdefault").
//
// A port outside 1..65535 is refused when played (PL021). A host name is looked up off the GUI
// thread by the OSC device, so a name that does not resolve never holds up the frame.
//
// GUI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "playlist/items/ktv_playlistitem_fields.h"

struct t_playlistitem_send_osc_state_data {
  // Each default is the operator's last entry in any OSC item.
  t_playlistitem_send_osc_state_data();
  std::string hostname;
  std::string address_pattern;
  std::string value_list;
  int port = 7000;
};

// The fields of a value list (the texts between commas, as ktv::split_keep_empty gives them) taken
// two by two (a missing last value is empty).
std::vector<std::pair<std::string, std::string>> osc_value_pairs(const std::string& list);
// One row text ("tag,value") per pair, and the rows joined back, dropping rows with an empty tag.
std::vector<std::string> osc_value_list_rows(const std::string& list);
std::string osc_value_list_join(const std::vector<std::string>& rows);

// The item's packet built into buffer: a bundle whose time tag is the given number (the frame clock
// in milliseconds, as every bundle the program sends) holding one message to the address with the
// list's arguments. The packet's size, or 0 when it does not fit (nothing to send).
size_t osc_build_cue_packet(const std::string& address, const std::string& value_list, uint64_t time_tag, char* buffer,
                            size_t capacity);

class ktv_playlistitem_send_osc
    : public ktv_playlistitem_with_fields<ktv_playlistitem_send_osc, t_playlistitem_send_osc_state_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemSendOSC";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_send_osc element";
  static std::span<const t_playlistitem_field<t_playlistitem_send_osc_state_data>> fields();

  ktv_playlistitem_send_osc(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;

  const std::vector<std::string> type_names{"Int", "Float", "String"};
  const std::vector<std::string> type_tags{"i", "f", "s"};

 private:
  void draw_tab(class t_playlistitem_panel& panel);
  // Editor state of the value rows' drag and drop.
  int drop_target_ = -33, drag_source_ = -33;
  std::vector<int> gap_heights_;
};
