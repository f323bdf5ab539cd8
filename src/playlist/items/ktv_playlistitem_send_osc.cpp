#include "playlist/items/ktv_playlistitem_send_osc.h"

#include <imgui.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <cstdio>
#include <exception>

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_osc_reply.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_layout_widgets.h"
#include "io/ktv_osc.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr const char* kDefaults = "/windows/misc/playlistgrid/plitemdefault";

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

std::string get_default(const char* key, const char* builtin) {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string(kDefaults, key, builtin);
}

double read_double(const std::string& value) {
  double v = 0;
  return ktv::scan_double_prefix(value.c_str(), v) ? v : 0.0;
}

int32_t read_int(const std::string& value) {
  int32_t v = 0;
  return ktv::scan_int_prefix(value.c_str(), v) ? v : 0;
}

}  // namespace

t_playlistitem_send_osc_state_data::t_playlistitem_send_osc_state_data()
    : hostname(get_default("osc_udphostname", "127.0.0.1")),
      address_pattern(get_default("osc_udpadresspattern", "/ktv/render")),
      value_list(get_default("osc_valuestring", "f,0.5")) {
  ktv_singleton_ref<ktv_configuration> config;
  port = config->get_int(kDefaults, "osc_udpport", 7000);
}

std::vector<std::pair<std::string, std::string>> osc_value_pairs(const std::string& list) {
  const std::vector<std::string> fields = ktv::split_keep_empty(list, ',');
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < fields.size(); i += 2)
    pairs.emplace_back(fields[i], i + 1 < fields.size() ? fields[i + 1] : "");
  return pairs;
}

std::vector<std::string> osc_value_list_rows(const std::string& list) {
  std::vector<std::string> rows;
  for (const auto& [tag, value] : osc_value_pairs(list)) rows.push_back(tag + "," + value);
  return rows;
}

std::string osc_value_list_join(const std::vector<std::string>& rows) {
  std::string list;
  for (const std::string& row : rows) {
    for (const auto& [tag, value] : osc_value_pairs(row)) {
      if (tag.empty()) continue;
      if (!list.empty()) list += ',';
      list += tag + "," + value;
    }
  }
  return list;
}

size_t osc_build_cue_packet(const std::string& address, const std::string& value_list, uint64_t time_tag, char* buffer,
                            size_t capacity) {
  try {
    osc::OutboundPacketStream p(buffer, capacity);
    p << osc::BeginBundle(time_tag) << osc::BeginMessage(address.c_str());
    for (const auto& [tag, value] : osc_value_pairs(value_list)) {
      if (tag.empty()) continue;
      if (tag[0] == 'f') p << static_cast<float>(read_double(value));
      if (tag[0] == 'i') p << static_cast<osc::int32>(read_int(value));
      if (tag[0] == 's') p << value.c_str();
    }
    p << osc::EndMessage << osc::EndBundle;
    return p.Size();
  } catch (const osc::Exception&) {
    return 0;
  }
}

std::span<const t_playlistitem_field<t_playlistitem_send_osc_state_data>> ktv_playlistitem_send_osc::fields() {
  using D = t_playlistitem_send_osc_state_data;
  // Edited in the item's own tab, where each entry also becomes the default of new items.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "UdpHostname", .member = &D::hostname},
      {.attribute = "UdpPort", .member = &D::port, .read = t_playlistitem_read::whole_int},
      {.attribute = "UdpAdresspattern", .member = &D::address_pattern},
      {.attribute = "ValueString", .member = &D::value_list},
  };
  return table;
}

ktv_playlistitem_send_osc::ktv_playlistitem_send_osc(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_SEND_OSC,
                                   t_playlistitem_frame_update::every_frame) {}

void ktv_playlistitem_send_osc::action() {
  if (port < 1 || port > 65535) {
    KTV_INFO("PL021: OSC Command: the port " + std::to_string(port) + " is outside 1..65535; nothing sent");
    return;
  }
  std::vector<char> buffer(osc_mtu_size());
  const size_t size = osc_build_cue_packet(address_pattern, value_list, static_cast<uint64_t>(frame_clock_millis()),
                                           buffer.data(), buffer.size());
  if (size == 0) {
    KTV_ERROR("PL022: OSC Command: the message to " + address_pattern + " does not fit into " +
              std::to_string(buffer.size()) + " bytes; nothing sent");
    return;
  }
  if (g_osc) g_osc->send_to_host(hostname, static_cast<uint16_t>(port), buffer.data(), size);
}

wxString ktv_playlistitem_send_osc::get_description() {
  return wxGetTranslation("This Item will Issue an OSC Command");
}

wxString ktv_playlistitem_send_osc::get_title() { return wxGetTranslation("OSC Command"); }

