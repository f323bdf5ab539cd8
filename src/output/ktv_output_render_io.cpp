// The output render as the operator, IO and documents reach it: its children's events, its OSC
// commands, its element "RenderOutput", its preview and the list of final effects.

#include "output/ktv_output_render.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "effects/ktv_final_effect.h"
#include "output/ktv_output_panel.h"

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// These must match the indexes under which the children are attached; 11 is the one the
// constructor passes for the effect combo.
constexpr int kChildViewToggle = 2;
constexpr int kChildRuntime = 3;
constexpr int kChildReset = 5;
constexpr int kChildEffect = 11;

}  // namespace

std::vector<ktv_slider_ext*> ktv_output_render::transform_list() {
  return {&opacity, &translation_x, &translation_y, &scale, &scale_xy, &rotation};
}

ktv_output_faders& ktv_output_render::faders() { return panel_->faders; }

void ktv_output_render::reset_running_time() { panel_->reset_running_time(); }

void ktv_output_render::refresh_effect_list() {
  static const std::vector<std::string> none;
  const ktv_final_effect_hook* hook = final_effect_hook();
  const std::vector<std::string>& names = hook ? hook->effect_names() : none;
  // The comparison stops at the first difference. An unchanged list returns early and leaves the
  // combo's selection as it is, so a caller that changed final_effect_name must set the selection
  // itself, as load_xml does.
  bool same = names.size() == effect_names_.size();
  for (size_t i = 0; same && i < names.size(); ++i) same = effect_names_[i].utf8_string() == names[i];
  if (same) return;
  effect_names_.clear();
  for (const std::string& n : names) effect_names_.Add(wxString::FromUTF8(n));
  effect.set_elements(&effect_names_);
  effect.set_selection_by_text(wxString::FromUTF8(final_effect_name));
}

void ktv_output_render::on_child_event(const t_widget_event& event) {
  const int index = event.child();
  const t_widget_event_kind kind = event.kind;
  switch (index) {
    case kChildReset:
      if (button_event_is_click(kind)) reset_transforms();
      break;
    case kChildEffect:
      if (combo_event_is_selection(kind)) {
        const std::string chosen = effect.get_text().utf8_string();
        // An empty text keeps the current effect. The name is all that is stored here; the next
        // frame's apply_final_effect picks it up.
        if (!chosen.empty()) final_effect_name = chosen;
      }
      break;
    case kChildRuntime:
      panel_->on_runtime_event(kind);
      break;
    case kChildViewToggle:
    default:
      break;
  }
}

bool ktv_output_render::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id the first argument is that id, so the command is the second: for the arguments "a1"
  // "preview" the iterator moves on to "preview".
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  // The type is tested before the unchecked read, so a number as first argument falls through to
  // the base widget.
  if (it != message.ArgumentsEnd() && it->IsString() && std::strcmp(it->AsStringUnchecked(), "preview") == 0) {
    send_preview_reply(message.AddressPattern(), id_string);
    return true;
  }
  return ktv_widget::handle_command(message, id_string);
}

void ktv_output_render::render_preview(int width, int height) {
  render_texture_to_preview(get_output_texture(true), width, height, false);
}

// ---- "RenderOutput" ----

namespace {

// The transform sliders' children, in the order they are written and read.
const std::pair<const char*, ktv_slider_ext ktv_output_render::*> kTransformChildren[] = {
    {"slider_opacity", &ktv_output_render::opacity},
    {"slider_scale", &ktv_output_render::scale},
    {"slider_scaleratio", &ktv_output_render::scale_xy},
    {"slider_rotation", &ktv_output_render::rotation},
    {"slider_translationX", &ktv_output_render::translation_x},
    {"slider_translationY", &ktv_output_render::translation_y}};

}  // namespace

void ktv_output_render::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement out("RenderOutput");
  // Writing and reading share this table, and its names are part of the saved documents: a renamed
  // entry would no longer be found in older ones, and its slider would keep its current value.
  for (const auto& [name, slider] : kTransformChildren) {
    TiXmlElement child(name);
    (this->*slider).save_xml(&child);
    // TinyXML inserts a copy, so each element must be complete before it is inserted; anything
    // added to the local one afterwards would be lost.
    out.InsertEndChild(child);
  }
  TiXmlElement fx("FinalFX");
  xml_attr_write_string(fx, "name", final_effect_name);
  if (ktv_final_effect_hook* hook = final_effect_hook()) hook->save_params(final_effect_name, *this, fx);
  out.InsertEndChild(fx);
  panel_->faders.save_xml(out);
  ktv_widget::save_xml(&out);
  parent->InsertEndChild(out);
}

void ktv_output_render::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  // Accepts either the element itself or a parent that contains it.
  if (element && std::strcmp(element->Value(), "RenderOutput") != 0)
    element = element->FirstChildElement("RenderOutput");
  if (!element) return;
  for (const auto& [name, slider] : kTransformChildren) {
    const TiXmlElement* child = element->FirstChildElement(name);
    // save_xml lets the slider write its own element inside the named one, so loading hands over
    // that inner element and skips a name without content.
    if (child && child->FirstChildElement()) (this->*slider).load_xml(child->FirstChildElement(), load_tag);
  }
  // Read before the final effect, because the returns below would otherwise skip the faders.
  panel_->faders.load_xml(*element, load_tag);

  const TiXmlElement* fx = element->FirstChildElement("FinalFX");
  if (!fx) {
    KTV_INFO("The output settings name no final effect; the final effect stays \"" + final_effect_name + "\"");
    return;
  }
  std::string name;
  xml_attr_read_string(*fx, "name", name);
  ktv_final_effect_hook* hook = final_effect_hook();
  const std::vector<std::string> listed = hook ? hook->effect_names() : std::vector<std::string>{};
  // Without a hook the list is empty and nothing is found, so past this test the hook is known to
  // exist and is used unchecked. A missing "name" attribute leaves the name empty and is looked up
  // the same way.
  if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
    KTV_INFO("The final effect \"" + name + "\" of the output settings is not installed; the final effect stays \"" +
             final_effect_name + "\"");
    return;
  }
  final_effect_name = name;
  refresh_effect_list();
  // Needed even after the refresh, which does not touch the selection when the list is unchanged.
  effect.set_selection_by_text(wxString::FromUTF8(name));
  const int params = hook->get_param_count(name);
  int j = 0;
  // Parameters are matched by position, not by name: with 3 parameters and 5 saved elements the
  // last 2 are ignored, and with 2 saved elements the third parameter is not loaded.
  for (const TiXmlElement* p = fx->FirstChildElement(); p && j < params; p = p->NextSiblingElement(), ++j)
    hook->load_param(name, j, *this, *p, load_tag);
}
