// What the operator sees and edits of a Clip Trigger: its tab in the item editor, the subtitle
// popup, the media time line with the rehearsal in and out points, and its cell's label, colour,
// tooltip and rehearsal markers. GUI thread, inside the frame's GUI pass.

#include "playlist/items/ktv_playlistitem_trigger.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_layer.h"
#include "controls/ktv_combo.h"
#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"
#include "clips/ktv_show_services.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "media/ktv_cached_media.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Configuration section of the autopause flag and of the fade limits used further down.
constexpr const char* kSection = "/windows/misc/playlistgrid";
// One byte more than the text limit, for the terminating zero: the size given to ImGui counts it,
// so 2047 bytes can be typed.
constexpr size_t kFieldBytes = kTriggerTextLimit + 1;

// Translates through wx and returns UTF-8, the encoding ImGui draws.
std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }
// ImGui hides what follows "##" but hashes the whole label into the widget's ID, so the number
// keeps two fields with the same text apart. The translated text is part of that ID too.
std::string field_label(const char* text, int id) { return tr(text) + "##" + std::to_string(id); }

// One state for every trigger editor.
struct t_editor_state {
  // False until autopause_flag has read the configuration; from then on autopause holds the value
  // in use.
  bool autopause_read = false;
  bool autopause = false;
  // Raised by the first value change of the time slider and lowered once the slider is no longer
  // held. While it is up, drag_mode stays as chosen.
  bool dragging = false;
  int drag_mode = 1;  // 1 seek, 2 rehearsal in point, 3 rehearsal out point
};
t_editor_state& editor_state() {
  static t_editor_state state;
  return state;
}

// Reads the configuration on the first call and answers from memory afterwards, so a change made
// to the stored entry elsewhere is not noticed while the program runs. draw_media_transport
// updates the kept value and the entry together.
bool autopause_flag() {
  t_editor_state& s = editor_state();
  if (!s.autopause_read) {
    ktv_singleton_ref<ktv_configuration> config;
    s.autopause = config->get_bool(kSection, "checkbox_playlist_triggeritem_autopause", false);
    s.autopause_read = true;
  }
  return s.autopause;
}

// Swaps single bytes, so the length stays the same. The callers swap ';' and newline, which are
// ASCII and do not occur inside a multi-byte UTF-8 character.
std::string replace_all(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// A text field's buffer of at most kTriggerTextLimit bytes.
std::vector<char> field_buffer(const std::string& text) {
  // Filled with zeros and one byte longer than the largest copy, so the text stays terminated even
  // when it is cut at the limit.
  std::vector<char> buffer(kFieldBytes, '\0');
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), kTriggerTextLimit));
  return buffer;
}

// The index of the entry that equals the text exactly, or -1. A combo given -1 shows no entry as
// chosen, and the callers test for >= 0 before they store a choice.
int find_entry(const wxArrayString& items, const std::string& text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].utf8_string() == text) return static_cast<int>(i);
  }
  return -1;
}

// Names in the order of the preload places. The linked function answers when it is set, otherwise
// the show is asked place by place. A place without a preload still adds an empty name, which
// keeps entry n at PreloadIndex n + 1.
std::vector<wxString> bank_names() {
  if (trigger_preload_links().bank_names) return trigger_preload_links().bank_names();
  std::vector<wxString> names;
  ktv_show_services* show = show_services();
  if (!show) return names;
  for (int i = 0; i < show->get_preload_place_count(); ++i) {
    wxString name;
    if (const ktv_wptr<ktv_preloadclip> preload = show->get_preload_clip(i)) preload->get_name(name);
    names.push_back(name);
  }
  return names;
}

}  // namespace

// One shared object, handed out by reference so that its fields can be filled from outside. The
// editor tests a field before calling it, because calling an empty std::function throws.
t_trigger_preload_links& trigger_preload_links() {
  static t_trigger_preload_links links;
  return links;
}

bool& trigger_subtitle_popup_requested() {
  static bool requested = false;
  return requested;
}

// Turns the frame number into a fraction of the clip and that into ms. With 40 ms frames, 250
// frames and 10000 ms, frame 50 gives 50 / 250 = 0.2 and so 2000 ms; frame 300 is held at 1.0 and
// gives 10000 ms. On false, ms is left untouched.
bool ktv_playlistitem_trigger::timecode_to_ms(const std::string& text, float frame_ms, double frame_count,
                                              double length_ms, int32_t& ms) {
  const int32_t frames = parse_frame_timecode(text, frame_ms);
  // A time code that cannot be read moves nothing (it would seek before the start).
  if (frames < 0 || frame_count <= 0) return false;
  ms = static_cast<int32_t>(std::min(static_cast<double>(frames) / frame_count, 1.0) * length_ms);
  return true;
}

