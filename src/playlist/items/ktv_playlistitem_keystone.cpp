#include "playlist/items/ktv_playlistitem_keystone.h"

#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <wx/intl.h>

namespace {

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

}  // namespace

std::span<const t_playlistitem_field<t_playlistitem_keystone_data>> ktv_playlistitem_keystone::fields() {
  using D = t_playlistitem_keystone_data;
  // Chosen with the file button of the item's tab.
  static const t_playlistitem_field<D> table[] = {{.attribute = "KeystoneFilename", .member = &D::keystone_filename}};
  return table;
}

ktv_playlistitem_keystone::ktv_playlistitem_keystone(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_KEYSTONE,
                                   t_playlistitem_frame_update::every_frame) {}

void ktv_playlistitem_keystone::action() {
  if (keystone_filename.find("ktvkeystone") == std::string::npos) return;
  struct stat st {};
  // A file that is not there: the mapping document asks for another when the operator plays the
  // cue by hand outside a running show; otherwise nobody is asked and the mapping stays.
  if ((::stat(keystone_filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) &&
      !(container && container->cue_may_ask_operator())) {
    const std::string notice = "PL020: The projection mapping file " + keystone_filename +
                               " of a Load Keystone cue cannot be read; the mapping stays as it was";
    KTV_INFO(notice);
    if (ktv_host* host = ktv_get_host()) host->host_show_notice(notice);
    return;
  }
  const auto& load = cue_system_links().load_mapping;
  if (!load) {
    KTV_INFO("PL020: A Load Keystone cue cannot load " + keystone_filename + ": there is no projection mapping here");
    return;
  }
  load(keystone_filename);  // the mapping document reports what it cannot read
}

wxString ktv_playlistitem_keystone::get_description() {
  return wxGetTranslation("This Item will load a Keystone File");
}

wxString ktv_playlistitem_keystone::get_title() { return wxGetTranslation("Load Keystone"); }

wxString ktv_playlistitem_keystone::get_detail_text() {
  const size_t slash = keystone_filename.find_last_of('/');
  return " - " +
         wxString::FromUTF8(slash == std::string::npos ? keystone_filename : keystone_filename.substr(slash + 1));
}

void ktv_playlistitem_keystone::update_cell_label() { playlistitem_label_from_title(*this); }

void ktv_playlistitem_keystone::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_KEYSTONE, [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_keystone::choose_keystone_file() {
  if (const auto path = cue_choose_file_or_clear("Choose a file of type ", "*.ktvkeystone2", keystone_filename)) {
    playlistitem_apply_edit<ktv_playlistitem_keystone>(
        *this, [&path](ktv_playlistitem_keystone& d) { d.keystone_filename = *path; });
  }
}

void ktv_playlistitem_keystone::draw_tab(t_playlistitem_panel& panel) {
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_keystone>(*this, set); };
  const std::string previous = keystone_filename;
  const std::string label = previous.empty() ? tr("...") + "##71" : previous;
  if (ImGui::Button(label.c_str(), ImVec2(panel.two_fifths_width(), 0))) choose_keystone_file();
  if (!previous.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", previous.c_str());
  ImGui::SameLine();
  if (ImGui::Button("X") && !previous.empty() && cue_confirm("Clear entry?")) {
    apply([](ktv_playlistitem_keystone& d) { d.keystone_filename.clear(); });
  }
}
