/*
 * Draws one place of the bank as a tile or a table row and turns clicks, drags and menu choices on
 * it into changes of the canvas's selection and active place. Opening a place takes three steps in
 * order: the canvas deactivates the old one, this one activates, and the canvas is told which
 * place is active. While a place is active a listener gathers the addresses of changed settings,
 * and deactivation copies their values to the clips on the Edit Multiple list. That list and its
 * flag are globals shared by all places.
 */
#include "preload/ktv_preloadspacebase.h"

#include <GL/glew.h>
#include <imgui.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "core/ktv_conversions.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"
#include "preload/ktv_preloadfilter.h"
#include "media/ktv_cached_media.h"
#include "preload/ktv_preloadscanvas.h"
#include "widgets/ktv_widgetresolver.h"

// The clips that take over the active place's changes. The begin and end functions below change
// this list and the flag together; readers test each pointer, since an entry can be empty.
std::vector<ktv_wptr<ktv_preloadclip>> g_edit_multiple_preloads;
bool g_edit_multiple_active = false;

namespace {

// ImGui takes UTF-8, so the wx translation is converted here.
std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The corners may come in either order, so a band dragged up or to the left works too: x1 = 80, x2
// = 20 is the range 20 to 80. Rectangles that only share an edge count as overlapping.
bool overlaps(const t_bbox& a, const t_bbox& b) {
  return std::min(a.x1, a.x2) <= std::max(b.x1, b.x2) && std::max(a.x1, a.x2) >= std::min(b.x1, b.x2) &&
         std::min(a.y1, a.y2) <= std::max(b.y1, b.y2) && std::max(a.y1, a.y2) >= std::min(b.y1, b.y2);
}

}  // namespace

// The place keeps a reference to the canvas, which therefore has to outlive it.
ktv_preloadspacebase::ktv_preloadspacebase(ktv_preloadscanvas& canvas, unsigned index)
    : preloadclip(index), canvas_(canvas) {
  const ktv_wptr<ktv_widget> me(this);
  // The child numbers 0 (button), 1 (clip) and 2 (close button) are what on_child_event() tells
  // the children apart by; change them in both places.
  button.set_parent(me, 0);
  preloadclip.set_parent(me, 1);
  // The clip is the drop delegate of the button and, at the end of this constructor, of the place
  // itself, so both name the same receiver.
  button.set_drop_delegate(ktv_wptr<ktv_widget>(&preloadclip));
  button.set_owner(ktv_wptr<ktv_widget>(&preloadclip));
  button.set_name(tr("Preload place - drop file here"));
  ktv_textbutton& close = preloadclip.get_text_button();
  close.bbox = {0, 0, 2.0f, 0.25f};
  close.set_parent(me, 2);
  close.set_text(wxGetTranslation("Close Preview"));
  set_drop_delegate(ktv_wptr<ktv_widget>(&preloadclip));
}

// Drops the listener before the members are destroyed, not at its turn among them.
ktv_preloadspacebase::~ktv_preloadspacebase() { change_listener_.reset(); }

// A single blank stands for a clip without a name.
std::string ktv_preloadspacebase::get_name_text() {
  wxString name;
  return preloadclip.get_name(name) ? name.utf8_string() : std::string(" ");
}

// With 40 ms frames a length of 999.9999 ms is 24.9999975 frames; the added 0.001 makes it 25
// where plain truncation would give 24. The cap of 2.0e9 keeps the cast within int32_t, and a zero
// frame time or a non-finite length counts as 0 frames.
std::string ktv_preloadspacebase::get_length_text() const {
  const ktv_cached_media* m = preloadclip.get_media();
  if (!m) return " ";
  const float frame = m->frame_ms();
  const float length = get_length_ms();
  // Whole frames; a length a rounding step short of a frame boundary counts as that boundary.
  const int32_t frames =
      frame > 0 && std::isfinite(length) ? static_cast<int32_t>(std::min(length / frame + 1e-3f, 2.0e9f)) : 0;
  return format_frame_timecode(frames, frame);
}

