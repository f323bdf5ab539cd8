/*
 * Shows a set of preload places as icon tiles or as a sortable table and turns clicks and
 * rubber-band drags into the selection kept by the canvas. A frame first drops deleted places and
 * carries out a removal asked for earlier, then draws the toolbar, the filters and one of the two
 * modes. Both modes loop over a copy of the place list and skip what the filters reject, so a row
 * or tile may change the list while it is drawn. The table reorders the view's own list through
 * sort keys taken once per place; the icons sort only their copy, by index.
 */
#include "preload/ktv_preloadlistview.h"

#include <imgui.h>
#include <wx/translation.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "core/ktv_configuration.h"
#include "core/ktv_undoable.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_helpers.h"
#include "preload/ktv_preloadscanvas.h"

namespace {

constexpr const char* kPreviewSection = "/windows/misc/preload";
constexpr const char* kPreviewKey = "have_preview_layer_during_edit";

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

const std::vector<std::string>& mode_items() {
  static const std::vector<std::string> items = {tr("Icons"), tr("List")};
  return items;
}

// Measured in the previous frame, shared by every view.
struct t_toolbar_widths {
  float filter = -1;  // -1: not measured yet
  float zoom = 0;
};
t_toolbar_widths& toolbar_widths() {
  static t_toolbar_widths w;
  return w;
}

struct t_rubber_band {
  bool dragging = false;
  ImVec2 press;  // content coordinates: y includes the scroll of the frame it was pressed in
  t_bbox rect{0, 0, 0, 0};
};
t_rubber_band& rubber_band() {
  static t_rubber_band band;
  return band;
}

// 64-bit whole part of a key; what is not a number counts as 0.
int64_t whole(double v) {
  if (!std::isfinite(v)) return 0;
  // Casting a double outside the int64_t range is undefined; 9.0e18 lies just inside the limit of
  // about 9.22e18.
  return static_cast<int64_t>(std::clamp(std::trunc(v), -9.0e18, 9.0e18));
}

int compare_keys(const t_preload_sort_key& a, const t_preload_sort_key& b, int32_t column) {
  const auto three_way = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (column) {
    case PRELOAD_COLUMN_INDEX:
      return three_way(a.index, b.index);
    case PRELOAD_COLUMN_NAME:
      // Compares code units, not words of a language: capitals come before small letters, so
      // "Zebra" sorts before "apple".
      return a.name.compare(b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1);
    case PRELOAD_COLUMN_LENGTH:
      return three_way(a.length_ms, b.length_ms);
    case PRELOAD_COLUMN_SIZE:
      return three_way(a.area, b.area);
    case PRELOAD_COLUMN_TYPE:
      return three_way(a.type, b.type);
    default:
      return 0;  // "Action" is not sortable
  }
}

std::vector<t_preload_sort_column> columns_of(const ImGuiTableSortSpecs& specs) {
  std::vector<t_preload_sort_column> out;
  for (int i = 0; i < specs.SpecsCount; ++i) {
    const ImGuiTableColumnSortSpecs& s = specs.Specs[i];
    // The user id is the PRELOAD_COLUMN_ value given when the table is set up, so it stays right
    // when the operator moves columns. A direction other than descending counts as ascending.
    out.push_back({static_cast<int32_t>(s.ColumnUserID), s.SortDirection != ImGuiSortDirection_Descending});
  }
  return out;
}

}  // namespace

// ---- sorting ----

t_preload_sort_key preload_place_sort_key(ktv_preloadspacebase& place, bool with_name) {
  t_preload_sort_key key;
  key.index = place.get_index();
  // The name is fetched and converted only when it takes part in the sort; otherwise the key's
  // name stays empty.
  const wxString name = with_name ? wxString::FromUTF8(place.get_name_text()) : wxString();
  for (wxUniChar c : name) {
    const uint32_t cp = c.GetValue();
    // Characters above U+FFFF are split into a UTF-16 surrogate pair: U+1F600 leaves 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      key.name.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      key.name.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      key.name.push_back(static_cast<char16_t>(cp));
    }
  }
  key.length_ms = whole(place.get_length_ms());
  const auto [w, h] = place.get_media_size();
  // Multiplied as doubles, so a large picture cannot overflow; 1920 x 1080 gives the key 2073600.
  key.area = whole(static_cast<double>(w) * static_cast<double>(h));
  key.type = static_cast<int32_t>(place.get_media_type());
  key.has_media = place.has_media();
  return key;
}