void ktv_playlistitem_send_osc::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_send_osc::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_SEND_OSC, [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_send_osc::draw_tab(t_playlistitem_panel& panel) {
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_send_osc>(*this, set); };
  const auto store_default = [](const char* key, const std::string& text) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(kDefaults, key, text);
  };
  ImGui::PushItemWidth(panel.two_fifths_width());
  std::string text = address_pattern;
  if (playlistitem_input_text(tr("Address pattern").c_str(), text, ImGuiInputTextFlags_EnterReturnsTrue)) {
    store_default("osc_udpadresspattern", text);
    apply([&text](t_playlistitem_send_osc_state_data& d) { d.address_pattern = text; });
  }
  text = hostname;
  if (playlistitem_input_text(tr("Hostname").c_str(), text, ImGuiInputTextFlags_EnterReturnsTrue)) {
    store_default("osc_udphostname", text);
    apply([&text](t_playlistitem_send_osc_state_data& d) { d.hostname = text; });
  }
  int new_port = port;
  if (ImGui::DragInt(tr("Port").c_str(), &new_port, 1.0f, 0, 0, "%d")) {
    {
      ktv_singleton_ref<ktv_configuration> config;
      config->set_int(kDefaults, "osc_udpport", new_port);
    }
    apply([new_port](t_playlistitem_send_osc_state_data& d) { d.port = new_port; });
  }
  ImGui::PopItemWidth();
  ImGui::TextUnformatted(tr("Values:").c_str());

  const auto commit_list = [&](const std::string& list) {
    store_default("osc_valuestring", list);
    apply([&list](t_playlistitem_send_osc_state_data& d) { d.value_list = list; });
  };
  wxArrayString rows;
  for (const std::string& row : osc_value_list_rows(value_list)) rows.Add(wxString::FromUTF8(row));
  const float scale = main_window_scale_factor();
  int row_index = 0;
  const auto draw_row = [&](const wxString& item) -> bool {
    // The list hands out its own rows; the row is rewritten in place.
    wxString& row = const_cast<wxString&>(item);
    ImGui::PushID(row_index++);
    const auto pairs = osc_value_pairs(row.utf8_string());
    std::string tag = pairs.empty() ? "" : pairs.back().first;
    std::string value = pairs.empty() ? "" : pairs.back().second;
    bool changed = false;
    ImGui::PushItemWidth(200 * scale);
    const char kind = tag.empty() ? '\0' : tag[0];
    if (kind == 'f' || kind == 'i' || kind == 's') {
      const size_t shown = kind == 'i' ? 0 : kind == 'f' ? 1 : 2;
      if (ImGui::Button(tr(type_names[shown].c_str()).c_str(), ImVec2(45 * scale, 0))) ImGui::OpenPopup("popupLabel");
      if (ImGui::BeginPopup("popupLabel")) {
        for (size_t t = 0; t < type_names.size(); ++t) {
          if (ImGui::Selectable(tr(type_names[t].c_str()).c_str()) && t != shown) {
            tag = type_tags[t];
            value.clear();
            changed = true;
          }
        }
        ImGui::EndPopup();
      }
      ImGui::SameLine();
      if (!changed && kind == 'f') {
        float f = static_cast<float>(read_double(value));
        if (ImGui::DragFloat("##v", &f, 0.005f, 0, 0, "%.3f")) {
          char number[64];
          std::snprintf(number, sizeof number, "%f", static_cast<double>(f));
          value = number;
          changed = true;
        }
      } else if (!changed && kind == 'i') {
        int v = read_int(value);
        if (ImGui::DragInt("##v", &v, 1.0f, 0, 0, "%d")) {
          value = std::to_string(v);
          changed = true;
        }
      } else if (!changed && kind == 's') {
        std::string s = value;
        if (playlistitem_input_text("##v", s, ImGuiInputTextFlags_EnterReturnsTrue)) {
          std::erase(s, ',');
          value = s;
          changed = true;
        }
      }
    }
    ImGui::PopItemWidth();
    if (!tag.empty()) {
      ImGui::SameLine();
      if (ImGui::SmallButton("X")) {
        tag.clear();
        changed = true;
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Remove this variable").c_str());
    }
    if (changed) row = wxString::FromUTF8(tag + "," + value);
    ImGui::PopID();
    return changed;
  };
  ImVec2 row_size(ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeightWithSpacing());
  const imgui_dynamic_list_result result =
      imgui_dynamic_list(rows, draw_row, row_size, drop_target_, drag_source_, gap_heights_, DYNAMIC_LIST_DRAG_ICON);
  if (result.changed) {
    std::vector<std::string> edited;
    for (const wxString& row : rows) edited.push_back(row.utf8_string());
    commit_list(osc_value_list_join(edited));
  }
  if (ImGui::Button(tr("Add value").c_str())) ImGui::OpenPopup("add_value");
  if (ImGui::BeginPopup("add_value")) {
    for (size_t t = 0; t < type_names.size(); ++t) {
      if (ImGui::Selectable(tr(type_names[t].c_str()).c_str())) {
        commit_list(value_list + (value_list.empty() ? "" : ",") + type_tags[t] + ",");
      }
    }
    ImGui::EndPopup();
  }
}