// Without media both sides are 0, which the list row shows as a blank cell.
std::pair<float, float> ktv_preloadspacebase::get_media_size() const {
  const ktv_cached_media* m = preloadclip.get_media();
  if (!m) return {0.0f, 0.0f};
  return {static_cast<float>(m->width()), static_cast<float>(m->height())};
}

t_media_type ktv_preloadspacebase::get_media_type() const {
  const ktv_cached_media* m = preloadclip.get_media();
  return m ? m->get_type() : MEDIA_TYPE_UNKNOWN;
}

// ---- activation ----

void ktv_preloadspacebase::activate() {
  // Does not touch the place that was active before: callers first have the canvas deactivate it
  // and afterwards register this one with set_active_place(). Each activation starts with a fresh
  // listener, so changes of an earlier session are not applied again.
  active_ = true;
  preloadclip.activate();
  change_listener_ = std::make_shared<ktv_eventlistener_preload>();
}

void ktv_preloadspacebase::deactivate() {
  // The order matters: the gathered addresses are applied while the listener and the Edit Multiple
  // list still exist, and only then are both dropped. Without a resolver the lambda returns an
  // empty pointer, which the apply function skips.
  if (change_listener_) {
    ktv_widgetresolver* resolver = widget_resolver_acquire();
    preloads_edit_multiple_apply(change_listener_->get_changed_preload_addresses(), [resolver](const std::string& a) {
      return resolver ? resolver->resolve(a) : ktv_wptr<ktv_widget>();
    });
    widget_resolver_release();
  }
  preloads_edit_multiple_end();
  // The red marks sit on other places, so the whole bank is swept, but only when this place really
  // was active.
  if (active_)
    for (size_t i = 0; i < canvas_.place_count(); ++i) canvas_.place(i)->set_marked(false);
  active_ = false;
  preloadclip.deactivate();
  change_listener_.reset();
}

void ktv_preloadspacebase::on_child_event(const t_widget_event& event) {
  // The preload passes its pointer codes on; the buttons report their clicks.
  const int child = event.child();
  // Only clicks count here, and an event without a child number is ignored.
  if (!button_event_is_click(event.kind) || child < 0) return;
  if (child == 0 || child == 1) {
    // Deactivating first also covers a click on the place that is already active: its gathered
    // changes are applied before activate() replaces the listener. The other way round they would
    // be lost and the place would end up inactive.
    canvas_.deactivate_active();
    activate();
    canvas_.set_active_place(self());
  } else if (child == 2) {
    canvas_.deactivate_active();
  }
}

bool ktv_preloadspacebase::draw_active_panel() {
  // Returns whether the place is still active afterwards, which is false once the user has closed
  // the window during this call.
  if (!active_) return false;
  bool open = true;
  // Zero-based indices of the other places being edited. The list is built before the window is
  // drawn, so an Edit Multiple started by the callback shows up in it at the next drawing. A null
  // pointer tells the window that no multiple editing is going on.
  std::vector<unsigned> others;
  if (g_edit_multiple_active)
    for (const ktv_wptr<ktv_preloadclip>& p : g_edit_multiple_preloads)
      if (p) others.push_back(p->get_index());
  preloadclip.draw_settings_window(&open, g_edit_multiple_active ? &others : nullptr,
                                   [this] { preloads_edit_multiple_begin(canvas_); });
  if (!open) canvas_.deactivate_active();
  return active_;
}

// ---- selection ----

void ktv_preloadspacebase::select_on_click() {
  // A press on a selected place changes nothing, so a selection of several places survives it and
  // can be dragged or opened in the menu as a whole. Moving the pointer with the button down does
  // not select either.
  if (canvas_.is_selected(this) || ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f)) return;
  canvas_.clear_selection();
  canvas_.toggle_selected(self());
}