bool preload_place_sort_compare(const t_preload_sort_key& a, const t_preload_sort_key& b,
                                const std::vector<t_preload_sort_column>& columns) {
  const bool by_index = std::any_of(columns.begin(), columns.end(),
                                    [](const t_preload_sort_column& c) { return c.column == PRELOAD_COLUMN_INDEX; });
  // Decided before any column and regardless of direction: sorted by length, up or down, empty
  // places stay at the end. With "Index" among the columns the rule is off, so the places keep
  // their numeric sequence.
  if (!by_index && a.has_media != b.has_media) return a.has_media;
  for (const t_preload_sort_column& c : columns) {
    const int d = compare_keys(a, b, c.column);
    if (d != 0) return c.ascending ? d < 0 : d > 0;
  }
  // Equal keys must answer false in both directions, because std::sort requires a strict ordering.
  return false;
}

std::vector<uint32_t> preload_sort_order(const std::vector<t_preload_sort_key>& keys,
                                         const std::vector<t_preload_sort_column>& columns) {
  std::vector<uint32_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::vector<t_preload_sort_column> sortable;
  for (const t_preload_sort_column& c : columns)
    if (c.column != PRELOAD_COLUMN_ACTION) sortable.push_back(c);
  if (sortable.size() == 1 && sortable[0].column != PRELOAD_COLUMN_NAME) {
    // One number column, the usual case: each key becomes one number that orders as the comparison
    // does (places without media after the others unless it is "Index", the direction applied),
    // and the numbers are sorted as they are.
    const t_preload_sort_column c = sortable[0];
    const bool media_rule = c.column != PRELOAD_COLUMN_INDEX;
    // Values are held within 2^60 either way, and places without media are raised by 2^62. Their
    // smallest number is then 3 x 2^60, above the largest of the others, and the greatest sum, 5 x
    // 2^60, still fits an int64_t.
    constexpr int64_t kLimit = int64_t(1) << 60;
    std::vector<std::pair<int64_t, uint32_t>> ranked(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      const t_preload_sort_key& k = keys[i];
      int64_t v = 0;
      switch (c.column) {
        case PRELOAD_COLUMN_INDEX:
          v = k.index;
          break;
        case PRELOAD_COLUMN_LENGTH:
          v = k.length_ms;
          break;
        case PRELOAD_COLUMN_SIZE:
          v = k.area;
          break;
        case PRELOAD_COLUMN_TYPE:
          v = k.type;
          break;
        default:
          break;
      }
      v = std::clamp(v, -kLimit, kLimit);
      const int64_t rank = media_rule && !k.has_media ? 1 : 0;
      // Length, descending: clips of 3000 and 5000 ms become -3000 and -5000 and an empty place of
      // length 0 becomes 2^62, so ascending order gives 5000, 3000, empty.
      ranked[i] = {rank * (kLimit << 2) + (c.ascending ? v : -v), static_cast<uint32_t>(i)};
    }
    // Pairs with equal numbers are ordered by their second member, the old position, so ties keep
    // their present order.
    std::sort(ranked.begin(), ranked.end());
    for (size_t i = 0; i < ranked.size(); ++i) order[i] = ranked[i].second;
    return order;
  }
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return preload_place_sort_compare(keys[a], keys[b], columns); });
  return order;
}

