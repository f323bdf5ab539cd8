#pragma once
// ktv_playlistitem_send_midi: the "MIDI Command" cue item. When its row plays it sends one Control
// Change message (channel 0..15, controller and value 0..127) through the MIDI device to every open
// MIDI output. Values read from a file are kept as they are, but what goes out is cut to its field:
// the channel to 4 bits, controller and value to 7, so no data byte ever reads as a status byte.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <cstdint>

struct t_playlistitem_send_midi_data {
  int32_t midi_channel = 0;
  int32_t controller_number = 0;
  int32_t control_value = 0;
};

// The three bytes of the Control Change the item sends.
struct t_midi_control_change {
  uint8_t status, controller, value;
};
t_midi_control_change midi_cue_message(const t_playlistitem_send_midi_data& data);

class ktv_playlistitem_send_midi
    : public ktv_playlistitem_with_fields<ktv_playlistitem_send_midi, t_playlistitem_send_midi_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemSendMIDI";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_send_midi element";
  static std::span<const t_playlistitem_field<t_playlistitem_send_midi_data>> fields();

  ktv_playlistitem_send_midi(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;
};
