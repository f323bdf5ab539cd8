// The "Preload to Playlist" wizard: one column of the active grid filled with Clip Triggers, one per
// preload place or one per text line, as one undo step of the playlist.

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_undoable.h"
#include "compositing/ktv_preloadclip.h"
#include "clips/ktv_show_services.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlist_wizarddialog.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kSection = "/windows/misc/playlistgrid";
// Same upper bound as the dialog's column field. It is applied again to the answer, because a
// prompt set from outside need not keep to the dialog's range.
constexpr int32_t kMaxWizardColumn = 100;

// Holds the one prompt of the process, created on first use with the real dialog as default. It
// returns a reference so that the setter below can replace it.
t_preload_wizard_prompt& wizard_prompt() {
  static t_preload_wizard_prompt prompt =
      [](const t_preload_wizard_request& request) -> std::optional<t_preload_wizard_answer> {
    ktv_dialog_preload2playlist dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY,
                                       wxGetTranslation("Preload to Playlist"));
    // With no places the range becomes 1 to 1, because std::clamp needs a low bound that is not
    // above the high one. With 10 places and a requested amount of 4 the field shows 4.
    const int places = std::max(1, request.places);
    dialog.start->SetRange(1, places);
    dialog.amount->SetRange(1, places);
    dialog.amount->SetValue(std::clamp(request.amount, 1, places));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    t_preload_wizard_answer answer;
    answer.wizard_type = dialog.wizard_type->GetSelection();
    // Fills dialog.lines from the text field, so it has to run before the lines are copied.
    dialog.collect_text_lines();
    answer.lines = dialog.lines;
    answer.clear_playlist = dialog.clear_playlist->GetValue();
    answer.column = dialog.column->GetValue();
    answer.start = dialog.start->GetValue();
    answer.amount = dialog.amount->GetValue();
    answer.start_delay = dialog.start_delay->GetValue();
    answer.fade_in = dialog.fade_in->GetValue();
    answer.fade_out = dialog.fade_out->GetValue();
    answer.loop_mode = dialog.loop_mode->GetStringSelection().utf8_string();
    answer.fade_mode = dialog.fade_mode->GetSelection();
    return answer;
  };
  return prompt;
}

// A grid size setting as it is stored, or the smallest size the wizard leaves behind when it is
// missing. Read only: the wizard's smaller default never lands in the settings.
int32_t stored_grid_size(const char* key, int32_t minimum) {
  ktv_singleton_ref<ktv_configuration> config;
  // The attribute text points into the configuration's XML, so the lock is held until the number
  // has been parsed.
  std::lock_guard lock(config->lock());
  const TiXmlElement* section = config->find_section(kSection);
  const char* text = section ? section->Attribute(key) : nullptr;
  if (!text) return minimum;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Text without a leading number counts as missing. A stored number is taken even below the
  // minimum: "5" gives 5, although the wizard asks for 20 rows when nothing is stored.
  return end == text ? minimum : static_cast<int32_t>(std::clamp<long>(value, 0, ktv_playlistcontainer::kMaxGridRows));
}

// The preload places that hold media, counted from the first up to the first without.
int32_t places_with_media(int32_t places) {
  int32_t count = 0;
  while (count < places) {
    const ktv_wptr<ktv_preloadclip> clip = show_services()->get_preload_clip(count);
    // Media in places 0, 1 and 3 gives 2, because the gap at place 2 ends the count.
    if (!clip || !clip->get_media()) break;
    ++count;
  }
  return count;
}

std::string without_trailing_space(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

void playlist_set_preload_wizard_prompt(t_preload_wizard_prompt prompt) { wizard_prompt() = std::move(prompt); }

bool ktv_playlist::preload_to_playlist() {
  // Lives until the function returns, so it spans the prompt, the filling of the grid, the undo
  // state and the jump to the start. A cancelled or refused run leaves before the last two.
  ktv_render_pause_scope paused;
  if (!run_preload_to_playlist_dialog()) return false;
  // One step of all grids, whatever "checkbox_playlist_undo" says.
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL);
  go_to_start();
  return true;
}

