/*
 * Moves a set of members, such as pivots, between two stored states by one slider whose value
 * passes through a curve. Button clicks fill the set from the pivot selection, select its pivots
 * again and store each member's key for State 1 or State 2. A drag on the slider or the curve only
 * sets the common value; the next update notices the change and applies it to the members. The set
 * holds plain pointers and each member points back to its controller, so both sides have to be
 * kept in step. The document keeps the title, the curve and the members' widget ids.
 */
#include "mapping/ktv_keystone2_animation.h"

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/ktv_text_scan.h"
#include "dialogs/ktv_messagebox.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr const char* kRecord = "AnimationController";
constexpr const char* kMemberRef = "AnimateableRef";

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

int show_question(const std::string& text, const std::string& caption) {
  // The only question is whether to replace the animation set, whose recorded keys go: with message
  // boxes off it answers No.
  ktv_messagebox box(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                     wxYES_NO | wxCANCEL | wxICON_WARNING | wxCENTRE | ktv_messagebox::kYesDiscardsWork);
  return box.ShowModal();
}

}  // namespace

ktv_animationcontroller::ktv_animationcontroller() : ask(show_question), title(translated("(title)")) {
  bbox.x2 = 29;
  bbox.y2 = 7;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  const ktv_wptr<ktv_widget> self(this);
  slider.set_registry_name("/ktv/keystone_io_animator");
  slider.horizontal = true;
  slider.setValue(0);
  slider.set_default_value(0);
  curve.set_curvetype(SPLINE_CATMULL);
  const std::pair<ktv_textbutton*, const char*> buttons[] = {{&set_selection_button, "Set Selection"},
                                                             {&show_button, "Show"},
                                                             {&state1_button, "State 1"},
                                                             {&state2_button, "State 2"}};
  for (const auto& [button, label] : buttons) button->set_text(wxGetTranslation(label));
  // The child ids given here are what on_child_event switches on, so a new child needs an id and a
  // case there.
  slider.set_parent(self, ANIMATION_CHILD_SLIDER);
  state1_button.set_parent(self, ANIMATION_CHILD_STATE1);
  state2_button.set_parent(self, ANIMATION_CHILD_STATE2);
  set_selection_button.set_parent(self, ANIMATION_CHILD_SET_SELECTION);
  show_button.set_parent(self, ANIMATION_CHILD_SHOW);
  curve.set_parent(self, ANIMATION_CHILD_CURVE);
}

// Members can outlive the controller, so their back pointers are cleared before the set goes.
ktv_animationcontroller::~ktv_animationcontroller() {
  for (ktv_animateablebase* m : members) m->controller = nullptr;
  members.clear();
}

void ktv_animationcontroller::update() {
  const double v = slider.getValue();
  // Members are driven only when the slider value has changed. While it rests they are left alone,
  // so a pivot can be moved by hand and its position stored as a state.
  if (std::fabs(v - last_value) >= DBL_EPSILON) {
    last_value = v;
    // The curve may overshoot between its pivots: State 2 is as far as a member goes.
    const double t = std::clamp(curve.evaluate(v).y, 0.0, 1.0);
    // The loop walks a copy, so a member that adds or removes entries in the set from apply_at
    // does not invalidate the iteration.
    const std::vector<ktv_animateablebase*> current(members.begin(), members.end());
    for (ktv_animateablebase* m : current) m->apply_at(static_cast<float>(t));
  }
  ktv_widget::update();
}

// Keeps the widget value, the slider and the curve's play position equal. No member moves here:
// update compares the slider with last_value and does that.
void ktv_animationcontroller::setValue(float v) {
  ktv_widget::setValue(v);
  slider.setValue(v);
  curve.set_play_position(v);
}

