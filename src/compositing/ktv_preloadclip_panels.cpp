// The preload clip opened and closed for editing, its preview countdown and look-ahead, and its GUI
// faces: the cell inside its place (header, body, trigger row) and the settings window of the
// active preload.

#include "compositing/ktv_preloadclip.h"

#include "clips/ktv_liveeditor_window.h"
#include "core/ktv_log.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_layout_widgets.h"
#include "media/ktv_cached_media.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

constexpr ImGuiWindowFlags kPlainChild = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

// The result is the count that prefetch_frames() hands to the base clip; -1 stands for an active
// preload or for timing that gives no usable number. Otherwise it is one, plus one more for each
// full 50 frames that a second of playback covers. At 40 ms a frame and speed 1 that is 25 frames,
// so 25 / 50 + 1 = 1; at speed 4 it is 100 frames, so 3.
int preload_lookahead_count(bool active, double speed, float frame_ms) {
  // Written as a negated comparison so that a NaN frame time is turned away along with zero and
  // negative ones.
  if (active || !(frame_ms > 0) || !std::isfinite(speed)) return -1;
  const double fps = 1000.0 / static_cast<double>(frame_ms);
  // The clamp comes before the cast because a tiny frame time or a huge speed could leave the
  // range of int64_t, where the conversion is undefined. After the division by 50 the largest
  // value is 20 million, which fits an int.
  const double product = std::clamp(speed * fps, -1e9, 1e9);
  return static_cast<int>(static_cast<int64_t>(product) / 50) + 1;
}

// Both limits belong to the middle layout: at scale 1 a width of 69 shows the body alone, 70 to
// 300 put the number over the picture, and anything wider moves it into the header.
t_preload_cell_layout preload_cell_layout(float width, float scale) {
  if (width < 70 * scale) return PRELOAD_CELL_BODY_ONLY;
  if (width > 300 * scale) return PRELOAD_CELL_NUMBER_IN_HEADER;
  return PRELOAD_CELL_NUMBER_IN_BODY;
}

// Two limits apply at once, characters and bytes, and the cut never falls inside a well-formed
// UTF-8 character. With a buffer of 4 bytes, "aéé" comes back as "aé": 1 + 2 bytes fill the 3
// usable ones, and the second é would need 5.
std::string preload_tags_field_text(const std::string& tags, size_t buffer_bytes) {
  if (buffer_bytes == 0) return {};
  // The first 2048 characters (code points), then whole characters only as far as the buffer
  // holds them with its terminating zero.
  size_t i = 0, chars = 0, last_fit = 0;
  while (i < tags.size() && chars < 2048) {
    const unsigned char c = static_cast<unsigned char>(tags[i]);
    // The length is read from the lead byte alone. A byte that cannot lead a character counts as
    // one character of one byte, so the loop moves on through malformed text as well.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A character cut off by the end of the string takes just the bytes that are there, so i never
    // passes tags.size().
    if (i + n > tags.size()) n = tags.size() - i;
    if (i + n > buffer_bytes - 1) break;
    i += n;
    ++chars;
    last_fit = i;
  }
  return tags.substr(0, last_fit);
}

// ---- opening and closing the settings ----

void ktv_preloadclip::activate() {
  if (ktv_cached_media* m = get_media()) m->attach_user(ktv_wptr<ktv_clip>(this));
  set_position(0);
  rewind_to_keyin();
  create_panel_widgets();
  // The flag has to be set before update_widget_name(), which chooses its text by it.
  active = true;
  // A second copy of the flag, read through load() in prefetch_frames(); activate() and
  // deactivate() keep both in step.
  active_published_ = true;
  update_widget_name();
  if (has_preview_switch()) set_preview_layer(true);
  apply_audio_mapping();
}

void ktv_preloadclip::deactivate() {
  active = false;
  active_published_ = false;
  // Playback is stopped only where it is the preview's own. A preload that plays without
  // preview_placed_ goes on playing when its settings close.
  if (has_preview_switch() && is_playing() && preview_placed_) {
    stop();
    preview_placed_ = false;
  }
  // The switch may have gone off while the preview stood: it goes with the settings too.
  set_preview_layer(false);
  // Starting the countdown again, together with dropping the texture, makes refresh_preview()
  // render the default picture anew on the next draws of the cell.
  preview_countdown = 10;
  release_preview_texture();
  ktv_cached_media* m = get_media();
  if (!m) return;
  set_position_value(get_keyin());
  // Pictures, and one-shot clips standing at speed zero with fewer than 125 frames, get their
  // speed back here. The frame count is asked only when the clip is no picture and the other two
  // tests hold.
  if (m->get_type() == MEDIA_TYPE_PICTURE || (is_oneshot() && is_speed_zero() && m->frame_count() < 125))
    restore_speed();
  update_widget_name();
}