void preload_sort_places(std::vector<ktv_wptr<ktv_preloadspacebase>>& places,
                         const std::vector<t_preload_sort_column>& columns) {
  const bool with_name = std::any_of(columns.begin(), columns.end(),
                                     [](const t_preload_sort_column& c) { return c.column == PRELOAD_COLUMN_NAME; });
  std::vector<t_preload_sort_key> keys;
  keys.reserve(places.size());
  for (const ktv_wptr<ktv_preloadspacebase>& p : places) {
    // Raised while the keys are gathered, before the list is touched. The view drops empty
    // pointers at the start of its drawing, ahead of any sort.
    if (!p) throw std::runtime_error("Null pointer");
    keys.push_back(preload_place_sort_key(*p.raw(), with_name));
  }
  // The positions are sorted, not the places: each copy of a place pointer registers itself.
  const std::vector<uint32_t> order = preload_sort_order(keys, columns);
  std::vector<ktv_wptr<ktv_preloadspacebase>> sorted;
  sorted.reserve(places.size());
  for (uint32_t i : order) sorted.push_back(places[i]);
  places.swap(sorted);
}

bool preload_place_index_less(const ktv_wptr<ktv_preloadspacebase>& a, const ktv_wptr<ktv_preloadspacebase>& b) {
  if (!a || !b) throw std::runtime_error("Null pointer");
  return a->get_index() < b->get_index();
}

// ---- the view ----

ktv_preloadlistview::ktv_preloadlistview(ktv_preloadscanvas& canvas, const wxString& t, bool user_tab)
    : title(t), is_user_tab(user_tab), canvas_(&canvas) {
  mode_items();
  ktv_singleton_ref<ktv_configuration> config;
  have_preview_layer = config->get_bool(kPreviewSection, kPreviewKey, true);
}

ktv_preloadlistview::~ktv_preloadlistview() {
  // At the end of the program the store may be gone already; it is not made again for this.
  ktv_singleton_ref<ktv_configuration> config(ktv_if_exists);
  // Each view holds its own copy of the setting and writes it here, so the view destroyed last
  // decides what is stored.
  if (config) config->set_bool(kPreviewSection, kPreviewKey, have_preview_layer);
}

// Answers -33 for a place that is not listed; callers test for a position of 0 or more.
int ktv_preloadlistview::position_of(const ktv_preloadspacebase* place) const {
  for (size_t i = 0; i < places.size(); ++i)
    if (places[i].raw() == place) return static_cast<int>(i);
  return -33;
}

bool ktv_preloadlistview::add_place(const ktv_wptr<ktv_preloadspacebase>& place) {
  // A place already listed is refused, so this never lists one twice.
  if (!place || contains(place.raw())) return false;
  places.push_back(place);
  return true;
}

void ktv_preloadlistview::forget_deleted_places() {
  // Must run before filtering and sorting, since both raise an error on an empty pointer.
  std::erase_if(places, [](const ktv_wptr<ktv_preloadspacebase>& p) { return p.empty(); });
}

void ktv_preloadlistview::save_xml(TiXmlElement& parent) const {
  TiXmlElement tab("tab");
  tab.SetAttribute("title", title.utf8_string());
  std::string indexes;
  // Written in list order with a comma after each index, for example "0,3,7,"; load_xml passes
  // over the empty piece at the end.
  for (const ktv_wptr<ktv_preloadspacebase>& p : places)
    if (p) indexes += std::to_string(p->get_index()) + ",";
  if (!indexes.empty()) tab.SetAttribute("indexes", indexes);
  filters.save_xml(tab);
  parent.InsertEndChild(tab);
}

void ktv_preloadlistview::load_xml(const TiXmlElement& element) {
  if (const char* text = element.Attribute("indexes")) {
    const std::string_view all(text);
    size_t start = 0;
    // The "<=" lets a final empty piece through: for "2,5," the third pass starts at 4, the length
    // of the text, reads nothing, and moves start to 5, which ends the loop.
    while (start <= all.size()) {
      size_t end = all.find(',', start);
      if (end == std::string_view::npos) end = all.size();
      const std::string_view piece = all.substr(start, end - start);
      int n = -1;
      const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
      // Only a piece that is a number from end to end and names an existing place counts; "12x", "
      // 3" and "-1" are passed over and the rest is still read. The bank must therefore have its
      // places before its tabs are loaded.
      if (!piece.empty() && error == std::errc() && stop == piece.data() + piece.size() && n >= 0 &&
          static_cast<size_t>(n) < canvas_->place_count())
        canvas_->add_place_to_view(*this, canvas_->place(static_cast<size_t>(n))->self());
      start = end + 1;
    }
  }
  filters.load_xml(element);
  canvas_->clear_selection();
}