void ktv_animationcontroller::on_child_event(const t_widget_event& event) {
  const int32_t index = event.child();
  const t_widget_event_kind kind = event.kind;
  // Either control can be dragged, and setValue carries its position over to the other one. Drags
  // end here, so the buttons below react to clicks only.
  if (kind == t_widget_event_kind::POINTER_DRAG) {
    if (index == ANIMATION_CHILD_SLIDER) setValue(slider.getValue());
    if (index == ANIMATION_CHILD_CURVE) setValue(curve.play_position);
    return;
  }
  if (!button_event_is_click(kind)) return;
  switch (index) {
    case ANIMATION_CHILD_STATE1:
      store_state(0);
      break;
    case ANIMATION_CHILD_STATE2:
      store_state(1);
      break;
    case ANIMATION_CHILD_SET_SELECTION:
      set_animation_set();
      break;
    case ANIMATION_CHILD_SHOW:
      show_animation_set();
      break;
    default:
      break;
  }
}

void ktv_animationcontroller::store_state(int32_t index) {
  for (ktv_animateablebase* m : members) m->store_key(index);
}

void ktv_animationcontroller::clear_member_keys() {
  for (ktv_animateablebase* m : members) m->clear_keys();
}

void ktv_animationcontroller::add_member(ktv_animateablebase* member) {
  if (!member) return;
  member->controller = this;
  members.insert(member);
}

// Uses the pointer only as a key and does not touch the member, whose controller pointer stays as
// it was.
void ktv_animationcontroller::remove_member(ktv_animateablebase* member) { members.erase(member); }

void ktv_animationcontroller::set_curve_type(int32_t type) {
  curve.set_curvetype(static_cast<t_spline_curvetype>(type));
}

void ktv_animationcontroller::set_animation_set() {
  if (!members.empty()) {
    // Any answer but Yes, Cancel included, returns before a key is cleared.
    if (ask(translated("Animation set not empty, do you want to change?"), translated("Change animation set")) !=
        wxID_YES)
      return;
    clear_member_keys();
  }
  const auto selected = ktv_selectablepivot<ktv_keystone2pivot>::get_selected();
  if (selected.empty()) {
    ask(translated("No pivots selected"), translated("Set animation set"));
    return;
  }
  for (const auto& p : selected)
    if (p) add_member(p.get());
}

void ktv_animationcontroller::show_animation_set() {
  t_pivot_selection selection;
  for (ktv_animateablebase* m : members)
    if (auto* pivot = dynamic_cast<ktv_pivot*>(m)) selection.insert(pivot);
  ktv_pivot::set_selection(selection);
}

void ktv_animationcontroller::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement record(kRecord);
  record.SetAttribute("animationtitle", title);
  curve.save_xml(&record);
  for (ktv_animateablebase* m : members) {
    // A member is referred to by its widget id, so one that is not a widget cannot be saved and is
    // skipped.
    const auto* w = dynamic_cast<const ktv_widget*>(m);
    if (!w) continue;
    TiXmlElement ref(kMemberRef);
    ref.SetAttribute("id", w->get_ref_id());
    record.InsertEndChild(ref);
  }
  // TinyXML's InsertEndChild stores a copy, so the record must be complete before it is inserted.
  parent->InsertEndChild(record);
}

void ktv_animationcontroller::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  const TiXmlElement* record = element->FirstChildElement(kRecord);
  // A document without a record leaves title, curve and members as they are.
  if (!record) return;
  clear_member_keys();
  if (const char* text = record->Attribute("animationtitle")) title = text;
  curve.load_xml(record, load_tag);
  for (const TiXmlElement* ref = record->FirstChildElement(kMemberRef); ref; ref = ref->NextSiblingElement()) {
    const char* id = ref->Attribute("id");
    int64_t saved = 0;
    // The id is parsed as 64 bits and checked before it is narrowed; otherwise 4294967296 would
    // become 0 and could name another widget.
    if (!id || !ktv::parse_whole_integer(id, saved) || saved < 0 || saved > UINT32_MAX || !g_widgetregistry) continue;
    // Saved ids count only within their own load, hence the tag. The widgets must have been loaded
    // under the same tag before this runs, as an id that finds none is dropped silently.
    const ktv_wptr<ktv_widget> w = g_widgetregistry->find_loaded_widget(static_cast<uint32_t>(saved), load_tag);
    if (auto* member = dynamic_cast<ktv_animateablebase*>(w.get())) add_member(member);
  }
}