void ktv_preloadclip::update_widget_name() {
  // An open preload has no hint text, since a click has nothing left to open.
  set_name(active ? std::string() : translated("Preload Clip: Click to Open Settings"));
}

void ktv_preloadclip::get_help_text() {
  update_widget_name();
  ktv_cached_media* m = get_media();
  // Asking for the help text also has an effect on rich text: the template layer is put into
  // one-to-one scale here, each time the text is asked for.
  if (m && m->get_type() == MEDIA_TYPE_RICHTEXT) {
    if (ktv_layer* t = tmpl()) t->set_scale_mode_one_to_one();
  }
}

// ---- the preview ----

bool ktv_preloadclip::preview_countdown_tick() {
  // Started at 10, this returns true nine times; the tenth call reaches zero, detaches the media
  // and returns false. Later calls do nothing until something sets the countdown again, so a media
  // that yields no picture is not tried forever.
  if (preview_countdown > 0) {
    --preview_countdown;
    if (preview_countdown == 0) {
      if (ktv_cached_media* m = get_media()) m->detach_user(ktv_wptr<ktv_clip>(this));
    }
  }
  return preview_countdown > 0;
}

bool ktv_preloadclip::replace_placeholder_media() {
  // The base class does the exchange and reports whether one took place. Only then is the old
  // picture dropped and the full countdown granted to the new media.
  if (!ktv_clip::replace_placeholder_media()) return false;
  preview_countdown = 10;
  release_preview_texture();
  return true;
}

void ktv_preloadclip::render_preview(int width, int height) {
  ktv_cached_media* m = get_media();
  if (!m) return;
  // A preload that stopped using its media uses it again for this picture.
  m->attach_user(ktv_wptr<ktv_clip>(this));
  // If this yields no texture, the media stays attached for the next attempt, and the last step of
  // the countdown detaches it.
  ktv_clip::render_preview(width, height);
  if (has_preview_texture()) {
    // Setting zero directly skips the detach in preview_countdown_tick(), which happens only on
    // the step from 1 to 0. That is why the media is detached here as well, unless the open
    // settings still use it.
    preview_countdown = 0;
    if (!active) m->detach_user(ktv_wptr<ktv_clip>(this));
  }
}

void ktv_preloadclip::refresh_preview() {
  // The order matters: after a replaced placeholder the tick is not evaluated, so the new media is
  // rendered at once and keeps all ten steps.
  if (replace_placeholder_media() || preview_countdown_tick()) render_default_preview();
  if (has_preview_texture() && !active) {
    if (ktv_cached_media* m = get_media()) m->detach_user(ktv_wptr<ktv_clip>(this));
  }
}

// The caller's own count is ignored; the look-ahead is worked out from the speed and frame time in
// the sync state instead.
bool ktv_preloadclip::prefetch_frames(std::vector<uint32_t>& chunks, int) {
  const t_sync_state state = sync_state();
  return ktv_clip::prefetch_frames(chunks,
                                   preload_lookahead_count(active_published_.load(), state.speed, state.frame_ms));
}

// ---- the "Tags" tab ----

void ktv_preloadclip::draw_imgui_tab(const std::string& label, const ImVec2& size) {
  // ImGui wants EndTabItem() only after a BeginTabItem() that returned true, so an unselected tab
  // leaves here at once.
  if (!ImGui::BeginTabItem(label.c_str())) return;
  ImGui::BeginChild("RenderWidgetsTabItem", size, false, 0);
  constexpr size_t kBytes = 2048;
  char buffer[kBytes];
  // The helper leaves room for the terminating zero: at most 2047 bytes come back, which keeps the
  // copy and the zero after it inside the buffer. The text is taken afresh from tags_ in every
  // frame.
  const std::string shown = preload_tags_field_text(tags_, kBytes);
  std::memcpy(buffer, shown.data(), shown.size());
  buffer[shown.size()] = 0;
  // tags_ is written only on an edit. Tags longer than the field are therefore kept whole while
  // they are merely shown, and take the field's shortened text with the first change.
  if (ImGui::InputTextMultiline("##tags_in", buffer, kBytes, ImVec2(-1, -1))) tags_ = buffer;
  ImGui::EndChild();
  ImGui::EndTabItem();
}

