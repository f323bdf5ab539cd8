/*
 * Keeps a row of controls in step with the selected elements, in both directions. refresh() takes
 * the selection into element_list and loads the values the elements share, disabling the other
 * controls; a control's event then reaches on_child_event(), which has apply() write that one
 * value back and stores undo steps once the change is final. Both directions hold the shared sync
 * depth, so that setting a control does not write to the elements again. The choices of the combos
 * come from global lists that are filled when found empty.
 */
#include "mapping/ktv_keystone2_controlbar.h"

#include <wx/intl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_log.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr float kControlWidth = 14.25f;
constexpr float kStep = 0.0001f;
// Folders met on the walk count towards this limit as well as files.
constexpr size_t kMaxHelperFiles = 4096;

void grey() { gl_set_color(0.45f, 0.45f, 0.45f, 1); }

bool is_png(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  // The cast matters because tolower() is undefined for negative values, which a plain char can
  // hold for bytes outside ASCII.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

wxArrayString to_array(const std::vector<std::string>& list) {
  wxArrayString out;
  for (const std::string& s : list) out.Add(wxString::FromUTF8(s));
  return out;
}

// The one value all listed elements share, or nothing.
template <class T, class F>
bool common_value(const std::vector<ktv_wptr<ktv_keystone2element>>& list, F get, T& out) {
  // Equal values collapse in the set, so a size of 1 means agreement: 30, 30 gives one entry, 30,
  // 45 gives two. An empty list gives none and so returns false, and out is written only on
  // success.
  std::set<T> values;
  for (const auto& e : list) {
    if (!e) throw std::runtime_error("Null pointer");
    values.insert(get(*e));
  }
  if (values.size() != 1) return false;
  out = *values.begin();
  return true;
}

}  // namespace

