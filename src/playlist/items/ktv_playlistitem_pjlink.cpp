#include "playlist/items/ktv_playlistitem_pjlink.h"

#include <arpa/inet.h>
#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <array>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "protocols/ktv_pjlink_passwords.h"
#include "protocols/ktv_pjlink_queue.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

struct t_action {
  const char* name;
  const char* dry_run_name;
  t_pjlink_command command;
};
// Combo order.
constexpr std::array<t_action, 6> kActions{{
    {"Power on", "POWER_ON", t_pjlink_command::power_on},
    {"Power off", "POWER_OFF", t_pjlink_command::power_off},
    {"Video Mute off", "VIDEO_MUTE_OFF", t_pjlink_command::vmute_off},
    {"Video Mute on", "VIDEO_MUTE_ON", t_pjlink_command::vmute_on},
    {"AV Mute off", "AV_MUTE_OFF", t_pjlink_command::avmute_off},
    {"AV Mute on", "AV_MUTE_ON", t_pjlink_command::avmute_on},
}};

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

}  // namespace

const std::vector<std::string>& pjlink_command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const t_action& a : kActions) all.emplace_back(a.name);
    return all;
  }();
  return names;
}

std::optional<t_pjlink_command> pjlink_command_of_action(const std::string& action) {
  for (const t_action& a : kActions) {
    if (action == a.name) return a.command;
  }
  return std::nullopt;
}

const char* pjlink_dry_run_name(t_pjlink_command command) {
  for (const t_action& a : kActions) {
    if (a.command == command) return a.dry_run_name;
  }
  return "";
}

std::vector<std::string> pjlink_split_beamer_list(const std::string& list) {
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    entries.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  while (!entries.empty() && entries.back().empty()) entries.pop_back();
  return entries;
}

std::string pjlink_join_beamer_list(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& e : entries) {
    if (e.empty()) continue;
    if (!list.empty()) list += ',';
    list += e;
  }
  return list;
}

bool pjlink_host_is_valid(const std::string& entry) {
  if (entry.empty() || entry.size() > 253) return false;
  in_addr address{};
  if (::inet_pton(AF_INET, entry.c_str(), &address) == 1) return true;
  // A host name: labels of 1..63 letters, digits and hyphens, not beginning or ending with a hyphen;
  // all digits and dots is a malformed address, not a name.
  bool only_digits = true;
  size_t label = 0;
  char previous = '.';
  for (const char c : entry) {
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      if (label == 0 && c == '-') return false;
      if (++label > 63) return false;
      only_digits = only_digits && c >= '0' && c <= '9';
    } else {
      return false;
    }
    previous = c;
  }
  return label > 0 && previous != '-' && !only_digits;
}

std::span<const t_playlistitem_field<t_playlistitem_pjlink_data>> ktv_playlistitem_pjlink::fields() {
  using D = t_playlistitem_pjlink_data;
  // Edited in the item's own tab: a choice of command, the dry-run switch and the projector list.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "PJlinkAction", .member = &D::pjlink_action},
      {.attribute = "PJlinkDialog", .member = &D::dry_run, .read = t_playlistitem_read::leading_int},
      {.attribute = "BeamerList", .member = &D::beamer_list},
  };
  return table;
}

ktv_playlistitem_pjlink::ktv_playlistitem_pjlink(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_PJLINK, t_playlistitem_frame_update::every_frame) {
  pjlink_command_names();
}

void ktv_playlistitem_pjlink::read_more(const TiXmlElement& element, uint32_t /*load_tag*/) {
  // A password of an older playlist moves into the machine's store for the item's projectors
  // that have none there yet; the item keeps only the hosts.
  std::string password;
  if (!xml_attr_read_string(element, "PJlinkPassword", password) || password.empty()) return;
  int moved = 0;
  for (const std::string& entry : pjlink_split_beamer_list(beamer_list)) {
    if (!pjlink_host_is_valid(entry) || pjlink_passwords().has_password(entry, ktv_pjlink::kDefaultPort)) continue;
    pjlink_passwords().set_password(entry, ktv_pjlink::kDefaultPort, password, false);
    ++moved;
  }
  if (moved > 0 && pjlink_passwords().save()) {
    KTV_INFO(
        "PJ012: The projector password of a PJLINK cue was moved from the playlist into this computer's "
        "projector password store; the playlist is saved without it");
  }
  std::fill(password.begin(), password.end(), '\0');
}