// ---- the cell ----

bool ktv_preloadclip::draw_place_cell(bool* held) {
  // The preview is brought forward by the drawing itself, so the countdown moves only in frames
  // where the cell is drawn.
  refresh_preview();
  const ImVec2 area = ImGui::GetContentRegionAvail();
  const float w = std::max(1.0f, area.x), h = std::max(1.0f, area.y);
  const float s = main_window_scale_factor();
  // Header and footer are each a fifth of the width high, and the body takes what is left. A cell
  // of 100 by 140 has bands of 20 and a body of 100; in a very flat cell the body is held at 1, as
  // ImGui reads a child size of zero as "the rest".
  const float band = w / 5;
  const std::string id = get_id_string();
  bool clicked = false;
  bool body_held = false;
  // The three bands fill the cell: no spacing between them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 0));
  switch (preload_cell_layout(w, s)) {
    case PRELOAD_CELL_BODY_ONLY:
      clicked = draw_cell_body("body" + id, ImVec2(w, h), true, &body_held);
      break;
    case PRELOAD_CELL_NUMBER_IN_HEADER:
      draw_cell_header("header", ImVec2(w, band), true);
      clicked = draw_cell_body("body" + id, ImVec2(w, std::max(1.0f, h - 2 * band)), false, &body_held);
      draw_cell_footer(ImVec2(w, band));
      break;
    case PRELOAD_CELL_NUMBER_IN_BODY:
      draw_cell_header("header", ImVec2(w, band), false);
      clicked = draw_cell_body("body" + id, ImVec2(w, std::max(1.0f, h - 2 * band)), true, &body_held);
      draw_cell_footer(ImVec2(w, band));
      break;
  }
  ImGui::PopStyleVar();
  // Only a press on the body is reported; holding a button in the header or footer leaves this
  // false.
  if (held) *held = body_held;
  return clicked;
}

void ktv_preloadclip::draw_cell_footer(const ImVec2& size) {
  ImGui::BeginChild("footer", size, false, kPlainChild);
  // The 4 taken off are the gaps between five buttons at the cell's spacing of 1: a width of 100
  // gives 19.2 each, and 5 * 19.2 + 4 = 100.
  const float each = std::max(1.0f, (size.x - 4) / 5);
  draw_trigger_buttons("preloadclip_cell_buttons", ImVec2(each, std::max(1.0f, size.y)));
  ImGui::EndChild();
}