// The upper bound does not drop below 500, even with fewer places or no show: with 120 places 700
// becomes 500, with 800 places it stays 700. This also keeps the bounds in the order std::clamp
// requires.
int32_t ktv_playlistitem_trigger::limit_preload_index(int32_t value, int32_t places) {
  return std::clamp(value, 1, std::max(places, 500));
}

int ktv_playlistitem_trigger::slider_drag_mode(int32_t in, int32_t out, int32_t value, double length_ms) {
  // Without a length there are no fractions to compare, so the division is avoided and the drag
  // counts as a seek.
  if (length_ms <= 0) return 1;
  const double d_in = std::fabs(in / length_ms - value / length_ms);
  const double d_out = std::fabs(out / length_ms - value / length_ms);
  // With points at 1000 and 9000 of 10000 ms, 5000 gives 1, 1150 (1.5 % from the in point) gives 2
  // and 8900 gives 3. When both points coincide the tie goes to the out point, so a drag to the
  // right pulls the pair apart.
  return d_in > 0.02 && d_out > 0.02 ? 1 : d_out <= d_in ? 3 : 2;
}

// ---- the tab ----

void ktv_playlistitem_trigger::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_TRIGGER, [this](t_playlistitem_panel&) { draw_trigger_tab(); });
}

// The subtitle is stored on one line with ';' for its line breaks and edited with real ones, so a
// ';' typed by the operator also counts as a break. The buffer is rebuilt in each pass; while the
// field is active ImGui works on a copy of its own. The text is stored, and true returned, when
// Enter is pressed.
bool ktv_playlistitem_trigger::edit_subtitle_text(float width, float height) {
  std::vector<char> buffer = field_buffer(replace_all(PreloadTitleTextString, ';', '\n'));
  const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine |
                                    ImGuiInputTextFlags_AllowTabInput;
  if (!ImGui::InputTextMultiline(field_label("Text", 707).c_str(), buffer.data(), buffer.size(), ImVec2(width, height),
                                 flags)) {
    return false;
  }
  const std::string text = replace_all(buffer.data(), '\n', ';');
  playlistitem_apply_edit<t_playlistitem_trigger_data>(
      *this, [&](t_playlistitem_trigger_data& d) { d.PreloadTitleTextString = text; });
  return true;
}