void ktv_playlistitem_pjlink::action() {
  const std::optional<t_pjlink_command> command = pjlink_command_of_action(pjlink_action);
  const std::vector<std::string> entries = pjlink_split_beamer_list(beamer_list);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (!pjlink_host_is_valid(entry)) {
      KTV_INFO("PL003: Invalid PJLINK host name / IP address at entry " + std::to_string(i + 1) + " :\"" +
               ktv_pjlink::printable(entry) + "\"");
      continue;
    }
    if (dry_run) {
      KTV_INFO("PJlink connect " + entry + " command: " + (command ? pjlink_dry_run_name(*command) : ""));
      continue;
    }
    if (!command) continue;
    // The exchange, name look-up included, runs on a worker; its notices are the only trace.
    pjlink_queue().submit(
        {entry, ktv_pjlink::kDefaultPort, pjlink_passwords().password_for(entry, ktv_pjlink::kDefaultPort), *command});
  }
}

wxString ktv_playlistitem_pjlink::get_description() { return wxGetTranslation("This Item will send a PJLINK Command"); }

wxString ktv_playlistitem_pjlink::get_title() { return wxGetTranslation("PJLINK"); }

wxString ktv_playlistitem_pjlink::get_detail_text() { return " | " + wxString::FromUTF8(pjlink_action); }

void ktv_playlistitem_pjlink::update_cell_label() {
  set_text(cell_text.empty() ? get_title() + get_detail_text() : cell_text);
}

std::string ktv_playlistitem_pjlink::shown_password() const {
  for (const std::string& entry : pjlink_split_beamer_list(beamer_list)) {
    if (pjlink_host_is_valid(entry)) return pjlink_passwords().password_for(entry, ktv_pjlink::kDefaultPort);
  }
  return {};
}

void ktv_playlistitem_pjlink::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_PJLINK, [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_pjlink::draw_tab(t_playlistitem_panel& panel) {
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_pjlink>(*this, set); };
  ImGui::PushItemWidth(panel.quarter_width());
  const std::vector<std::string>& names = pjlink_command_names();
  int selected = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == pjlink_action) selected = static_cast<int>(i);
  }
  wxArrayString combo;
  for (const std::string& n : names) combo.Add(wxString::FromUTF8(n));
  if (ImGui::Combo("##z", &selected, imgui_combo_items(combo).c_str()) && selected >= 0) {
    const std::string chosen = names[static_cast<size_t>(selected)];
    apply([&chosen](ktv_playlistitem_pjlink& d) { d.pjlink_action = chosen; });
  }
  bool dry = dry_run;
  if (ImGui::Checkbox(tr("dry-run (no real action, info in log window)").c_str(), &dry)) {
    apply([dry](ktv_playlistitem_pjlink& d) { d.dry_run = dry; });
  }
  // The password goes into the machine's store for every projector of every selected item; it is
  // not part of the item, its undo steps or the playlist.
  std::string password = shown_password();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CharsNoBlank;
  if (!show_password) flags |= ImGuiInputTextFlags_Password;
  if (playlistitem_input_text(tr("Password").c_str(), password, flags)) {
    for (ktv_playlistitem* item : playlistitem_edit_targets(*this)) {
      auto* pjlink = dynamic_cast<ktv_playlistitem_pjlink*>(item);
      if (!pjlink) continue;
      for (const std::string& entry : pjlink_split_beamer_list(pjlink->beamer_list)) {
        if (pjlink_host_is_valid(entry))
          pjlink_passwords().set_password(entry, ktv_pjlink::kDefaultPort, password, false);
      }
    }
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) pjlink_passwords().save();
  std::fill(password.begin(), password.end(), '\0');
  ImGui::SameLine();
  ImGui::Checkbox(tr("(display password)").c_str(), &show_password);
  ImGui::PopItemWidth();

  ImGui::PushItemWidth(panel.two_fifths_width());
  ImGui::TextUnformatted(tr("Beamers:").c_str());
  std::vector<std::string> entries = pjlink_split_beamer_list(beamer_list);
  bool changed = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string text = entries[i];
    if (playlistitem_input_text(("##" + std::to_string(i)).c_str(), text, ImGuiInputTextFlags_EnterReturnsTrue)) {
      std::erase(text, ',');
      entries[i] = text;
      changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(("X##" + std::to_string(i)).c_str())) {
      entries[i].clear();
      changed = true;
    }
  }
  if (ImGui::Button(tr("Add a beamer").c_str())) {
    entries.push_back(tr("Enter the beamer IP"));
    changed = true;
  }
  if (changed) {
    // The cue's projectors share its password: a projector new to the list that has none stored
    // takes the one the field shows.
    const std::string current = shown_password();
    const std::string list = pjlink_join_beamer_list(entries);
    apply([&list](ktv_playlistitem_pjlink& d) { d.beamer_list = list; });
    bool stored = false;
    for (const std::string& entry : entries) {
      if (current.empty() || !pjlink_host_is_valid(entry) ||
          pjlink_passwords().has_password(entry, ktv_pjlink::kDefaultPort)) {
        continue;
      }
      pjlink_passwords().set_password(entry, ktv_pjlink::kDefaultPort, current, false);
      stored = true;
    }
    if (stored) pjlink_passwords().save();
  }
  ImGui::PopItemWidth();
}