void ktv_preloadclip::draw_cell_header(const std::string& id, const ImVec2& size, bool with_number) {
  ImGui::BeginChild(id.c_str(), size, false, kPlainChild);
  if (with_number) {
    // index_ counts from 0 and is shown from 1. The part after ## serves only as ImGui's id and is
    // not displayed.
    ImGui::Button((std::to_string(index_ + 1) + " / ##number").c_str(), ImVec2(0, size.y));
    ImGui::SameLine(0, 0);
  }
  // Measured after the number button, so the name takes exactly the width that is left on the row.
  const float rest = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  const wxString before = name_button.get_text();
  imgui_inline_text_edit(name_button, "##preload_name" + get_id_string(), ImVec2(rest, size.y));
  // A new name: the bank's cached names are made again.
  if (name_button.get_text() != before) invalidate_names();
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

bool ktv_preloadclip::draw_cell_body(const std::string& id, const ImVec2& size, bool with_number, bool* held) {
  bool clicked = false;
  ImGui::BeginChild(("passive_preload_body" + id).c_str(), size, false, kPlainChild);
  const ImVec2 corner = ImGui::GetCursorPos();
  clicked = draw_preview_button("picture", ImGui::GetContentRegionAvail(), true);
  // IsItemActive() speaks of the item drawn last, so it has to follow the picture directly, before
  // the number button becomes the last item.
  if (held) *held = ImGui::IsItemActive();
  draw_drag_source();
  if (with_number) {
    // The cursor goes back to the picture's corner so that the number lies over the picture
    // instead of below it.
    ImGui::SetCursorPos(corner);
    ImGui::SetWindowFontScale(2.0f);
    ImGui::Button((std::to_string(index_ + 1) + "##body_number").c_str());
    ImGui::SetWindowFontScale(1.0f);
  }
  ImGui::EndChild();
  return clicked;
}

void ktv_preloadclip::draw_drag_source() {
  wxString name;
  // The label is the preload's own name, else its media's name, else its number counted from 1.
  // The drawing function takes it by value and so does not depend on this local variable.
  const std::string label = get_name(name) ? name.utf8_string() : std::to_string(index_ + 1);
  imgui_drag_drop(
      [this, label] {
        draw_preview_button("drag_picture", ImVec2(60, 40), true);
        ImGui::TextUnformatted(label.c_str());
      },
      0, false);
}

// ---- the settings window ----

namespace {

// Each divider between two panes of the settings window keeps its state here from one frame to the
// next.
struct t_settings_dividers {
  imgui_divider_state top, top_left, video_preview, bottom_left;
  bool placed = false;
};

// Shared by every preload for the program run.
t_settings_dividers& settings_dividers() {
  static t_settings_dividers dividers;
  return dividers;
}

// The editor's area on the screen, else the main viewport's work area.
void editor_area(ImVec2& pos, ImVec2& size) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  pos = viewport->WorkPos;
  size = viewport->WorkSize;
  if (g_liveeditor_window && g_liveeditor_window->host) {
    const t_bbox r = g_liveeditor_window->host->get_screen_rect_topdown();
    // The corners may come in either order, hence the absolute differences and the minimum: x1 =
    // 900 and x2 = 100 give a left edge of 100 and a width of 800. An editor without extent leaves
    // the viewport's area in place.
    const float w = std::fabs(r.x2 - r.x1), h = std::fabs(r.y2 - r.y1);
    if (w > 0 && h > 0) {
      pos = ImVec2(std::min(r.x1, r.x2), std::min(r.y1, r.y2));
      size = ImVec2(w, h);
    }
  }
}

}  // namespace

std::string preload_settings_title(unsigned index, const std::vector<unsigned>* multiple) {
  std::string title;
  if (multiple) {
    title = translated("Preloads: ") + std::to_string(index + 1) + " " + translated("and") + " ";
    for (unsigned other : *multiple) title += " " + std::to_string(other + 1);
  } else {
    title = translated("Preload ") + std::to_string(index + 1);
  }
  // ImGui builds the window id from the part after ### alone. The visible title may change with
  // the preload or the language, and it remains the same window with the same position and size.
  return title + "###active_preload_label";
}