// Draws the popup first, then the source of the clip (transport, preload number, preload panel, or
// the subtitle field) and last the settings shared by both kinds. The kind is read once at the
// top, so the two columns opened for media are closed again even if the kind changes during the
// pass.
void ktv_playlistitem_trigger::draw_trigger_tab() {
  const bool media = is_media();
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  const float scale = main_window_scale_factor();
  const float font = ImGui::GetFontSize();

  const std::string popup = tr("Subtitle Text Input");
  // Lowered before the popup opens, so one request opens it once. OpenPopup and BeginPopup must
  // run at the same level of the ImGui ID stack to mean the same popup.
  if (trigger_subtitle_popup_requested()) {
    trigger_subtitle_popup_requested() = false;
    ImGui::OpenPopup(popup.c_str());
  }
  if (ImGui::BeginPopup(popup.c_str())) {
    ImGui::TextUnformatted(tr("Enter Subtitle Text. Ctrl+Enter for Newline").c_str());
    // Focus once as the popup opens: a focus request re-reads the field's text.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (edit_subtitle_text(std::floor(ImGui::GetIO().DisplaySize.x / 4), 3 * font)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }

  int max_fade = 100000, fade_step = 250;
  {
    // Read at each draw, so a changed limit applies from the next pass. The block releases the
    // configuration before the widgets are drawn.
    ktv_singleton_ref<ktv_configuration> config;
    max_fade = config->get_int(kSection, "max_fade_time", 100000);
    fade_step = config->get_int(kSection, "max_fade_time_step", 250);
  }
  const float width = ImGui::GetContentRegionAvail().x;
  const float quarter = (width - 15) * 0.25f;

  if (media) {
    if (preload && preload->get_media()) {
      draw_media_transport();
    } else {
      const std::string text = tr("Preload index ") + std::to_string(PreloadIndex) + tr(" has no media");
      ImGui::TextColored(ImVec4(0, 0, 0, 0.7f), "%s", text.c_str());
    }
    ImGui::Columns(2, "triggerColumns", false);
    // There is no field for this choice: an empty number list means Fixed, a list with text means
    // Random Range. The two branches below therefore have to clear or fill the list to make the
    // choice last.
    int random = PreloadIndexString.empty() ? 0 : 1;
    const int was = random;
    ImGui::RadioButton(field_label("Fixed", 784).c_str(), &random, 0);
    ImGui::SameLine();
    ImGui::RadioButton(field_label("Random Range", 785).c_str(), &random, 1);
    ImGui::SameLine();
    imgui_help_marker(tr("Index will be selected from range e.g. 1-12").c_str());
    if (random == 0) {
      // The list is cleared in each pass of this branch, but the panel is marked edited just in
      // the pass that switches over from Random Range.
      if (was != 0) playlistitem_panel_mark_edited(container);
      PreloadIndexString.clear();
      ImGui::SetNextItemWidth(quarter);
      int index = PreloadIndex;
      if (imgui_input_int(field_label("Preload Index", 794).c_str(), index, 1, 100)) {
        // Without a show the place count is 0, which leaves the range 1..500.
        index = limit_preload_index(index, show_services() ? show_services()->get_preload_place_count() : 0);
        playlistitem_apply_edit<t_playlistitem_trigger_data>(
            *this, [&](t_playlistitem_trigger_data& d) { d.PreloadIndex = index; });
      }
      const std::vector<wxString> names = bank_names();
      wxArrayString list;
      for (const wxString& n : names) list.Add(n);
      const std::string items = imgui_combo_items(list);
      // The combo counts from 0 and PreloadIndex from 1: number 3 shows entry 2, and choosing
      // entry 4 stores 5.
      int entry = PreloadIndex - 1;
      ImGui::SetNextItemWidth(quarter);
      if (ImGui::Combo(field_label("Preload Name", 802).c_str(), &entry, items.c_str()) && entry >= 0) {
        playlistitem_apply_edit<t_playlistitem_trigger_data>(
            *this, [&](t_playlistitem_trigger_data& d) { d.PreloadIndex = entry + 1; });
      }
    } else {
      // Starts the list with the present number, for example "7". Left empty, it would turn the
      // choice back to Fixed in the next pass.
      if (PreloadIndexString.empty()) PreloadIndexString = std::to_string(PreloadIndex);
      std::vector<char> buffer = field_buffer(PreloadIndexString);
      ImGui::SetNextItemWidth(quarter);
      if (ImGui::InputText(field_label("Range", 816).c_str(), buffer.data(), buffer.size(),
                           ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Stored on Enter as typed. No number is drawn from the list here, so PreloadIndex keeps
        // its value.
        PreloadIndexString = buffer.data();
        playlistitem_panel_mark_edited(container);
      }
    }
  } else {
    edit_subtitle_text((width - 15) / 1.34f + 20, 3 * font);
  }

  if (media && preload) {
    const t_trigger_preload_links& links = trigger_preload_links();
    // Places count from 0, preload numbers from 1.
    const int32_t place = PreloadIndex - 1;
    const bool active = links.active_place && links.active_place() == place;
    // Each label whole, in the narrowest window too: the button as wide as its text needs, the box
    // on the next line when the rest of the column cannot hold it.
    const std::string edit_label = tr(active ? "Close Preload" : "Edit Preload") + "##837";
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured without the part after "##", which is not drawn, plus the padding on both sides; at
    // least 100 scaled pixels.
    const float edit_width =
        std::max(100 * scale, ImGui::CalcTextSize(edit_label.c_str(), nullptr, true).x + 2 * style.FramePadding.x);
    if (ImGui::Button(edit_label.c_str(), ImVec2(edit_width, 0)) && links.set_active_preload) {
      // The button toggles: -33 stands for no active place and closes the preload, otherwise the
      // item's place becomes the active one.
      links.set_active_preload(active ? -33 : place);
    }
    // The checkbox writes straight into the flag behind the pointer, so nothing is stored in the
    // item.
    if (bool* shown = links.preview_layer_flag ? links.preview_layer_flag() : nullptr) {
      const std::string label = field_label("Show preview layer", 848);
      const float box =
          ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
      // After the button the cursor stands at the start of the next line, so the available width
      // is that of the whole column; the button and the gap are subtracted to learn what is left
      // beside it.
      if (ImGui::GetContentRegionAvail().x - edit_width - style.ItemSpacing.x >= box) ImGui::SameLine();
      ImGui::Checkbox(label.c_str(), shown);
    }
    // Both sides are tested before the division for the aspect ratio.
    if (ktv_cached_media* medium = preload->get_media(); medium && medium->width() > 0 && medium->height() > 0) {
      const float aspect = static_cast<float>(medium->width()) / static_cast<float>(medium->height());
      // The longer side gets 100 scaled pixels: 1920x1080 is shown as 100 x 56.25, 1080x1920 as
      // 56.25 x 100.
      const ImVec2 size =
          aspect >= 1 ? ImVec2(100 * scale, 100 * scale / aspect) : ImVec2(100 * scale * aspect, 100 * scale);
      const ImTextureID texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(preload->get_preview_texture()));
      // A click on the picture makes the place active but does not close it, unlike the button
      // above.
      if (ImGui::ImageButton(texture, size) && links.set_active_preload) links.set_active_preload(place);
    }
    // The active place is asked for again instead of using the earlier answer, because the button
    // or the picture may have changed it in this same pass. A panel that returns false was closed
    // by the operator, so the place is given up.
    if (links.active_place && links.active_place() == place && links.draw_preload_panel &&
        !links.draw_preload_panel(place) && links.set_active_preload) {
      links.set_active_preload(-33);
    }
  }
  if (media) ImGui::NextColumn();
  // The fields of this column leave their labels the room the widest of them needs.
  float label_room = 0;
  // These are the texts of the widgets below, measured as translated. A longer label added to the
  // column without an entry here could be cut off at its edge.
  for (const char* label : {"Start delay (ms)", "Fade in (ms)", "Fade out (ms)", "Trigger Layer", "Trigger Track",
                            "Clip play mode", "Item trigger mode", "Repeat Count"}) {
    label_room = std::max(label_room, ImGui::CalcTextSize(tr(label).c_str()).x);
  }
  // Holds until the PopItemWidth at the end of the tab. The lower bound keeps the fields usable
  // when the labels take nearly the whole column.
  ImGui::PushItemWidth(
      std::max(40 * scale, ImGui::GetContentRegionAvail().x - label_room - ImGui::GetStyle().ItemInnerSpacing.x));

  // The item inherits its parameters, so a pointer to a data member selects the field both for
  // reading from the item and for writing in the edit. The widget works on a copy, and the field
  // changes when the widget reports a new value. The start delay shares the limits of the fade
  // times.
  const auto drag = [&](const char* text, int id, int32_t t_playlistitem_trigger_data::*field) {
    int value = this->*field;
    if (imgui_drag_int(field_label(text, id).c_str(), value, static_cast<float>(fade_step), 0, max_fade, "%d")) {
      playlistitem_apply_edit<t_playlistitem_trigger_data>(*this,
                                                           [&](t_playlistitem_trigger_data& d) { d.*field = value; });
    }
  };
  drag("Start delay (ms)", 884, &t_playlistitem_trigger_data::StartDelay);
  drag("Fade in (ms)", 890, &t_playlistitem_trigger_data::FadeInTime);
  drag("Fade out (ms)", 896, &t_playlistitem_trigger_data::FadeOutTime);

  if (media && preload) {
    // The mirror is refreshed from the preload before the list is drawn, so a placement changed
    // elsewhere shows here. A choice must therefore reach the preload as well; stored in the
    // mirror alone it would be overwritten in the next pass. The track below works the same way.
    if (preload->layer_combo) trigger_layer = preload->layer_combo->get_selection();
    const std::string layers = imgui_combo_items(layer_items);
    int entry = trigger_layer;
    if (ImGui::Combo(field_label("Trigger Layer", 906).c_str(), &entry, layers.c_str())) {
      preload->set_layer_position(entry);
      playlistitem_apply_edit<t_playlistitem_trigger_data>(
          *this, [&](t_playlistitem_trigger_data& d) { d.trigger_layer = entry; });
    }
    if (preload->track_combo) trigger_track = preload->track_combo->get_selection();
    const std::string tracks = imgui_combo_items(track_items);
    entry = trigger_track;
    if (ImGui::Combo(field_label("Trigger Track", 915).c_str(), &entry, tracks.c_str())) {
      preload->set_track_position(entry);
      playlistitem_apply_edit<t_playlistitem_trigger_data>(
          *this, [&](t_playlistitem_trigger_data& d) { d.trigger_track = entry; });
    }
  }

  const std::string modes = imgui_combo_items(playmode_items);
  // A play mode that is not in the list gives -1: the combo then shows no choice and the stored
  // text stays until the operator picks one.
  int mode = find_entry(playmode_items, ClipPlayMode);
  if (ImGui::Combo(field_label("Clip play mode", 924).c_str(), &mode, modes.c_str()) && mode >= 0) {
    const std::string name = playmode_items[static_cast<size_t>(mode)].utf8_string();
    playlistitem_apply_edit<t_playlistitem_trigger_data>(
        *this, [&](t_playlistitem_trigger_data& d) { d.ClipPlayMode = name; });
    // A clip already on the layer takes the new mode at once.
    if (const ktv_wptr<ktv_clip> clip = get_layer_clip()) clip->set_playmode_name(name);
  }
  const std::string triggers = imgui_combo_items(triggermode_items);
  // The text of an unknown mode is not in the list either, so it is kept until a mode is picked.
  int trigger = find_entry(triggermode_items, ClipTriggerMode.text());
  if (ImGui::Combo(field_label("Item trigger mode", 933).c_str(), &trigger, triggers.c_str()) && trigger >= 0) {
    // The list holds the modes in their order.
    const t_clip_trigger_setting chosen = t_clip_trigger_setting::of_mode(static_cast<t_clip_trigger_mode>(trigger));
    playlistitem_apply_edit<t_playlistitem_trigger_data>(
        *this, [&](t_playlistitem_trigger_data& d) { d.ClipTriggerMode = chosen; });
  }
  if (clip_trigger_mode_repeats(ClipTriggerMode.mode)) {
    int repeat = RepeatPlayback;
    if (imgui_drag_int(field_label("Repeat Count", 944).c_str(), repeat, 1, 0, kMaxRepeatPlayback, "%d")) {
      playlistitem_apply_edit<t_playlistitem_trigger_data>(
          *this, [&](t_playlistitem_trigger_data& d) { d.RepeatPlayback = repeat; });
    }
    // In the repeating modes the count decides the play mode: 3 gives "loop", 0 gives "oneshot",
    // whatever was picked in the combo above. The comparison keeps this from making a new edit in
    // each pass.
    const std::string forced = RepeatPlayback > 0 ? "loop" : "oneshot";
    if (ClipPlayMode != forced)
      playlistitem_apply_edit<t_playlistitem_trigger_data>(
          *this, [&](t_playlistitem_trigger_data& d) { d.ClipPlayMode = forced; });
  }
  bool clear = ClearOnEnd;
  if (ImGui::Checkbox(field_label("Clear on end", 957).c_str(), &clear)) {
    playlistitem_apply_edit<t_playlistitem_trigger_data>(*this,
                                                         [&](t_playlistitem_trigger_data& d) { d.ClearOnEnd = clear; });
  }
  ImGui::PopItemWidth();
  if (media) ImGui::Columns(1);
}

// ---- the time line ----

void ktv_playlistitem_trigger::seek_clip(int32_t ms) {
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  ktv_wptr<ktv_clip> shown = get_layer_clip();
  if (!shown) shown = get_preload();
  if (autopause_flag()) {
    // pause_resume toggles, so without the test the second seek of a drag would set the paused
    // show going again.
    if (playlist && !playlist->is_paused()) playlist->pause_resume();
  } else if (shown) {
    shown->restore_speed();
  }
  if (shown) shown->set_position_ms(std::max(ms, 0));
}

// Shows the clip on the layer, else the preload, and draws nothing without a medium. The position
// is a fraction that is scaled to ms for the slider and to frames for the time code: at 0.5 of
// 10000 ms with 40 ms frames, that is 5000 ms and frame 125.
void ktv_playlistitem_trigger::draw_media_transport() {
  ktv_wptr<ktv_clip> shown = get_layer_clip();
  if (!shown) shown = get_preload();
  ktv_cached_media* medium = shown ? shown->get_media() : nullptr;
  if (!medium) return;
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  const bool rehearsal = playlist && playlist->is_rehearsal_mode();
  const float scale = main_window_scale_factor();
  const float frame_ms = medium->frame_ms();
  const double length = shown->get_length_ms_at_speed();
  // A medium without a frame time has 0 frames here, and timecode_to_ms then refuses the typed
  // text, so the position field moves nothing.
  const double frames = frame_ms > 0 ? length / frame_ms : 0;
  const int32_t now_ms = static_cast<int32_t>(shown->get_position() * length);

  // Asking for the flag here also makes sure the configuration has been read before the click
  // stores a new value; a later first read would overwrite it.
  if (ImGui::Button(autopause_flag() ? "\xEF\x81\x8B" : "\xEF\x81\x8C", ImVec2(20 * scale, 0)) && playlist) {
    playlist->pause_resume();
    // The flag takes the state the playlist ended up in, not simply the opposite of its former
    // value.
    editor_state().autopause = playlist->is_paused();
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool(kSection, "checkbox_playlist_triggeritem_autopause", editor_state().autopause);
  }
  // Draws one time code field and returns ms once Enter is pressed on a readable code. In the
  // other cases it returns nothing, and the callers leave their points and the clip alone.
  const auto timecode_field = [&](const char* id, int32_t frame) -> std::optional<int32_t> {
    const std::string text = format_frame_timecode(frame, frame_ms);
    std::vector<char> buffer = field_buffer(text);
    ImGui::SetNextItemWidth(ImGui::CalcTextSize(text.c_str()).x + 12 * scale);
    if (!ImGui::InputText(id, buffer.data(), buffer.size(), ImGuiInputTextFlags_EnterReturnsTrue)) return std::nullopt;
    int32_t ms = 0;
    if (!timecode_to_ms(buffer.data(), frame_ms, frames, length, ms)) return std::nullopt;
    return ms;
  };
  ImGui::SameLine();
  if (const auto ms = timecode_field("##smtpe", static_cast<int32_t>(shown->get_position() * frames))) seek_clip(*ms);
  ImGui::SameLine();
  ImGui::TextUnformatted((" / " + format_frame_timecode(static_cast<int32_t>(frames), frame_ms)).c_str());

  // The points are kept in ms and shown as frames, so a frame time above 0 is needed for the
  // division.
  if (rehearsal && frame_ms > 0) {
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 180 * scale);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.7f, 0, 0, 0.7f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.8f, 0, 0, 0.6f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.8f, 0, 0, 0.8f));
    if (const auto in = timecode_field("-##txt_r_in", static_cast<int32_t>(RehearsalInTime / frame_ms))) {
      // An in point behind the out point takes the out point along: 6000 typed with the out point
      // at 4000 sets both to 6000. Both values go into one edit, so the in point does not end up
      // behind the out point.
      const int32_t out = std::max(RehearsalOutTime, *in);
      playlistitem_apply_edit<t_playlistitem_trigger_data>(*this, [&](t_playlistitem_trigger_data& d) {
        d.RehearsalInTime = *in;
        d.RehearsalOutTime = out;
      });
    }
    ImGui::SameLine();
    if (const auto out = timecode_field("##txt_r_out", static_cast<int32_t>(RehearsalOutTime / frame_ms))) {
      // The mirror case: an out point of 2000 typed with the in point at 3000 sets both to 2000.
      const int32_t in = std::min(RehearsalInTime, *out);
      playlistitem_apply_edit<t_playlistitem_trigger_data>(*this, [&](t_playlistitem_trigger_data& d) {
        d.RehearsalOutTime = *out;
        d.RehearsalInTime = in;
      });
    }
    ImGui::PopStyleColor(3);
  }

  ImGui::ProgressBar(length > 0 ? static_cast<float>(now_ms / length) : 0.0f, ImVec2(-1, 5 * scale), "");
  // Taken before the slider is drawn, while the cursor still stands where it will begin; the
  // brackets are placed by this corner and width.
  const ImVec2 slider_at = ImGui::GetCursorScreenPos();
  const float slider_width = ImGui::CalcItemWidth();
  if (rehearsal && length > 0) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 red = ImGui::GetColorU32(ImVec4(1, 0, 0, 1));
    for (const int32_t point : {RehearsalInTime, RehearsalOutTime}) {
      // On a slider 400 pixels wide, a point at 2500 of 10000 ms lies 100 pixels from its left
      // edge.
      const float x = slider_at.x + slider_width * static_cast<float>(point / length);
      draw->AddText(ImGui::GetFont(), 2 * ImGui::GetFontSize(), ImVec2(x, slider_at.y - ImGui::GetFontSize()), red,
                    point == RehearsalInTime ? "[" : "]");
    }
  }
  t_editor_state& state = editor_state();
  // This is the state left by the pass before, since the drag mode of this pass is settled after
  // the slider has been drawn. It is kept in a constant so that the colours pushed and popped
  // around the slider match in number.
  const bool marker_drag = state.dragging && state.drag_mode != 1;
  // The slider is drawn over the brackets, so its frame is made transparent to leave them visible.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  // While a rehearsal point is dragged, the slider's own grab is hidden and a bar is drawn at the
  // dragged value below.
  if (marker_drag) {
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, ImVec4(0, 0, 0, 0));
  }
  // Starts at the clip's position in each pass; the slider replaces it with the value under the
  // mouse while it is held.
  int value = now_ms;
  const bool changed = ImGui::SliderInt("##set_time", &value, 0, static_cast<int>(length), "");
  if (marker_drag) {
    ImGui::PopStyleColor(2);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float x = a.x + (b.x - a.x) * (length > 0 ? static_cast<float>(value / length) : 0.0f);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x - 4 * scale, a.y), ImVec2(x + 4 * scale, b.y),
                                              ImGui::GetColorU32(ImGuiCol_SliderGrab), 6);
  }
  ImGui::PopStyleColor(3);
  if (changed && length > 0) {
    if (!rehearsal) {
      state.drag_mode = 1;
    } else if (!state.dragging) {
      // Chosen at the first change and kept until release. Chosen anew in each pass, a point
      // dragged close to the other one could hand the drag over to it.
      state.drag_mode = slider_drag_mode(RehearsalInTime, RehearsalOutTime, value, length);
    }
    state.dragging = true;
    if (state.drag_mode == 1) {
      // The slider moves a clip on the layer and leaves the preload alone, whereas a typed time
      // code also reaches the preload.
      if (get_layer_clip()) seek_clip(value);
    } else if (state.drag_mode == 2) {
      // Dragging the in point past the out point pushes that along: at 7000 with the out point at
      // 6000, both become 7000. Dragging back within the same drag moves the in point alone, and
      // the out point stays at 7000.
      const int32_t out = std::max(RehearsalOutTime, value);
      playlistitem_apply_edit<t_playlistitem_trigger_data>(*this, [&](t_playlistitem_trigger_data& d) {
        d.RehearsalInTime = value;
        d.RehearsalOutTime = out;
      });
    } else {
      const int32_t in = std::min(RehearsalInTime, value);
      playlistitem_apply_edit<t_playlistitem_trigger_data>(*this, [&](t_playlistitem_trigger_data& d) {
        d.RehearsalOutTime = value;
        d.RehearsalInTime = in;
      });
    }
  }
  // This asks about the last widget drawn, so no other widget may come between the slider and this
  // line. Lowering the flag lets the next drag choose its mode again.
  if (!ImGui::IsItemActive()) state.dragging = false;
}