// Tests the rectangle of the last drawing and only previews the result: a covered place shows the
// opposite of its selection, while the selection itself stays as it is. A place the band has left
// again loses its pending toggle.
void ktv_preloadspacebase::band_select_test(const t_bbox& band) {
  shown_selected_ = canvas_.is_selected(this);
  band_preview_ = overlaps(band, screen_rect);
  if (band_preview_) shown_selected_ = !shown_selected_;
  toggle_pending_ = band_preview_;
}

// Consumes the flags of band_select_test(), so call it once per drawing. While the band covers an
// unselected place, each test and drawing pair returns true without selecting it. The first
// drawing with no test before it finds the preview flag cleared and the toggle still pending, and
// only then is the place really selected.
bool ktv_preloadspacebase::is_highlighted() {
  if (band_preview_) {
    band_preview_ = false;
    return shown_selected_;
  }
  if (toggle_pending_) {
    toggle_pending_ = false;
    canvas_.toggle_selected(self());
  }
  return canvas_.is_selected(this);
}

// ---- tiles ----

void ktv_preloadspacebase::push_highlight_colours(int& colours, int& vars) {
  // The caller pops exactly the counts returned here, plus whatever it pushed itself. They are 0
  // to 5 colours and 0 or 1 variable.
  colours = vars = 0;
  if (is_highlighted()) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.55f, 0.55f, 0.55f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.5f, 0.5f, 0.5f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.75f, 0.75f, 0.75f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.75f, 0.75f, 0.75f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 2.0f);
    colours += 4;
    vars += 1;
  }
  // Pushed after the selection colours, so the red border wins on a place that is both selected
  // and marked.
  if (marked_) {
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.6f, 0, 0, 1));
    ++colours;
  }
}

bool ktv_preloadspacebase::draw_tile(float edge) {
  bool item_active = false, clicked = false;
  // The active tile leaves item_active false, so pressing or double-clicking it neither selects
  // nor reopens it here.
  if (active_) {
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.6f, 0, 0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 5.0f);
    clicked = preloadclip.draw_preview_button("##preloadclip_acivated", ImVec2(edge, edge), true);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  } else if (has_media()) {
    clicked = draw_media_tile(edge, item_active);
  } else {
    clicked = draw_empty_tile(edge, item_active);
  }
  if (item_active) {
    // Ctrl and Shift clicks belong to the view, which applies them when the tile reports the click.
    if (!ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeyShift) select_on_click();
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      canvas_.deactivate_active();
      activate();
      canvas_.set_active_place(self());
    }
  }
  // The last item is now the whole tile, child window included. Its rectangle is what the next
  // band test uses.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  screen_rect = {a.x, a.y, b.x, b.y};
  const ImGuiStyle& style = ImGui::GetStyle();
  // The next tile stays on this line only if it fits: with a right edge at 200, a spacing of 8 and
  // an edge of 100 it would end at 308, so a content border at 300 starts a new row.
  if (b.x + style.ItemSpacing.x + edge < ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x)
    ImGui::SameLine();
  return clicked;
}