void ktv_preloadclip::draw_settings_window(bool* open, const std::vector<unsigned>* multiple,
                                           const std::function<void()>& on_opening) {
  const ktv_wptr<ktv_layer> layer = get_layer();
  if (!layer) {
    // Nothing to edit: the window closes instead of failing in every frame.
    KTV_INFO("Preload " + std::to_string(index_ + 1) + ": its layer cannot be reached; its settings close");
    if (open) *open = false;
    return;
  }
  ktv_clip* clip = this;
  // If the preload plays by other means than its preview, the controls work on the clip its layer
  // holds at the moment; otherwise they work on the preload itself.
  if (is_playing() && !preview_placed_) {
    if (const ktv_wptr<ktv_clip> shown = layer->get_clip()) clip = shown.raw();
  }
  const float s = main_window_scale_factor();
  const float inset = 30 * s;
  ImVec2 area_pos, area_size;
  editor_area(area_pos, area_size);
  // ImGuiCond_Once applies position and size a single time per run, so a window the user has moved
  // stays where it was put. An area of 1280 by 800 at scale 1 starts it at 1220 by 740.
  ImGui::SetNextWindowPos(ImVec2(area_pos.x + inset, area_pos.y + inset), ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(std::max(200.0f, area_size.x - 2 * inset), std::max(200.0f, area_size.y - 2 * inset)),
                           ImGuiCond_Once);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  const std::string title = preload_settings_title(index_, multiple);
  // End() and both pops must follow whatever Begin() returns; only the contents depend on the
  // result, which is false when nothing of the window is visible.
  const bool shown = ImGui::Begin(title.c_str(), open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
  if (ImGui::IsWindowAppearing() && on_opening) on_opening();
  if (shown) draw_settings_contents(*layer, *clip);
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

void ktv_preloadclip::draw_settings_contents(ktv_layer& layer, ktv_clip& clip) {
  t_settings_dividers& d = settings_dividers();
  const float s = main_window_scale_factor();
  const std::string suffix = "##preload_settings" + get_id_string();
  const ImVec2 whole = ImGui::GetContentRegionAvail();
  const float gap = 8;
  // Each pane keeps at least 100: an extent of 500 allows 100 to 400. The inner maximum stops the
  // upper limit from falling below the lower one, so an extent of 150 allows just 100.
  const auto limits = [](float extent) { return ImVec2(100, std::max(100.0f, extent - 100)); };

  // The child window is ended below whether or not its contents were drawn, as ImGui requires for
  // children, unlike tabs.
  if (imgui_divider(d.top, limits(whole.y), "top", (whole.y - gap) / 2, true, false, kPlainChild)) {
    const ImVec2 upper = ImGui::GetContentRegionAvail();
    if (imgui_divider(d.top_left, limits(upper.x), "top_left", (upper.x - gap) / 2, false, false, kPlainChild)) {
      const ImVec2 left = ImGui::GetContentRegionAvail();
      // The picture starts with all but 150 scaled units of the height, which go to the transport
      // controls: 400 at scale 1 gives 250.
      const float preview_base = std::max(10.0f, left.y - 150 * s);
      if (imgui_divider(d.video_preview, ImVec2(10, std::max(10.0f, left.y - 10)), "video_preview", preview_base, true,
                        false, kPlainChild)) {
        const ImVec2 picture = ImGui::GetContentRegionAvail();
        const ImVec2 corner = ImGui::GetCursorPos();
        // An invisible button covers the picture's area to carry the drag. The cursor then returns
        // to the corner, and the picture is drawn in the same place.
        ImGui::InvisibleButton("##preloadclip_dragable", ImVec2(std::max(1.0f, picture.x), std::max(1.0f, picture.y)));
        draw_drag_source();
        ImGui::SetCursorPos(corner);
        if (!preview_placed_) clip.update_frame();
        clip.draw_preview_button("settings_picture", ImVec2(std::max(1.0f, picture.x), std::max(1.0f, picture.y)),
                                 false);
      }
      ImGui::EndChild();
      ImGui::BeginChild("footer widgets", ImVec2(0, 0), false, kPlainChild);
      clip.imgui_draw_transport(suffix);
      ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("top_right", ImVec2(0, 0), false, 0);
    clip.imgui_draw_tabs(suffix);
    ImGui::EndChild();
  }
  ImGui::EndChild();

  const ImVec2 lower = ImGui::GetContentRegionAvail();
  if (imgui_divider(d.bottom_left, limits(lower.x), "bottom_left", (lower.x - gap) / 2, false, false, kPlainChild)) {
    layer.imgui_draw_pivots("preload");
    // A playing preload takes the transform edits made here as its own.
    if (is_playing() && current_layer_ && current_layer_.raw() != tmpl()) copy_layer_settings_from(*current_layer_);
  }
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("bottom_right", ImVec2(0, 0), false, 0);
  // EndTabBar() and EndTabItem() belong inside their conditions, while EndChild() is called in
  // every case.
  if (ImGui::BeginTabBar("clip_fxpanel")) {
    if (ImGui::BeginTabItem(translated("Translation").c_str())) {
      ImGui::BeginChild("render_layer_widgets", ImVec2(0, 0), false, 0);
      layer.imgui_draw_controls(false);
      ImGui::EndChild();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(translated("Placement").c_str())) {
      ImGui::BeginChild("render_layer_widgets", ImVec2(0, 0), false, 0);
      const ktv_cached_media* m = clip.get_media();
      // Text media get no layer and track choice, so their tab stays empty; a clip without media
      // still shows both.
      if (!(m && m->get_type() == MEDIA_TYPE_TEXT)) {
        if (layer_combo) layer_combo->imgui_draw("##position_layer", ImVec2(-1, 0));
        if (track_combo) track_combo->imgui_draw("##position_track", ImVec2(-1, 0));
      }
      ImGui::EndChild();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::EndChild();
}
