/*
 * Sends the playlist back to its start when the cue plays and, if the item's switch is on, has it
 * start playing from there. The switch is the item's only parameter, and the field table alone
 * saves, loads and draws it.
 */
#include "playlist/items/ktv_playlistitem_goto_start.h"

#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"

#include <wx/intl.h>

std::span<const t_playlistitem_field<t_playlistitem_goto_start_data>> ktv_playlistitem_goto_start::fields() {
  using D = t_playlistitem_goto_start_data;
  // The lenient reading keeps the switch's present value when the stored text has no number;
  // otherwise 1 turns it on and other numbers turn it off. The table is static since the span
  // refers to it after the return.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "IssuePlayCommand",
       .member = &D::issue_play_command,
       .read = t_playlistitem_read::leading_int,
       .control = t_playlistitem_control::checkbox,
       .label = "Issue Play Command",
       .label_id = 36},
  };
  return table;
}

ktv_playlistitem_goto_start::ktv_playlistitem_goto_start(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_GOTO_START, t_playlistitem_frame_update::none,
                                   t_playlistitem_first_step::forced) {}

void ktv_playlistitem_goto_start::action() {
  // The item acts on the playlist through its container, so without either one the action does
  // nothing.
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  if (!playlist) return;
  playlist->request_go_to_start();
  // After the go-to-start the first tab is the active one: the play is its first row.
  if (issue_play_command) playlist->schedule_play();
}

wxString ktv_playlistitem_goto_start::get_description() {
  return wxGetTranslation(
      "This Item will Send the Playlist Sequence to the Start Position and Issue a Preload Command");
}

wxString ktv_playlistitem_goto_start::get_title() { return wxGetTranslation("Go to Start"); }

// A text given to the cell wins over the translated title.
void ktv_playlistitem_goto_start::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_goto_start::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_GOTO_START, [this](t_playlistitem_panel& panel) {
    draw_field_controls(panel, t_playlistitem_control_width::two_fifths);
  });
}
