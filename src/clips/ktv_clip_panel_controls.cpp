// The controls the clip makes for its panels (the effect slot combos and their number buttons, the
// live and rich text combos, Open and "Reload media", "Index Channel"), the effect slot rows of the
// Shaders tab, the clip's texts (help text, title) and its GL drawing (handle, outline, icon).
// GUI thread.

#include "clips/ktv_clip.h"

#include "core/ktv_values.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_kinds.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds the controls of a clip's panels once, keeps their lists and texts in step with the clip's
// media and effect list, and draws the slot rows and the clip's GL parts. A combo is handed the
// address of a name array that is a member of the clip, so array and combo are refreshed together.
// A choice made in a combo reaches the clip through the parent link and child index set at
// creation; for a media combo the clip then opens the chosen entry through the media cache and
// takes it as its media. The flag panel_widgets_created_ guards the functions that use the media
// controls, which are null before creation and after destruction.
constexpr const char* kNoEffect = "0-No-Effect";
// The colour of a pressed clip, and of a clip released away from the middle of the editor.
constexpr t_gl_color kHighlight{0.25f, 0.55f, 0.85f, 1};

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

wxArrayString to_array(const std::vector<std::string>& names) {
  wxArrayString list;
  for (const std::string& name : names) list.Add(wxString::FromUTF8(name));
  return list;
}

// Without an effect manager the list is empty, so the slot combos are built with no entries.
std::vector<std::string> effect_names() {
  return g_effectmanager ? g_effectmanager->get_effect_names() : std::vector<std::string>();
}

// Puts the list into the combo unless it holds that list already; the combo keeps showing the text.
void show_list(ktv_combo& combo, wxArrayString& kept, const wxArrayString& list, const wxString& text) {
  // The slot rows come through here on every draw, so the combo gets its elements again only when
  // the list differs. A caller that passes the kept list itself refreshes just the selection and
  // the text.
  if (kept != list) {
    kept = list;
    combo.set_elements(&kept);
    combo.set_visible_rows(static_cast<int64_t>(kept.size()));
  }
  combo.set_selection_by_text(text);
  // A name the list does not hold (a filtered list, a missing shader) stays the combo's text, so
  // that rebuilding the effect list from the combos keeps what the slot plays.
  combo.main_button.set_text(text);
}

}  // namespace

// ---- panel controls ----

void ktv_clip::create_panel_widgets() {
  // The tab bar calls this on every draw; only the first call builds, until
  // destroy_panel_widgets() clears the flag.
  if (panel_widgets_created_) return;
  panel_widgets_created_ = true;
  // A weak pointer to the clip is made only while a strong reference holds it. Otherwise the
  // controls get no parent and do not report to the clip.
  const bool held = strong_count() > 0;
  const ktv_wptr<ktv_widget> me = held ? ktv_wptr<ktv_widget>(this) : ktv_wptr<ktv_widget>();
  const auto report = [&](ktv_widget& w, int32_t index) {
    if (held) w.set_parent(me, index);
  };
  // The array must be a member of the clip, not a local: the combo receives its address and is
  // used long after this call. It is filled before the address is passed on.
  const auto combo = [&](wxArrayString& names, const std::vector<std::string>& list, int64_t rows, int32_t index) {
    auto c = std::make_unique<ktv_combo>();
    names = to_array(list);
    c->set_elements(&names);
    c->set_visible_rows(rows);
    report(*c, index);
    return c;
  };
  const std::vector<std::string> none;
  live_media_combo = combo(live_media_names, g_globalmediacache ? g_globalmediacache->live_media_list() : none, 3,
                           CLIP_CHILD_LIVE_COMBO);
  text_media_combo =
      combo(text_media_names, g_globalmediacache ? g_globalmediacache->text_entries() : none, 1, CLIP_CHILD_TEXT_COMBO);
  richtext_combo = combo(richtext_names, g_globalmediacache ? g_globalmediacache->richtext_entries() : none, 1,
                         CLIP_CHILD_RICHTEXT_COMBO);
  const auto button = [&](const std::string& label, int32_t index) {
    auto b = std::make_unique<ktv_textbutton>();
    b->set_label(label);
    // KTV_MARKER_ACTIVE stands here for "no parent": Open and "Reload media" are answered where
    // they are drawn, by the result of their imgui_draw().
    if (index != KTV_MARKER_ACTIVE) report(*b, index);
    return b;
  };
  open_button = button(translated("Open ") + "...", KTV_MARKER_ACTIVE);
  reload_button = button(translated("Reload media"), KTV_MARKER_ACTIVE);
  media_button = button(translated("Media"), CLIP_CHILD_MEDIA_BUTTON);
  shaders_button = button(translated("Shaders"), CLIP_CHILD_SHADERS_BUTTON);
  const std::vector<std::string> names = effect_names();
  effect_slot_combos.clear();
  for (int i = 0; i < kEffectSlotCount; ++i) {
    // Each slot has its own name array, because the selected slot can show a filtered list while
    // the others show the full one.
    auto c = combo(effect_slot_names[static_cast<size_t>(i)], names, static_cast<int64_t>(names.size()),
                   CLIP_CHILD_EFFECT_SLOT + i);
    c->set_name("FX");
    // The plain reference is taken before the move on the next line, which leaves c empty.
    effect_slot_combos.emplace_back(c.get());
    owned_slot_combos.push_back(std::move(c));
    // The button shares the child index of its slot's combo, while its label counts from one: slot
    // 2 reads "3" and uses CLIP_CHILD_EFFECT_SLOT + 2.
    effect_slot_buttons.push_back(button(std::to_string(i + 1), CLIP_CHILD_EFFECT_SLOT + i));
  }
  index_channel = std::make_unique<ktv_intcontrol>(ktv_intcontrol::MODE_PLAIN);
  index_channel->set_caption(wxGetTranslation("Index Channel"));
  // With no outputs the upper bound is 1 rather than 0, so it never falls below the lower one.
  index_channel->set_range(1, std::max(1, static_cast<int>(audio_channels.outputs.size())), 1);
  report(*index_channel, CLIP_CHILD_INDEX_CHANNEL);
  // Both updates need the finished controls, and this one also returns early unless the created
  // flag is set, so they come last.
  update_media_combos();
  update_effect_combos();
}