// ---- the cell ----

wxString ktv_playlistitem_trigger::get_title() { return wxGetTranslation("Trigger Clip"); }

// The colour is stored in the configuration as text with four components, and the string given
// here is the default entry.
void ktv_playlistitem_trigger::update_cell_color() {
  ktv_singleton_ref<ktv_configuration> config;
  cell_color =
      col4f_from_string(cell_color, config->get_string("/windows/misc/playlistgrid/plitemcolor", "PlaylistItemTrigger",
                                                       "0.133333 0.568627 0.258824 1.000000"));
}

// The cell's own text comes first, then the subtitle in text mode, then the preload's name, marked
// when its media is missing, and last a general title. For a media item without a text of its own
// it also sets the rehearsal points the first time a length is known.
void ktv_playlistitem_trigger::update_cell_label() {
  if (!cell_text.empty()) {
    set_text(cell_text);
    return;
  }
  if (!is_media()) {
    set_text(PreloadTitleTextString.empty() ? wxGetTranslation("Trigger Text")
                                            : wxString::FromUTF8(PreloadTitleTextString));
    return;
  }
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  wxString name;
  if (preload && preload->get_name(name) && get_missing_media()) {
    set_text(wxString::FromUTF8("\xEF\x81\xB1 ") + name + " (" + wxGetTranslation("missing") + ")");
  } else if (preload && preload->get_name(name)) {
    set_text(name);
  } else {
    set_text(wxString::FromUTF8("\xEF\x81\xB1 ") + wxGetTranslation("Trigger Clip"));
  }
  // -33 in both points means they were not set yet. A clip of 10000 ms gets 0 and 10000; a length
  // of 0 leaves them unset, so a later call can try again.
  if (preload && RehearsalInTime == -33 && RehearsalOutTime == -33) {
    const float length = preload->get_length_ms_at_speed();
    if (length != 0) {
      RehearsalInTime = 0;
      RehearsalOutTime = static_cast<int32_t>(length);
    }
  }
}