bool ktv_playlist::run_preload_to_playlist_dialog() {
  t_preload_wizard_request request;
  request.places = show_services() ? show_services()->get_preload_place_count() : 0;
  if (const int32_t with_media = show_services() ? places_with_media(request.places) : 0; with_media > 0) {
    request.amount = with_media;
  }
  const std::optional<t_preload_wizard_answer> answer = wizard_prompt()(request);
  if (!answer) return false;
  // Looked up after the prompt has returned, so the grid that is active at that moment gets
  // filled.
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return false;

  const bool text_mode = answer->wizard_type == 1;
  const int32_t column = std::clamp(answer->column, 1, kMaxWizardColumn);
  const int32_t first = text_mode ? 0 : answer->start;
  const int64_t count = text_mode ? static_cast<int64_t>(answer->lines.size()) : std::max(0, answer->amount);
  const int64_t columns = std::max({stored_grid_size("cols", 3), column, grid->get_grid_size().column});
  // One row more than there are triggers: 25 lines with 20 stored cues and a grid of 10 rows give
  // max(20, 26, 10) = 26 rows.
  const int64_t rows = std::max<int64_t>({stored_grid_size("cues", 20), count + 1, grid->get_grid_size().row});
  // Checked in 64 bits and before the first change, so a refusal leaves the grid as it was and the
  // casts to 32 bits below keep their values.
  if (rows > ktv_playlistcontainer::kMaxGridRows || columns * rows > ktv_playlistcontainer::kMaxGridCells) {
    KTV_ERROR("PL014: The wizard would make the playlist grid " + std::to_string(columns) + " x " +
              std::to_string(rows) + " cells, more than it can hold (" +
              std::to_string(ktv_playlistcontainer::kMaxGridRows) + " rows, " +
              std::to_string(ktv_playlistcontainer::kMaxGridCells) + " cells). Nothing was created.");
    return false;
  }
  // Grows the grid where needed and never shrinks it. It must come before the loop, since
  // replace_item returns nothing for a cell that does not exist.
  grid->resize(static_cast<int32_t>(columns), static_cast<int32_t>(rows));
  if (answer->clear_playlist) grid->clear();
  const bool loop = wxString::FromUTF8(answer->loop_mode).IsSameAs("loop", false);
  for (int32_t j = 0; j < count; ++j) {
    ktv_playlistitem_trigger* trigger = nullptr;
    {
      // replace_item stores an undo step of its own on each call. The suspend scope encloses that
      // call and the field writes, and ends before the trigger stores its step in its final state.
      ktv_undo_suspend_scope suspended;
      // The answer counts columns from 1 and the grid from 0, so column 1 fills cells {0, 0}, {0,
      // 1} and so on downwards.
      trigger =
          dynamic_cast<ktv_playlistitem_trigger*>(grid->replace_item({column - 1, j}, PLAYLISTITEM_TRIGGER).raw());
      if (!trigger) continue;
      if (text_mode) {
        trigger->PreloadIndex = -33;
        trigger->set_trigger_kind("text");
        trigger->PreloadTitleTextString = without_trailing_space(answer->lines[static_cast<size_t>(j)]);
      } else {
        // Start 5 with amount 3 puts the indexes 5, 6 and 7 into rows 0, 1 and 2.
        trigger->PreloadIndex = first + j;
        trigger->set_trigger_kind("media");
      }
      trigger->ClearOnEnd = true;
      trigger->StartDelay = answer->start_delay;
      trigger->FadeInTime = answer->fade_in;
      trigger->FadeOutTime = answer->fade_out;
      trigger->ClipPlayMode = loop ? "loop" : "oneshot";
      trigger->ClipTriggerMode = t_clip_trigger_setting::of_text(clip_trigger_mode_text(answer->fade_mode));
    }
    trigger->store_undo_step();
  }
  return true;
}