void ktv_clip::destroy_panel_widgets() {
  // The references go before the combos they refer to, which owned_slot_combos destroys on the
  // next line.
  effect_slot_combos.clear();
  owned_slot_combos.clear();
  effect_slot_buttons.clear();
  live_media_combo.reset();
  text_media_combo.reset();
  richtext_combo.reset();
  open_button.reset();
  reload_button.reset();
  media_button.reset();
  shaders_button.reset();
  index_channel.reset();
  // From here the guarded functions return early instead of using the null controls, and
  // create_panel_widgets() may build again.
  panel_widgets_created_ = false;
}

void ktv_clip::refresh_live_media_list() {
  if (!panel_widgets_created_ || !g_globalmediacache) return;
  const wxArrayString now = to_array(g_globalmediacache->live_media_list());
  // The Media tab asks on every draw, so an unchanged list ends here and leaves the combo alone.
  if (now == live_media_names) return;
  // Live sources opened since: the combo lists them, still showing the clip's own.
  live_media_names = now;
  live_media_combo->set_elements(&live_media_names);
  live_media_combo->set_visible_rows(3);
  update_media_combos();
}

void ktv_clip::update_media_combos() {
  if (!media || !panel_widgets_created_) return;
  const wxString path = wxString::FromUTF8(media->get_filename());
  const t_media_type kind = media->get_type();
  // The live and text combos follow the media only when it is of their own kind; otherwise they
  // keep their last selection.
  if (kind == MEDIA_TYPE_LIVE) live_media_combo->set_selection_by_text(path);
  if (kind == MEDIA_TYPE_TEXT) text_media_combo->set_selection_by_text(path);
  richtext_combo->main_button.set_text(
      wxGetTranslation(kind == MEDIA_TYPE_RICHTEXT ? "Edit Richtext" : "New Richtext"));
}

void ktv_clip::on_media_combo_chosen(int child) {
  // Any child other than the live and text combos is taken as the rich text combo.
  ktv_combo* combo = child == CLIP_CHILD_LIVE_COMBO   ? live_media_combo.get()
                     : child == CLIP_CHILD_TEXT_COMBO ? text_media_combo.get()
                                                      : richtext_combo.get();
  if (!combo) return;
  // A clip that already shows a rich text edits that media in place, so nothing is opened from the
  // cache and the media is not replaced.
  if (child == CLIP_CHILD_RICHTEXT_COMBO && media && media->get_type() == MEDIA_TYPE_RICHTEXT) {
    if (auto* richtext = dynamic_cast<ktv_cachedrichtext*>(media)) richtext->open_editor(translated("Edit Richtext"));
    release_preview_texture();
    return;
  }
  ktv_cached_media* chosen =
      g_globalmediacache ? g_globalmediacache->open(combo->get_text().utf8_string(), false, false) : nullptr;
  // The text combo sets only a media it got; the others also empty the clip.
  if (child != CLIP_CHILD_TEXT_COMBO || chosen) set_media(chosen, true);
  if (child == CLIP_CHILD_RICHTEXT_COMBO) release_preview_texture();
}