// Describes the medium as used by the clip on the layer or, without one, by the preload. The video
// and audio parts appear when the medium names a codec for them.
wxString ktv_playlistitem_trigger::get_media_info_text(ktv_cached_media* medium) {
  if (!medium) return {};
  ktv_wptr<ktv_clip> user = get_layer_clip();
  if (!user) user = get_preload();
  wxString text = wxString::FromUTF8(medium->get_filename() + " " + medium->get_info_text(user)) + "\n";
  text += wxString::Format("Size: %dx%d\n", medium->width(), medium->height());
  const float frame_ms = medium->frame_ms();
  if (frame_ms > 0) {
    // Frames per second come from the frame time: 40 ms gives 25.00. The test above keeps a medium
    // without a frame time out of the division.
    text += wxGetTranslation("Length") + wxString::Format(": %u/%.2ffps", medium->frame_count(), 1000.0 / frame_ms);
  }
  text += "\n";
  if (!medium->video_codec_name.empty()) {
    text += wxGetTranslation("Video") + ": " + wxString::FromUTF8(medium->video_codec_name) + " / " +
            wxString::FromUTF8(medium->pixel_format_name) + " " + wxString::FromUTF8(medium->get_info_text(user));
  }
  if (!medium->audio_codec_name.empty()) {
    text += wxGetTranslation("Audio") + ": " + wxString::FromUTF8(medium->audio_codec_name);
    text += wxGetTranslation("Channels") +
            wxString::Format(": %d / %d Hz", medium->audio_channels, medium->audio_samplerate);
    text += wxGetTranslation("Audio Bitrate") + wxString::Format(": %d", medium->audio_bitrate);
  }
  return text + "\n";
}