bool ktv_preloadspacebase::draw_empty_tile(float edge, bool& item_active) {
  int colours = 0, vars = 0;
  push_highlight_colours(colours, vars);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const std::string id = std::to_string(get_index() + 1) + "##" + button.get_id_string();
  bool clicked = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
  // EndChild() and the style pops below run even when BeginChild() returns false, as ImGui
  // requires for child windows.
  if (ImGui::BeginChild(id.c_str(), ImVec2(edge, edge), true, flags)) {
    canvas_.register_drop_window();
    // The number grows with the tile: an edge of 132 at a font size of 13 gives 264 / 66 = 4.
    ImGui::SetWindowFontScale(2.0f * edge / (5.0f * ImGui::GetFontSize() + 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.15f, 0.15f, 0.15f, 1));
    clicked =
        ImGui::Button((std::to_string(get_index() + 1) + "##empty_place").c_str(), ImGui::GetContentRegionAvail());
    ImGui::PopStyleColor();
    // Read directly after the button, because ImGui answers for the last item submitted. It is
    // true while the mouse button is held on the tile, so selection happens on the press and not
    // on the release.
    item_active = ImGui::IsItemActive();
    drag_and_drop(std::to_string(get_index() + 1), false);
    // A drop waiting for a decision opens the same popup as a right click; draw_context_menu()
    // then fills it with the drop dialog.
    if ((ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) || preloadclip.get_drop_source())
      ImGui::OpenPopup("place_menu");
    // The menu is a window of the tile: at the tile's font scale its entries would change size with
    // the tile's (and move under the pointer while it opens).
    ImGui::SetWindowFontScale(1.0f);
    if (ImGui::BeginPopup("place_menu")) {
      draw_context_menu();
      ImGui::EndPopup();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(1 + vars);
  ImGui::PopStyleColor(colours);
  return clicked;
}

bool ktv_preloadspacebase::draw_media_tile(float edge, bool& item_active) {
  int colours = 0, vars = 0;
  push_highlight_colours(colours, vars);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const std::string id = "preload_clip_with_media##" + preloadclip.get_id_string() + "##";
  bool clicked = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
  if (ImGui::BeginChild(id.c_str(), ImVec2(edge, edge), true, flags)) {
    canvas_.register_drop_window();
    // Kept between 0.6 and 1.2: at a font size of 13 an edge of 132 would give 1.32 and is cut to
    // 1.2, an edge of 50 would give 0.5 and is raised to 0.6.
    ImGui::SetWindowFontScale(std::clamp(0.66f * edge / (5.0f * ImGui::GetFontSize() + 1.0f), 0.6f, 1.2f));
    clicked = preloadclip.draw_place_cell(&item_active);
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    if ((hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) || preloadclip.get_drop_source())
      ImGui::OpenPopup("place_menu");
    ImGui::SetWindowFontScale(1.0f);  // the menu at the GUI's own size, as above
    if (ImGui::BeginPopup("place_menu")) {
      draw_context_menu();
      ImGui::EndPopup();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(1 + vars);
  ImGui::PopStyleColor(colours);
  return clicked;
}

bool ktv_preloadspacebase::draw_list_row(bool& context_changed) {
  // Makes the ids inside the row unique, since the trigger buttons use the same id text in every
  // row.
  ImGui::PushID(get_index());
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  const std::string label = std::to_string(get_index() + 1);
  // The selectable spans the whole row; the overlap flag lets the trigger buttons drawn later in
  // column 2 still take their own clicks.
  const bool clicked = ImGui::Selectable(label.c_str(), canvas_.is_selected(this),
                                         ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
  // Ctrl and Shift clicks belong to the view, which applies them when the row reports the click.
  const bool plain = !ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeyShift;
  if (clicked && plain) select_on_click();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  screen_rect = {a.x, a.y, b.x, b.y};
  // Must use the same label as BeginPopupContextItem() below, or the popup opened for a waiting
  // drop would never be drawn.
  if (preloadclip.get_drop_source()) ImGui::OpenPopup(label.c_str());
  if (ImGui::BeginPopupContextItem(label.c_str())) {
    // Only the drop dialog can report a change; the ordinary menu entries return false.
    if (draw_context_menu()) context_changed = true;
    ImGui::EndPopup();
  }
  if (ImGui::IsItemActive()) {
    // Selects on the press already; the call after the Selectable acts on the release and does
    // nothing if the place is selected by then.
    if (plain) select_on_click();
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      canvas_.deactivate_active();
      activate();
      canvas_.set_active_place(self());
    }
  }
  drag_and_drop(label, true);
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(get_name_text().c_str());
  ImGui::TableSetColumnIndex(2);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
  const float scale = main_window_scale_factor();
  preloadclip.draw_trigger_buttons("preloadclip_buttons", ImVec2(72 * scale, 18 * scale));
  ImGui::PopStyleVar();
  ImGui::TableSetColumnIndex(3);
  ImGui::TextUnformatted(get_length_text().c_str());
  ImGui::TableSetColumnIndex(4);
  const auto [w, h] = get_media_size();
  const std::string size = w > 0 && h > 0
                               ? std::to_string(static_cast<int64_t>(w)) + "x" + std::to_string(static_cast<int64_t>(h))
                               : std::string(" ");
  ImGui::TextUnformatted(size.c_str());
  ImGui::TableSetColumnIndex(5);
  const t_media_type type = get_media_type();
  // The range check guards the array access and leaves the cell empty for a place without media,
  // whose type is MEDIA_TYPE_UNKNOWN.
  if (type >= 0 && type < MEDIA_TYPE_UNKNOWN) ImGui::TextUnformatted(preload_media_type_names()[type].c_str());
  ImGui::PopID();
  return clicked;
}

void ktv_preloadspacebase::drag_and_drop(const std::string& label, bool list_row) {
  // The clip takes part in dragging when there is media or the place is active; otherwise the
  // button stands in for it.
  if (has_media() || active_) {
    preloadclip.imgui_drag_drop([&] { ImGui::TextUnformatted(label.c_str()); }, 0, list_row);
  } else {
    button.imgui_drag_drop([&] { ImGui::TextUnformatted(label.c_str()); }, 0, list_row);
  }
}

// ---- context menu ----

bool ktv_preloadspacebase::draw_context_menu() {
  // As long as a drop waits, its dialog replaces the menu and its result is passed on to the
  // caller.
  if (preloadclip.get_drop_source()) return preloadclip.draw_drop_dialog();
  // Runs once per opening. A right click outside the selection makes this place the only selected
  // one, while one inside it keeps all, so the entries below act on the whole selection.
  if (ImGui::IsWindowAppearing()) {
    if (!canvas_.is_selected(this)) {
      canvas_.clear_selection();
      canvas_.toggle_selected(self());
    }
    if (canvas_.copy_paste.groups.empty()) preloadclip.list_property_groups(canvas_.copy_paste.groups);
  }
  t_preload_copy_paste& cp = canvas_.copy_paste;
  const bool user_tab = canvas_.get_current_view().is_user_tab;
  // Taken once, so every clip of one paste gets the same tag.
  const uint32_t tag = static_cast<uint32_t>(frame_clock_millis32());
  const auto paste_into_selection = [&] {
    for (const ktv_wptr<ktv_preloadspacebase>& p : canvas_.selected_places())
      if (p) p->preloadclip.load_properties(cp.element, tag);
  };
  const auto copy_chosen = [&] {
    cp.update_chosen_summary();
    // Emptied first, so that nothing of an earlier copy is left in the clipboard and pasted along.
    cp.element.Clear();
    preloadclip.save_properties(cp.element, cp.groups);
  };
  // Only the label depends on the selection; the click activates this place either way. The other
  // selected places join through the callback in draw_active_panel().
  if (ImGui::Selectable(tr(canvas_.selection_size() < 2 ? "Edit" : "Edit Multiple").c_str())) {
    canvas_.deactivate_active();
    activate();
    canvas_.set_active_place(self());
  }
  ImGui::Separator();
  if (ImGui::Selectable(tr("Copy").c_str())) {
    cp.choose_all(true);
    copy_chosen();
  }
  if (ImGui::BeginMenu(tr("Copy Partial").c_str())) {
    bool chosen = cp.imgui_copy_partial_menu();
    ImGui::Separator();
    // The item stands on the left of the || so that it is drawn even when chosen is already true.
    chosen = ImGui::MenuItem(tr("Copy Partial").c_str()) || chosen;
    if (chosen) {
      copy_chosen();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
  }
  ImGui::Separator();
  // At most one of the two paste entries is enabled: this one when all groups are chosen, the
  // partial one when some but not all are. With the initial flags, before anything is copied, both
  // are disabled.
  if (ImGui::Selectable(tr("Paste").c_str(), false, cp.all_chosen ? 0 : ImGuiSelectableFlags_Disabled))
    paste_into_selection();
  if (ImGui::Selectable(tr("Paste Partial").c_str(), false,
                        cp.all_chosen || cp.none_chosen ? ImGuiSelectableFlags_Disabled : 0))
    paste_into_selection();
  ImGui::Separator();
  // Both act at the view's next drawing, after the places of this frame were drawn.
  if (ImGui::Selectable(tr("Clear Preload").c_str(), false, user_tab ? ImGuiSelectableFlags_Disabled : 0))
    canvas_.get_current_view().take_selection_for_removal();
  if (ImGui::Selectable(tr("Remove Preload from Selection").c_str(), false,
                        user_tab ? 0 : ImGuiSelectableFlags_Disabled))
    canvas_.get_current_view().take_selection_for_removal();
  ImGui::Separator();
  if (ImGui::Selectable(tr("Remove Gaps from Preload").c_str(), false, user_tab ? ImGuiSelectableFlags_Disabled : 0)) {
    canvas_.compact_places();
    canvas_.tabs.refresh();
  }
  return false;
}

// ---- Edit Multiple ----

void preloads_edit_multiple_begin(ktv_preloadscanvas& canvas) {
  // Starts over on each call, so beginning again after the selection changed leaves no earlier
  // clips on the list.
  g_edit_multiple_preloads.clear();
  g_edit_multiple_active = false;
  const ktv_wptr<ktv_preloadspacebase> active = canvas.get_active_place();
  for (const ktv_wptr<ktv_preloadspacebase>& p : canvas.selected_places()) {
    // The active place is the source of the values and must not be its own target. If nothing else
    // is selected, the flag stays false.
    if (!p || p.raw() == active.raw()) continue;
    p->set_marked(true);
    g_edit_multiple_preloads.push_back(p->clip());
    g_edit_multiple_active = true;
  }
}

// Leaves the red marks alone; deactivate() removes them.
void preloads_edit_multiple_end() {
  g_edit_multiple_preloads.clear();
  g_edit_multiple_active = false;
}

// Swaps the place number in an address and keeps the rest: with index 4, "/ktv/preload/2/x"
// becomes "/ktv/preload/5/x", as addresses count from 1. The whole address has to match, with one
// to five digits and something after them; otherwise the result is empty.
std::string preload_address_for_index(const std::string& address, unsigned index) {
  static const std::regex pattern(R"((\/ktv\/preload\/)(\d{1,5})(\/.+))");
  std::smatch m;
  if (!std::regex_match(address, m, pattern)) return {};
  return m[1].str() + std::to_string(index + 1) + m[3].str();
}

// Copies the value each source has now, not the single steps that led to it. Addresses that do not
// resolve, are not preload addresses or have no counterpart in the other place are skipped one by
// one, so the remaining ones still get through.
void preloads_edit_multiple_apply(const std::vector<std::string>& addresses,
                                  const std::function<ktv_wptr<ktv_widget>(const std::string&)>& resolve) {
  if (g_edit_multiple_preloads.empty()) return;
  for (const std::string& address : addresses) {
    const ktv_wptr<ktv_widget> source = resolve(address);
    if (!source) continue;
    for (const ktv_wptr<ktv_preloadclip>& preload : g_edit_multiple_preloads) {
      if (!preload) continue;
      const std::string other = preload_address_for_index(address, preload->get_index());
      if (other.empty()) continue;
      if (const ktv_wptr<ktv_widget> target = resolve(other)) target->setValue(source->getValue());
    }
  }
}