void ktv_clip::reload_media() {
  if (!media || !g_globalmediacache) return;
  // If reopening yields nothing, the clip keeps the media it has.
  if (ktv_cached_media* again = g_globalmediacache->reopen(media->get_filename())) set_media(again, false);
}

// ---- effect slots ----

std::string ktv_clip::get_effect_slot_name(int slot) const {
  // The effect list may be shorter than the row of slots: with two effects, slots 0 and 1 give
  // their names and slot 2 gives "0-No-Effect", as does a negative slot.
  return slot >= 0 && slot < static_cast<int>(effect_list.size()) ? effect_list[static_cast<size_t>(slot)]
                                                                  : std::string(kNoEffect);
}

void ktv_clip::update_effect_combos() {
  const std::vector<std::string> names = effect_names();
  // This loop covers the slots that have an effect, the one below resets the rest. The text is set
  // even for a name that is not found, so a missing shader stays visible.
  for (size_t i = 0; i < effect_list.size() && i < effect_slot_combos.size(); ++i) {
    if (!effect_slot_combos[i]) continue;
    const auto found = std::find(names.begin(), names.end(), effect_list[i]);
    if (found != names.end()) effect_slot_combos[i]->set_selection(static_cast<int>(found - names.begin()));
    effect_slot_combos[i]->main_button.set_text(wxString::FromUTF8(effect_list[i]));
  }
  for (size_t i = effect_list.size(); i < effect_slot_combos.size(); ++i)
    if (effect_slot_combos[i]) effect_slot_combos[i]->set_selection_by_text(kNoEffect);
}