// Builds the tooltip. Missing media is reported with its path and reason, and a preload without
// media or of another type than FFmpeg gets one general sentence. Past these two returns the
// medium exists, and so does the preload it came from, which is why the rest uses both without a
// test.
wxString ktv_playlistitem_trigger::get_description() {
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  ktv_cached_media* medium = preload ? preload->get_media() : nullptr;
  if (ktv_cached_media* missing = get_missing_media()) {
    const wxString path = wxString::FromUTF8(missing->get_filename());
    const wxString reason = wxString::FromUTF8(missing->unavailable_reason());
    return wxString::Format(wxGetTranslation("Preload %d cannot show %s: %s"), PreloadIndex, path, reason);
  }
  if (!medium || medium->get_type() != MEDIA_TYPE_FFMPEG)
    return wxGetTranslation("This Item will Trigger a Preload Clip");
  const std::vector<wxString> names = bank_names();
  // A PreloadIndex of 0 wraps to the largest size_t here, fails the comparison with the number of
  // names and gives an empty name.
  const size_t place = static_cast<size_t>(PreloadIndex - 1);
  wxString text = "Preload " + wxString::Format("%d", PreloadIndex) + " (" +
                  (place < names.size() ? names[place] : wxString()) + ")\n\n";
  text += get_media_info_text(medium) + "\n";
  const float frame_ms = medium->frame_ms();
  // Adds a key point as time code and frame number, with fractions of a frame cut off: 49.8 is
  // shown as frame 49.
  const auto key = [&](const char* name, float frame) {
    const int32_t k = static_cast<int32_t>(frame);
    text += wxGetTranslation(name) + ": " + wxString::FromUTF8(format_frame_timecode(k, frame_ms)) +
            wxString::Format(" (%s: %d)\n", wxGetTranslation("frame"), k);
  };
  key("Key In", preload->get_keyin_frame());
  key("Key Out", preload->get_keyout_frame());
  text += wxGetTranslation("Speed") + wxString::Format(": %f\n", preload->get_speed());
  text += wxGetTranslation("Play Mode") + ": " + wxString::FromUTF8(ClipPlayMode) + "\n";
  const ktv_wptr<ktv_clip> running = get_layer_clip();
  text +=
      wxGetTranslation("Status") + ": " + wxGetTranslation(running && running->get_media() ? "Play" : "Stop") + "\n\n";
  // These values come from the preload's own layer, not from the layer the item placed its clip
  // on.
  if (const ktv_wptr<ktv_layer> l = preload->get_layer()) {
    double translation[2] = {0, 0};
    l->get_translation(translation);
    const std::pair<const char*, double> values[] = {
        {"Opacity", l->get_opacity()}, {"TranslationX", translation[0]}, {"TranslationY", translation[1]},
        {"Scale", l->get_scale()},     {"ScaleXY", l->get_scale_xy()},   {"Rotation", l->get_rotation_degrees()}};
    for (const auto& [name, value] : values) text += wxGetTranslation(name) + wxString::Format(": %f\n", value);
    text += wxGetTranslation("Blit Mode") + ": " + l->mode_combo.get_text() + "\n";
    text += wxGetTranslation("Aspect Ratio") + ": " + l->scale_mode_combo.get_text() + "\n";
    text += wxGetTranslation("Repeat") + ": " + l->repeat_combo.get_text() + "\n";
  }
  // Slots that are no combo or have no text are left out, but the number shown is that of the
  // slot, so the list may read 0, 2, 5. Collected first, so the blank line appears just when there
  // is an effect to list.
  std::vector<wxString> effects;
  for (int i = 0; i < preload->get_effect_slot_count(); ++i) {
    const auto* slot = dynamic_cast<const ktv_combo*>(preload->get_effect_slot(i).raw());
    if (slot && !slot->get_text().empty()) {
      effects.push_back(wxGetTranslation("Effect") + wxString::Format("%d: ", i) + slot->get_text() + "\n");
    }
  }
  if (!effects.empty()) {
    text += "\n";
    for (const wxString& e : effects) text += e;
  }
  return text;
}