// Only remembers the selection; apply_pending_removal acts on it at the start of the next drawing,
// outside the loops over the places.
void ktv_preloadlistview::take_selection_for_removal() { places_to_remove = canvas_->selected_places(); }

void ktv_preloadlistview::apply_pending_removal() {
  if (places_to_remove.empty()) return;
  std::set<const ktv_preloadspacebase*> chosen;
  // Places deleted since the request are left out here.
  for (const ktv_wptr<ktv_preloadspacebase>& p : places_to_remove)
    if (p) chosen.insert(p.raw());
  // Emptied before the work starts, so one request is carried out once.
  places_to_remove.clear();
  // Removal means two things: a user tab merely stops listing the places and their preloads stay
  // in the bank, while any other view clears the preloads and keeps the places.
  if (is_user_tab) {
    std::erase_if(places, [&](const ktv_wptr<ktv_preloadspacebase>& p) { return chosen.count(p.raw()) > 0; });
    // Places no longer listed here stay out of the selection the tab acts on.
    canvas_->clear_selection();
    // The tab's list is the container's state: its undo brings the places back.
    canvas_->tabs.store_undo_step(UNDO_MODE_NORMAL);
    return;
  }
  for (size_t i = 0; i < canvas_->place_count(); ++i) {
    ktv_preloadspacebase* p = canvas_->place(i);
    if (p && chosen.count(p)) p->preloadclip.clear();
  }
  canvas_->invalidate_bank_names();
  // Here the contents of the preloads changed, not a tab's list, so the step goes to the canvas
  // and not to the tabs.
  canvas_->store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_preloadlistview::on_place_clicked(const ktv_wptr<ktv_preloadspacebase>& place) {
  if (!place) return;
  const ImGuiIO& io = ImGui::GetIO();
  // Tested before Shift, so Ctrl+Shift acts like Ctrl. Deselecting a place this way also drops the
  // anchor, and a later Shift click then acts as a plain one.
  if (io.KeyCtrl) {
    canvas_->toggle_selected(place);
    canvas_->selection_anchor = canvas_->is_selected(place.raw()) ? place : ktv_wptr<ktv_preloadspacebase>();
    return;
  }
  // An anchor set in another view and not listed here gives -33, which turns a Shift click into a
  // plain click.
  const int from = canvas_->selection_anchor ? position_of(canvas_->selection_anchor.raw()) : -33;
  const int to = position_of(place.raw());
  // The anchor stays where it is, so ranges can be redrawn from it: with the anchor at position 2,
  // Shift on 5 selects 2 to 5, and Shift on 0 then selects 0 to 2.
  if (io.KeyShift && from >= 0 && to >= 0) {
    canvas_->clear_selection();
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
      const ktv_wptr<ktv_preloadspacebase>& p = places[static_cast<size_t>(i)];
      // Places hidden by the filters are left out of the range, so nothing the operator cannot see
      // gets selected.
      if (p && filters.passes(p)) canvas_->toggle_selected(p);
    }
    return;
  }
  canvas_->clear_selection();
  canvas_->toggle_selected(place);
  canvas_->selection_anchor = place;
}

void ktv_preloadlistview::imgui_draw() {
  forget_deleted_places();
  apply_pending_removal();
  imgui_draw_toolbar();
  if (filters.imgui_draw()) {
    if (!ImGui::IsAnyItemFocused()) canvas_->tabs.store_undo_step(UNDO_MODE_NORMAL);
    // A changed filter may hide selected places, so the selection is dropped.
    canvas_->clear_selection();
  }
  ImGui::BeginChild("child_preloads_container", ImVec2(0, 0), false, 0);
  if (view_mode == PRELOAD_VIEW_LIST)
    imgui_draw_list();
  else
    imgui_draw_icons();
  ImGui::EndChild();
}