void keystone2_build_shared_lists(const std::string& helper_folder) {
  // Each of the three lists is checked by itself and left alone once filled, so later changes to
  // the folder, the tracks or the layers do not show until that list has been emptied.
  if (g_keystone2_helper_images.empty()) {
    // The sets sort the names and drop repeats, so a picture that exists in several size folders
    // is listed once.
    std::set<std::string> images{"Video"}, folders;
    // With the error code, a missing or unreadable folder ends the loop instead of throwing, and
    // the list then holds "Video" alone.
    std::error_code ec;
    size_t seen = 0;
    for (std::filesystem::recursive_directory_iterator it(helper_folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (++seen > kMaxHelperFiles) break;
      if (!it->is_regular_file(ec) || !is_png(it->path())) continue;
      images.insert(it->path().filename().string());
      folders.insert(it->path().parent_path().filename().string());
    }
    g_keystone2_helper_images.clear();
    for (const std::string& name : images) g_keystone2_helper_images.push_back(name.substr(0, name.find('.')));
    g_keystone2_helper_resolutions.assign(folders.begin(), folders.end());
  }
  if (g_keystone2_track_items.empty()) {
    // The entry for all tracks takes index 0, so that the index of every other entry equals its
    // track number; refresh() and apply() use the combo index directly as video_track_number. The
    // layers work the same way.
    g_keystone2_track_items.push_back(wxGetTranslation("All Tracks").utf8_string());
    const int n = g_trackmanager ? g_trackmanager->get_track_count() : 0;
    for (int i = 1; i <= n; ++i)
      g_keystone2_track_items.push_back(wxGetTranslation("Track").utf8_string() + " " + std::to_string(i));
  }
  if (g_keystone2_layer_items.empty()) {
    g_keystone2_layer_items.push_back(wxGetTranslation("All Layers").utf8_string());
    const int m = g_layermanager ? g_layermanager->get_layer_count() : 0;
    for (int i = 1; i <= m; ++i)
      g_keystone2_layer_items.push_back(wxGetTranslation("Layer").utf8_string() + " " + std::to_string(i));
  }
}

ktv_keystone2elementcontrol::ktv_keystone2elementcontrol() {
  bbox.x2 = 29;
  bbox.y2 = 7;
  keystone2_build_shared_lists();
  // The combos are given the addresses of these members. The arrays are declared before the
  // combos, so they are destroyed after them.
  helper_images = to_array(g_keystone2_helper_images);
  helper_sizes = to_array(g_keystone2_helper_resolutions);
  track_items = to_array(g_keystone2_track_items);
  layer_items = to_array(g_keystone2_layer_items);
  const ktv_wptr<ktv_widget> self(this);
  // The ranges are the element inspector's, so that a value the bar shows it can also write back.
  const struct {
    ktv_intcontrol* field;
    const char* caption;
    int32_t min, max, child;
  } fields[] = {
      {&grade_field, "Grade ", KEYSTONE2_PRECISION_MIN, KEYSTONE2_PRECISION_MAX, ELEMENTCONTROL_GRADE},
      {&pivots_field, "Pivots ", KEYSTONE2_PIVOTS_MIN, KEYSTONE2_PIVOTS_MAX, ELEMENTCONTROL_PIVOTS},
      {&rotation_field, "Rotation ", -9000, 9000, ELEMENTCONTROL_ROTATION},
      {&scale_field, "Scale ", KEYSTONE2_SCALE_MIN, KEYSTONE2_SCALE_MAX, ELEMENTCONTROL_SCALE},
  };
  for (const auto& f : fields) {
    f.field->set_caption(wxGetTranslation(f.caption));
    f.field->set_range(f.min, f.max, 1);
    f.field->bbox = t_bbox(0, 0, kControlWidth - 2, 1);
    f.field->set_parent(self, f.child);
  }
  scale_field.set_value(100);
  const char* order_texts[] = {"++", "+", "-", "--"};
  for (int i = 0; i < 4; ++i) {
    order_buttons[i].set_text(order_texts[i]);
    order_buttons[i].bbox = t_bbox(0, 0, kControlWidth * 0.25f, 1);
    order_buttons[i].set_name("Change element drawing order");
    // Gives the ids 10004 to 10007 in the order of the texts; on_child_event() subtracts the first
    // id again to get the index.
    order_buttons[i].set_parent(self, ELEMENTCONTROL_ORDER_FIRST + i);
  }
  duplicate_button.set_text(wxGetTranslation("Duplicate"));
  duplicate_button.bbox = t_bbox(0, 0, kControlWidth, 1);
  duplicate_button.set_parent(self, ELEMENTCONTROL_DUPLICATE);
  const struct {
    ktv_combo* combo;
    const wxArrayString* rows;
    int64_t visible;
    int32_t child;
  } combos[] = {
      {&helper_size_combo, &helper_sizes, 3, ELEMENTCONTROL_HELPER_SIZE},
      {&helper_texture_combo, &helper_images, 4, ELEMENTCONTROL_HELPER_TEXTURE},
      {&track_combo, &track_items, 3, ELEMENTCONTROL_TRACK},
      {&layer_combo, &layer_items, 2, ELEMENTCONTROL_LAYER},
  };
  for (const auto& c : combos) {
    c.combo->set_elements(c.rows);
    c.combo->set_visible_rows(c.visible);
    c.combo->set_bbox_x2(kControlWidth);
    c.combo->set_parent(self, c.child);
  }
  helper_texture_combo.set_selection_by_text("Video");
}

ktv_keystone2elementcontrol::~ktv_keystone2elementcontrol() {
  // Clears the global pointer only if it still points to this bar, so that a newer one stays
  // registered.
  if (g_keystone2_element_control == this) g_keystone2_element_control = nullptr;
}

void ktv_keystone2elementcontrol::refresh() {
  // A sync already under way means the call came from a change made by the bar or the elements,
  // and the outer one finishes the work.
  if (g_keystone2_sync_depth > 0) return;
  ktv_keystone2_sync_scope sync;
  element_list = ktv_selectablepivot<ktv_keystone2element>::get_selected();
  const bool any = !element_list.empty();
  // The three helpers take a pointer to the element's field, so one body serves several controls.
  // A control whose value is not shared is disabled and keeps its old content, which apply() does
  // not write because it checks enabled.
  const auto sync_text = [&](ktv_combo& combo, std::string ktv_keystone2element::*field) {
    std::string v;
    const bool on = any && common_value(
                               element_list, [field](ktv_keystone2element& e) { return e.*field; }, v);
    combo.set_enabled(on);
    if (on) combo.set_selection_by_text(wxString::FromUTF8(v));
  };
  const auto sync_index = [&](ktv_combo& combo, int32_t ktv_keystone2element::*field) {
    int32_t v = 0;
    const bool on = any && common_value(
                               element_list, [field](ktv_keystone2element& e) { return e.*field; }, v);
    combo.set_enabled(on);
    if (on) combo.set_selection(v);
  };
  const auto sync_int = [&](ktv_intcontrol& control, int32_t ktv_keystone2element::*field) {
    int32_t v = 0;
    const bool on = any && common_value(
                               element_list, [field](ktv_keystone2element& e) { return e.*field; }, v);
    control.set_enabled(on);
    if (on) control.set_value(v);
  };
  sync_text(helper_texture_combo, &ktv_keystone2element::helper_texture);
  sync_text(helper_size_combo, &ktv_keystone2element::helper_texture_size);
  sync_index(track_combo, &ktv_keystone2element::video_track_number);
  sync_index(layer_combo, &ktv_keystone2element::video_layer_number);
  sync_int(grade_field, &ktv_keystone2element::iprecision);
  sync_int(pivots_field, &ktv_keystone2element::inumpivots);
  sync_int(scale_field, &ktv_keystone2element::iscale);
  float rotation = 0;
  const bool on =
      any && common_value(
                 element_list, [](ktv_keystone2element& e) { return static_cast<float>(e.frotation); }, rotation);
  rotation_field.set_enabled(on);
  // The field holds whole numbers, so 12.7 shows as 12 and -12.7 as -12. Agreement is tested on
  // the exact value before this: 12.2 and 12.7 count as different.
  if (on) rotation_field.set_value(static_cast<int32_t>(std::trunc(rotation)));
}

// Works on the list from the last refresh(), not on the current selection. The scope lasts for the
// whole loop, so a refresh() set off by an element's change returns at once and cannot replace the
// list being walked.
void ktv_keystone2elementcontrol::apply(int32_t child) {
  if (g_keystone2_sync_depth > 0) return;
  ktv_keystone2_sync_scope sync;
  for (const auto& e : element_list) {
    if (!e) throw std::runtime_error("Null pointer");
    // Only the control that reported is written: a value the bar cannot show exactly (a rotation
    // with a fraction) or that the selection does not share stays as it is.
    switch (child) {
      case ELEMENTCONTROL_PIVOTS:
        // Rebuilding the pivots is skipped for elements that already have this count, so their
        // pivots are not disturbed.
        if (pivots_field.enabled && pivots_field.get_value() != e->inumpivots) {
          const ktv_wptr<ktv_widget> active =
              g_widgetregistry ? g_widgetregistry->get_active_widget() : ktv_wptr<ktv_widget>();
          e->inumpivots = pivots_field.get_value();
          e->rebuild_pivots(false);
          // Puts back the widget that was active before the rebuild, so that the field being
          // edited stays the active one whatever the rebuild does.
          if (g_widgetregistry) g_widgetregistry->set_active_widget(active);
        }
        break;
      case ELEMENTCONTROL_GRADE:
        if (grade_field.enabled) e->iprecision = grade_field.get_value();
        break;
      case ELEMENTCONTROL_ROTATION:
        if (rotation_field.enabled) {
          e->frotation = static_cast<float>(rotation_field.get_value());
          e->apply_rotation();
        }
        break;
      case ELEMENTCONTROL_SCALE:
        if (scale_field.enabled) {
          e->iscale = scale_field.get_value();
          e->apply_scale();
        }
        break;
      case ELEMENTCONTROL_TRACK:
        if (track_combo.enabled) e->video_track_number = track_combo.get_selection();
        break;
      case ELEMENTCONTROL_LAYER:
        if (layer_combo.enabled) e->video_layer_number = layer_combo.get_selection();
        break;
      case ELEMENTCONTROL_HELPER_TEXTURE:
        if (helper_texture_combo.enabled) e->helper_texture = helper_texture_combo.get_text().utf8_string();
        break;
      case ELEMENTCONTROL_HELPER_SIZE:
        if (helper_size_combo.enabled) e->helper_texture_size = helper_size_combo.get_text().utf8_string();
        break;
      default:
        // An id that is not a setting leaves the function at once, so no element is marked as
        // changed.
        return;
    }
    e->mark_geometry_changed();
  }
}

// Stores one step for each listed element. Called after apply(), whose own scope has ended by
// then; inside a sync it would do nothing.
void ktv_keystone2elementcontrol::store_undo_steps() {
  if (g_keystone2_sync_depth > 0) return;
  for (const auto& e : element_list) {
    if (!e) throw std::runtime_error("Null pointer");
    e->store_undo_step(false);
  }
}

ktv_wptr<ktv_keystone2element> ktv_keystone2elementcontrol::get_single_element(bool report) {
  if (element_list.size() == 1) return element_list.front();
  if (report) KTV_ERROR(element_list.empty() ? "Error: Nothing selected" : "Error: More than one element selected");
  return {};
}

void ktv_keystone2elementcontrol::on_child_event(const t_widget_event& event) {
  const int32_t child = event.child();
  const t_widget_event_kind kind = event.kind;
  // The order and duplicate buttons' clicks and the helper and source combos' selections.
  if (combo_event_is_selection(kind)) {
    if (child >= ELEMENTCONTROL_ORDER_FIRST && child < ELEMENTCONTROL_ORDER_FIRST + 4) {
      if (g_keystone2_surface) g_keystone2_surface->swap_elements(child - ELEMENTCONTROL_ORDER_FIRST);
    } else if (child == ELEMENTCONTROL_DUPLICATE) {
      if (g_keystone2_surface) g_keystone2_surface->duplicate_selected();
    } else if (child >= ELEMENTCONTROL_HELPER_TEXTURE && child <= ELEMENTCONTROL_LAYER) {
      apply(child);
      store_undo_steps();
    }
    return;
  }
  if (kind == t_widget_event_kind::NUMBER_DRAGGED || kind == t_widget_event_kind::NUMBER_CHANGED) {
    apply(child);
    // While a number is being dragged the elements follow without undo steps; the final change
    // stores them, so a drag does not leave one for every value passed.
    if (kind == t_widget_event_kind::NUMBER_CHANGED) store_undo_steps();
  }
}

// The test is a pointer to a member function, called on each listed element. A null entry fails
// it; an empty list passes.
bool ktv_keystone2elementcontrol::all_elements(bool (ktv_keystone2element::*test)()) {
  for (const auto& e : element_list)
    if (!e || !((*e).*test)()) return false;
  return true;
}

void ktv_keystone2elementcontrol::draw_content_column() {
  gl_push_matrix();
  // Set when an open list takes the space below its combo; the controls that would lie there are
  // then left out.
  bool stop = false;
  if (all_elements(&ktv_keystone2element::has_content_source) && helper_texture_combo.enabled) {
    grey();
    helper_texture_combo.draw();
    stop = helper_texture_combo.open;
    // A helper picture is followed by its size, "Video" by the track and layer.
    if (!stop && helper_texture_combo.get_text() != "Video") {
      if (helper_size_combo.enabled) {
        gl_translate(0, -(helper_texture_combo.bbox.height() + 0.1f), 0);
        grey();
        helper_size_combo.draw();
      }
    } else if (!stop) {
      if (track_combo.enabled) {
        gl_translate(0, -(track_combo.bbox.height() + 0.1f), 0);
        grey();
        track_combo.draw();
        stop = track_combo.open;
        // Index 0 stands for all tracks, so a layer can be chosen only after a single track has
        // been picked.
        if (!stop && track_combo.get_selection() > 0 && layer_combo.enabled) {
          gl_translate(0, -(track_combo.bbox.height() + 0.1f), 0);
          grey();
          layer_combo.draw();
        }
      }
    }
    if (!stop) gl_translate(0, -(duplicate_button.bbox.height() + 0.1f), 0);
  }
  // The combo's own open state is tested too, because stop stays false when the block above was
  // skipped.
  if (!stop && !helper_texture_combo.open && all_elements(&ktv_keystone2element::can_duplicate)) {
    grey();
    duplicate_button.draw();
  }
  gl_pop_matrix();
}

void ktv_keystone2elementcontrol::draw() {
  gl_push_matrix();
  gl_translate(0.2f, -0.2f, 0);
  gl_translate(0, 0, kStep);
  gl_push_matrix();
  // Moves the second column to the right of the number fields, with its first row level with the
  // pivots field. The push and pop around it bring the origin back for the left column.
  gl_translate(pivots_field.bbox.width() + 0.1f, -pivots_field.bbox.height(), 0);
  draw_content_column();
  gl_pop_matrix();
  gl_translate(0, 0, kStep);
  if (pivots_field.enabled) {
    gl_translate(0, -pivots_field.bbox.height(), 0);
    grey();
    pivots_field.draw();
  }
  gl_translate(0, 0, kStep);
  for (ktv_intcontrol* field : {&grade_field, &rotation_field, &scale_field}) {
    // A disabled field is skipped before the move, so the ones below close up and leave no gap.
    if (!field->enabled) continue;
    gl_translate(0, -(field->bbox.height() + 0.1f), 0);
    grey();
    field->draw();
  }
  gl_translate(0, -(scale_field.bbox.height() + 0.1f), 0);
  gl_push_matrix();
  for (ktv_textbutton& button : order_buttons) {
    grey();
    button.draw();
    // The moves add up, placing the four quarter-width buttons side by side across one control
    // width.
    gl_translate(button.bbox.width(), 0, 0);
  }
  gl_pop_matrix();
  gl_pop_matrix();
}