void ktv_playlistitem_trigger::draw_overlay() {
  // Drawn first, so the red frame lies over the range markers.
  draw_clip_range();
  if (!get_missing_media()) return;
  // The missing state: the cell framed in red.
  const t_bbox& box = get_bbox();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(box.x1 + 1, box.y1 + 1), ImVec2(box.x2 - 1, box.y2 - 1),
                                      IM_COL32(230, 30, 30, 255), 0, 0, 2);
}

// Draws the two rehearsal points as bars in the cell while the playlist is in rehearsal mode,
// across the same time scale as the editor's slider.
void ktv_playlistitem_trigger::draw_clip_range() {
  if (!container || !container->get_playlist() || !container->get_playlist()->is_rehearsal_mode()) return;
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  if (!preload) return;
  const float length = preload->get_length_ms_at_speed();
  const int32_t l = static_cast<int32_t>(length);
  // Points beyond the present length are pulled back, for example from 12000 to 8000 when the
  // preload now has a shorter clip. This writes to the item's fields during drawing, without going
  // through an edit.
  RehearsalInTime = std::min(RehearsalInTime, l);
  RehearsalOutTime = std::min(RehearsalOutTime, l);
  // The length divides below, so a clip without one draws no bars.
  if (length <= 0) return;
  const t_bbox& box = get_bbox();
  const float h = box.y2 - box.y1;
  // In a cell 200 pixels wide, a point at 2500 of 10000 ms lies 50 pixels from the left edge.
  const float a = box.x1 + (box.x2 - box.x1) * static_cast<float>(RehearsalInTime) / length;
  const float b = box.x1 + (box.x2 - box.x1) * static_cast<float>(RehearsalOutTime) / length;
  constexpr ImU32 orange = IM_COL32(255, 161, 0, 255);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The bars are a quarter of the cell's height wide. The first extends to the right of the in
  // point and the second to the left of the out point, so their outer edges mark the range.
  draw->AddRectFilled(ImVec2(a, box.y1), ImVec2(a + 0.25f * h, box.y2), orange);
  draw->AddRectFilled(ImVec2(b - 0.25f * h, box.y1), ImVec2(b, box.y2), orange);
}