void ktv_preloadlistview::imgui_draw_toolbar() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float s40 = 40 * main_window_scale_factor();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::PushItemWidth((avail - s40) / 4);
  const std::vector<std::string>& items = mode_items();
  const int mode = view_mode == PRELOAD_VIEW_LIST ? 1 : 0;
  if (ImGui::BeginCombo("##IconsOrListView", items[static_cast<size_t>(mode)].c_str())) {
    for (int i = 0; i < 2; ++i)
      if (ImGui::Selectable(items[static_cast<size_t>(i)].c_str(), i == mode))
        view_mode = i == 1 ? PRELOAD_VIEW_LIST : PRELOAD_VIEW_ICONS;
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::Checkbox((tr("Preview") + "##100").c_str(), &have_preview_layer);
  // Applied in every frame and not only on a click, so a place that becomes active later takes
  // over the setting too.
  if (const ktv_wptr<ktv_preloadspacebase> active = canvas_->get_active_place())
    active->set_preview_layer(have_preview_layer);
  ImGui::SameLine();
  imgui_help_marker(tr("Show active preload in a preview layer").c_str());
  ImGui::SameLine();
  t_toolbar_widths& widths = toolbar_widths();
  // The list mode has no zoom slider, so no room is kept for one.
  if (view_mode != PRELOAD_VIEW_ICONS) widths.zoom = 0;
  const float filter_width = widths.filter < 0 ? avail : widths.filter;
  // Aligns the slider and the button to the right with the widths of the last frame, as they are
  // not drawn yet. With 800 available, a button of 60, a slider of 100 and a margin of 40 they
  // start at 600. In the first frame the width is unknown, the difference is negative and the
  // cursor stays put.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), avail - filter_width - s40 - widths.zoom));
  if (view_mode == PRELOAD_VIEW_ICONS) {
    // The slider counts in tenths, 3 to 15 for 30% to 150%. Zoom 1.2 gives v = 12 and the format
    // "120%%", which prints as "120%".
    int v = static_cast<int>(zoom * 10);
    const std::string format = std::to_string(v * 10) + "%%";
    if (ImGui::SliderInt("##Zoom", &v, 3, 15, format.c_str())) zoom = static_cast<float>(v) / 10;
    widths.zoom = ImGui::GetItemRectSize().x + style.ItemSpacing.x;
    ImGui::SameLine();
  }
  if (ImGui::Button(tr("Filter").c_str())) {
    // A new filter is "Include", Length, "More than" 0 and active, so it hides places of length 0
    // from the start.
    filters.add_filter();
    canvas_->tabs.store_undo_step(UNDO_MODE_NORMAL);
    canvas_->clear_selection();
  }
  widths.filter = ImGui::GetItemRectSize().x;
  ImGui::PopItemWidth();
}

void ktv_preloadlistview::imgui_draw_icons() {
  ImGui::SetCursorPos(ImVec2(0, 0));
  const float edge = zoom * 144;
  // A copy: what the tiles do (menus, drops) may change the list, which is acted on next frame.
  std::vector<ktv_wptr<ktv_preloadspacebase>> shown = places;
  std::sort(shown.begin(), shown.end(), preload_place_index_less);
  // This is the rectangle of the previous frame: the tiles are drawn first and
  // imgui_selection_rectangle updates it at the end.
  const bool band = rubber_band().dragging;
  const t_bbox band_rect = rubber_band().rect;
  for (const ktv_wptr<ktv_preloadspacebase>& p : shown) {
    if (!filters.passes(p)) continue;
    ktv_preloadspacebase* place = p.raw();
    if (place->is_active()) canvas_->set_active_place(p);
    // Tiles use the same widget labels, so the address of the place keeps their ImGui ids apart.
    ImGui::PushID(place);
    if (place->draw_tile(edge)) on_place_clicked(p);
    ImGui::PopID();
    if (band) place->band_select_test(band_rect);
  }
  // The "+" tile: a new place at the end of the bank, listed in this view.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 2.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.45f, 0.45f, 0.45f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.25f, 0.25f, 0.25f, 1));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.25f, 0.25f, 0.25f, 1));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
  bool create = false;
  if (ImGui::BeginChild("+", ImVec2(edge, edge), true, flags)) {
    const float global = ImGui::GetIO().FontGlobalScale;
    ImGui::SetWindowFontScale(zoom * 4 * global);
    {
      ktv_imgui_font_scope font;
      create = ImGui::Button("+", ImVec2(edge, edge));
    }
    ImGui::SetWindowFontScale(global);
  }
  ImGui::EndChild();
  // The counts must match the four colours and three style values pushed above, or the style leaks
  // into what is drawn next.
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(3);
  // Done after the child has ended and the style is restored, so the bank changes outside the
  // tile's drawing.
  if (create) canvas_->create_preload_in_view(*this);
  imgui_selection_rectangle();
}