// Must run after the Shaders tab has rebuilt the filtered names and before it clears the changed
// flag, since both are read here.
void ktv_clip::imgui_draw_effect_slots(const std::string& suffix) {
  if (!panel_widgets_created_) return;
  const wxArrayString all = to_array(effect_names());
  const wxArrayString filtered = to_array(clip_filtered_shader_names());
  for (int i = 0; i < kEffectSlotCount && i < static_cast<int>(owned_slot_combos.size()); ++i) {
    ktv_combo& combo = *owned_slot_combos[static_cast<size_t>(i)];
    wxArrayString& kept = effect_slot_names[static_cast<size_t>(i)];
    const wxString name = wxString::FromUTF8(get_effect_slot_name(i));
    const bool selected = i == selected_effect_slot;
    // Unselected rows hold the full list. The selected row takes the filtered one when the filter
    // changes or its list is empty; with an unchanged, non-empty filter it is left untouched.
    if (!selected) {
      show_list(combo, kept, all, name);
    } else if (shader_filter_changed() || kept.empty()) {
      show_list(combo, kept, shader_filter_text.empty() ? all : filtered, name);
    } else if (shader_filter_text.empty()) {
      show_list(combo, kept, kept, name);
    }
    const std::string id = std::to_string(i) + suffix;
    const float grey = 0.45f;
    // The selected slot uses one red for all three states, so hovering does not alter it. The
    // three pushes must match the PopStyleColor(3) after the button.
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? ImVec4(0.6f, 0, 0, 1) : ImVec4(grey, grey, grey, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, selected ? ImVec4(0.6f, 0, 0, 1) : ImVec4(0.55f, 0.55f, 0.55f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, selected ? ImVec4(0.6f, 0, 0, 1) : ImVec4(0.55f, 0.55f, 0.55f, 1));
    effect_slot_buttons[static_cast<size_t>(i)]->imgui_draw("fx_slot_button" + id, ImVec2(ImGui::GetFrameHeight(), 0));
    ImGui::PopStyleColor(3);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // Copied before the list is drawn, so the entry marked as current stays the same through the
    // loop even when a choice changes the combo's text.
    const std::string shown = combo.get_text().utf8_string();
    if (ImGui::BeginCombo(("##fx_slot_combo" + id).c_str(), shown.c_str())) {
      for (size_t k = 0; k < kept.size(); ++k) {
        const std::string entry = kept[k].utf8_string();
        // The combo tells the clip (child 10 + slot, COMBO_SELECTED), which rebuilds the effect list.
        if (ImGui::Selectable((entry + "##" + id).c_str(), entry == shown))
          combo.set_value_from_io({0, static_cast<float>(k), 0, 0});
      }
      ImGui::EndCombo();
    }
  }
  // Only the selected slot's effect shows its parameters, below all the rows.
  const std::string effect = get_effect_slot_name(selected_effect_slot);
  // A missing shader has no parameters (and is not looked up, and logged, on every frame).
  if (!g_effectmanager || !g_effectmanager->get_effect(effect)) return;
  const int count = g_effectmanager->get_param_count(effect);
  for (int k = 0; k < count; ++k) {
    const ktv_wptr<ktv_widget> parameter = g_effectmanager->get_param_widget(effect, ktv_wptr<ktv_widget>(this), k);
    if (parameter)
      parameter->imgui_draw(parameter->get_name() + "##fx_param" + std::to_string(k) + suffix, ImVec2(0, 0));
  }
}

// ---- texts ----

void ktv_clip::get_help_text() {
  // The name is set and the old help cleared before the media check, so an empty clip has a name
  // but no leftover help. Kinds without a case also end with an empty help text.
  set_name(translated("Clip: '+' creates a Layer"));
  help_text.clear();
  if (!media) return;
  switch (media->get_type()) {
    case MEDIA_TYPE_SWF:
      help_text = translated("Flash media. Doubleclick media to open interaction window");
      break;
    case MEDIA_TYPE_LIVE:
      help_text = translated("Live capture media. Doubleclick media to open settings");
      break;
    case MEDIA_TYPE_TEXT:
      help_text = translated("Text media. Doubleclick media to change text");
      break;
    case MEDIA_TYPE_RICHTEXT:
      help_text = translated("Rich Text");
      break;
    default:
      break;
  }
}

void ktv_clip::set_title(const std::string& text) { title_button.set_text(wxString::FromUTF8(text)); }

void ktv_clip::set_position_text(float position) { set_title(wxString::Format("%.3f", position).utf8_string()); }

// Pads to four digits: frame 7 reads "0007", while 12345 is shown whole. It replaces the same
// title that set_position_text() writes.
void ktv_clip::set_frame_text(int frame) { set_title(wxString::Format("%04i", frame).utf8_string()); }

// ---- GL drawing ----

t_gl_color ktv_clip::get_outline_color() const {
  // Red for a clip shown by the active layer wins over the highlight, which wins over the light
  // grey.
  if (const ktv_layer* layer = clip_active_layer()) {
    for (const auto& [raw, shown_by] : layers_)
      if (shown_by && shown_by.raw() == layer) return {0.6f, 0, 0, 1};
  }
  if (nearly_equal_double(pivot_scale, 0.3)) return kHighlight;
  return {0.8f, 0.8f, 0.8f, 0.8f};
}

void ktv_clip::draw_outline() {
  const t_gl_color c = get_outline_color();
  gl_set_color(c.r, c.g, c.b, c.a);
  ktv_widget::draw_outline();
}

void ktv_clip::draw() {
  gl_push_matrix();
  // Points are scaled first and then moved, so the clip shrinks about its pivot: with the pivot at
  // (4, 2) and scale 0.3, the point (1, 1) lands on (4.3, 2.3).
  gl_translate(static_cast<float>(pivot_x), static_cast<float>(pivot_y), 0);
  gl_scale(static_cast<float>(pivot_scale), static_cast<float>(pivot_scale), 1);
  if (pressed) {
    gl_set_color(0.75f, 0.75f, 0.75f, 1);
    ktv_widget::draw_outline();
    // The outline above is drawn in grey, so the colour for the body has to be set after it.
    gl_set_color(kHighlight.r, kHighlight.g, kHighlight.b, kHighlight.a);
  } else {
    gl_set_color(0.25f, 0.25f, 0.25f, 1);
  }
  ktv_widget::draw();
  gl_pop_matrix();
}

void ktv_clip::draw_icon(float x, float y) {
  gl_push_matrix();
  gl_translate(static_cast<float>(pivot_x), static_cast<float>(pivot_y), 0);
  gl_scale(static_cast<float>(pivot_scale), static_cast<float>(pivot_scale), 1);
  // The strip is one unit high before scaling and ends at y: with y = 2 and an icon scale of 0.5
  // it spans 1.5 to 2.
  gl_translate(x, y - get_icon_scale(), 0);
  gl_scale(get_icon_scale(), get_icon_scale(), 1);
  // The title keeps the width of the clip less two square buttons.
  const float right = std::max(bbox.width(), 2.0f);
  // For a width of 8 the title spans 0 to 6, delete 6 to 7 and add 7 to 8. The minimum of 2 keeps
  // the title's width from going negative. The title is only placed here, not drawn.
  title_button.bbox = {0, 0, right - 2, 1};
  delete_button.bbox = {right - 2, 0, right - 1, 1};
  add_button.bbox = {right - 1, 0, right, 1};
  // Delete is enabled only while no layer shows the clip.
  delete_button.set_enabled(get_layer_count_showing() == 0);
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  delete_button.draw();
  // The GL colour is shared state that drawing the delete button may change, so it is set again
  // for the add button.
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  add_button.draw();
  gl_pop_matrix();
}