void ktv_preloadlistview::imgui_selection_rectangle() {
  t_rubber_band& band = rubber_band();
  ImGui::SetCursorPos(ImVec2(0, 0));
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // ImGui does not accept an invisible button of size zero. The band is reset as well, so that the
  // tiles do not test against an old rectangle.
  if (size.x <= 0 || size.y <= 0) {
    band.dragging = false;
    band.rect = {0, 0, 0, 0};
    return;
  }
  const float scroll = ImGui::GetScrollY();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##preloads_canvas", size);
  // These queries answer for the item submitted last, so they must come before the drop target and
  // the menu.
  const bool started = ImGui::IsItemActivated();
  const bool dragging = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  canvas_->imgui_view_drop_target(*this);
  if (is_user_tab) canvas_->imgui_create_preload_menu(*this, hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right));
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (started) {
    band.press = ImVec2(mouse.x, mouse.y + scroll);
    canvas_->selection_anchor.reset();
    // With Shift held the band adds to the present selection; otherwise it starts from nothing.
    if (!ImGui::GetIO().KeyShift) canvas_->clear_selection();
  }
  ImGui::SetCursorScreenPos(origin);
  const ImGuiWindowFlags overlay = ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs;
  t_bbox rect{0, 0, 0, 0};
  // A child window lies above the tiles, so the rectangle is drawn over them; without mouse input
  // it takes no clicks or hovering from them.
  ImGui::BeginChild("selection_dummy_window", size, false, overlay);
  if (dragging) {
    // Ties the pressed corner to the content: pressed at y 300 with scroll 100 it is stored as
    // 400, and after scrolling to 150 it is drawn at 250, having moved along with the tiles.
    const ImVec2 press(band.press.x, band.press.y - scroll);
    rect.x1 = std::clamp(std::min(press.x, mouse.x), lo.x, hi.x);
    // Upwards the rectangle ends at the top of the content and downwards it is open, because the
    // part beyond the window's edges drives the scrolling below.
    rect.y1 = std::max(std::min(press.y, mouse.y), lo.y);
    rect.x2 = std::clamp(std::max(press.x, mouse.x), lo.x, hi.x);
    rect.y2 = std::max(press.y, mouse.y);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(rect.x1, rect.y1), ImVec2(rect.x2, rect.y2), IM_COL32(0, 123, 195, 30));
    list->AddRect(ImVec2(rect.x1, rect.y1), ImVec2(rect.x2, rect.y2), IM_COL32(80, 200, 220, 100), 0, 0, 1);
  }
  // Kept for the tiles of the next frame; without a drag the rectangle is all zeros.
  band.dragging = dragging;
  band.rect = rect;
  ImGui::EndChild();
  if (rect.y2 - rect.y1 > 0 && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    // The overlay has ended, so position, size and scroll are those of the window that holds the
    // tiles.
    const float top = ImGui::GetWindowPos().y, bottom = top + ImGui::GetWindowSize().y;
    const float dy = ImGui::GetIO().MouseDelta.y;
    // Scrolls by exactly the overrun, and only while the mouse moves that way: a rectangle that
    // begins 30 pixels above the window scrolls up by 30. A mouse held still does not scroll.
    if (dy < 0 && rect.y1 < top) ImGui::SetScrollY(ImGui::GetScrollY() - (top - rect.y1));
    if (dy > 0 && rect.y2 > bottom) ImGui::SetScrollY(ImGui::GetScrollY() + (rect.y2 - bottom));
  }
}

void ktv_preloadlistview::imgui_draw_list() {
  if (!ImGui::BeginChild("render_preloads_list_mode", ImVec2(0, 0), false, 0)) {
    ImGui::EndChild();
    return;
  }
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                ImGuiTableFlags_BordersV | ImGuiTableFlags_BordersInnerH |
                                ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortMulti;
  // Unlike EndChild, EndTable may be called only when BeginTable returned true, so this exit
  // closes the child alone.
  if (!ImGui::BeginTable("preloads_list_mode", 6, flags, ImVec2(0, 0), 0)) {
    ImGui::EndChild();
    return;
  }
  const float w = ImGui::CalcTextSize("000").x;
  // "Index" sorts up first: a new table lists the places by increasing index.
  ImGui::TableSetupColumn(
      tr("Index").c_str(),
      ImGuiTableColumnFlags_DefaultSort | ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide, w,
      PRELOAD_COLUMN_INDEX);
  // "Name" starts with the room the other columns leave: 18 x w for the texts and the row of
  // five trigger buttons.
  const float scale = main_window_scale_factor();
  // Five buttons of 72 and four gaps of 2, or 368 at scale 1. In a window of 1200 with w = 21,
  // "Name" then gets 1200 - 378 - 368 = 454; in a narrow window it keeps at least 3 x w.
  const float action = 5 * 72 * scale + 4 * 2;
  ImGui::TableSetupColumn(tr("Name").c_str(), ImGuiTableColumnFlags_WidthFixed,
                          std::max(3 * w, ImGui::GetWindowWidth() - 18 * w - action), PRELOAD_COLUMN_NAME);
  ImGui::TableSetupColumn(tr("Action").c_str(), ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 0,
                          PRELOAD_COLUMN_ACTION);
  ImGui::TableSetupColumn(tr("Length").c_str(), ImGuiTableColumnFlags_WidthStretch, 0, PRELOAD_COLUMN_LENGTH);
  ImGui::TableSetupColumn(tr("Size").c_str(), ImGuiTableColumnFlags_WidthStretch, 0, PRELOAD_COLUMN_SIZE);
  ImGui::TableSetupColumn(tr("Type").c_str(), ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultHide, 0,
                          PRELOAD_COLUMN_TYPE);
  // Keeps the header row and the first column in sight while scrolling; ImGui wants this set
  // before the first row.
  ImGui::TableSetupScrollFreeze(1, 1);
  if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs()) {
    if (specs->SpecsDirty) sort_pending = true;
    // Sorts when a header was clicked or a row changed in the last frame. With fewer than two
    // places the dirty mark is left standing, so the sort happens once a second place is listed.
    if (sort_pending && places.size() >= 2) {
      preload_sort_places(places, columns_of(*specs));
      specs->SpecsDirty = false;
    }
  }
  sort_pending = false;
  ImGui::TableHeadersRow();
  ImGui::PushButtonRepeat(true);
  const std::vector<ktv_wptr<ktv_preloadspacebase>> shown = places;
  for (const ktv_wptr<ktv_preloadspacebase>& p : shown) {
    if (!filters.passes(p)) continue;
    ktv_preloadspacebase* place = p.raw();
    if (place->is_active()) canvas_->set_active_place(p);
    bool changed = false;
    if (place->draw_list_row(changed)) on_place_clicked(p);
    // The sort waits for the next frame, so rows do not change places while they are being drawn.
    if (changed) sort_pending = true;
  }
  ImGui::PopButtonRepeat();
  ImGui::EndTable();
  ImGui::EndChild();
}
