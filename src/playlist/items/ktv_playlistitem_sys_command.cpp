#include "playlist/items/ktv_playlistitem_sys_command.h"

#include "core/ktv_document_load.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "platform/process_launch.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>

#include <filesystem>

namespace {

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

}  // namespace

std::optional<std::vector<std::string>> sys_command_split(const std::string& line, std::string* why) {
  std::vector<std::string> argv;
  std::string current;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) argv.push_back(std::move(current));
      current.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (i + 1 >= line.size()) {
        if (why) *why = "it ends with a backslash";
        return std::nullopt;
      }
      current += line[++i];
    } else if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) {
        if (why) *why = "a single quote is not closed";
        return std::nullopt;
      }
      current.append(line, i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\')) ++j;
        current += line[j];
      }
      if (j >= line.size()) {
        if (why) *why = "a double quote is not closed";
        return std::nullopt;
      }
      i = j;
    } else {
      current += c;
    }
  }
  if (in_word) argv.push_back(std::move(current));
  return argv;
}

std::string sys_command_quote(const std::string& path) {
  if (path.find_first_of(" \t\n\r\"'\\") == std::string::npos) return path;
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::optional<std::vector<std::string>> sys_command_arguments(const std::string& line,
                                                              const std::string& working_directory, std::string* why) {
  const auto file_in_folder = [&](const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p(path);
    return std::filesystem::is_regular_file(p.is_absolute() ? p : std::filesystem::path(working_directory) / p, ec);
  };
  std::optional<std::vector<std::string>> argv = sys_command_split(line, why);
  // Only a path (with a separator) is taken whole: a bare name is looked for on the search path.
  const bool whole_is_program = line.find('/') != std::string::npos && file_in_folder(line);
  if (whole_is_program && (!argv || argv->empty() || !file_in_folder((*argv)[0])))
    return std::vector<std::string>{line};
  return argv;
}

std::span<const t_playlistitem_field<t_playlistitem_sys_command_data>> ktv_playlistitem_sys_command::fields() {
  using D = t_playlistitem_sys_command_data;
  // Edited in the item's own tab: file and folder buttons, and the dry-run switch.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "SystemCommandExecutable", .member = &D::executable},
      {.attribute = "SystemCommandWorkingDirectory", .member = &D::working_directory},
      {.attribute = "OnlyDoDryRun", .member = &D::dry_run, .read = t_playlistitem_read::whole_int},
  };
  return table;
}

ktv_playlistitem_sys_command::ktv_playlistitem_sys_command(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_SYS_COMMAND,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::none) {}

void ktv_playlistitem_sys_command::action() {
  if (executable.empty()) return;
  bool dry = dry_run;
  if (!dry && ktv_document_load_scope::active()) {
    KTV_INFO("PL016: A System Command cue does not run while a file is being read; shown only: " + executable);
    dry = true;
  } else if (!dry && !cue_system_commands_allowed()) {
    KTV_INFO(
        "PL015: System Command cues are switched off on this computer (Stability settings: \"Cues may start "
        "programs\"); shown only: " +
        executable);
    dry = true;
  }
  if (dry) {
    if (cue_system_links().show_notice) cue_system_links().show_notice(executable, tr("System Command"));
    return;
  }
  std::string why;
  const std::optional<std::vector<std::string>> argv = sys_command_arguments(executable, working_directory, &why);
  if (!argv || argv->empty()) {
    KTV_INFO(
        "PL005: Could not start process in ktv_playlistitem_sys_command::action: the command line cannot be "
        "read (" +
        (why.empty() ? std::string("it names no program") : why) + ")");
    return;
  }
  switch (ktv::platform::start_detached_in(*argv, working_directory)) {
    case ktv::platform::t_start_result::started:
      return;
    case ktv::platform::t_start_result::bad_folder:
      KTV_INFO("PL006: Could not change directory in ktv_playlistitem_sys_command::action (\"" + working_directory +
               "\")");
      return;
    case ktv::platform::t_start_result::not_started:
      KTV_INFO("PL005: Could not start process in ktv_playlistitem_sys_command::action (\"" + (*argv)[0] + "\")");
      return;
  }
}

wxString ktv_playlistitem_sys_command::get_description() {
  return wxGetTranslation("This Item will Execute a System Executable Command");
}

wxString ktv_playlistitem_sys_command::get_title() { return wxGetTranslation("System Command"); }

void ktv_playlistitem_sys_command::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_sys_command::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_SYS_COMMAND,
                            [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_sys_command::draw_tab(t_playlistitem_panel& panel) {
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_sys_command>(*this, set); };
  const float width = panel.two_fifths_width();
  if (ImGui::Button(executable.empty() ? "...##1" : (executable + "##1").c_str(), ImVec2(width, 0))) {
    if (const auto chosen = cue_choose_file(tr("Choose a file of type"), "*", executable)) {
      const std::string path = *chosen;
      // Stored as a command line: a path with blanks in quotes, so it is the program as a whole.
      const std::string line = sys_command_quote(path);
      apply([&line](ktv_playlistitem_sys_command& d) { d.executable = line; });
      if (working_directory.empty()) {
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) working_directory = slash == 0 ? "/" : path.substr(0, slash);
      }
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("X##1") && !executable.empty() && cue_confirm("Clear entry?")) {
    apply([](ktv_playlistitem_sys_command& d) { d.executable.clear(); });
  }
  ImGui::SameLine();
  imgui_help_marker(tr("Enter e.g. /usr/local/bin/app \"an argument\"").c_str());
  if (ImGui::Button(working_directory.empty() ? "...##2" : (working_directory + "##2").c_str(), ImVec2(width, 0))) {
    const wxString folder =
        wxDirSelector(wxGetTranslation("Choose Working Directory"), wxString::FromUTF8(working_directory));
    if (!folder.empty()) {
      const std::string chosen = folder.utf8_string();
      apply([&chosen](ktv_playlistitem_sys_command& d) { d.working_directory = chosen; });
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("X##2") && !working_directory.empty() && cue_confirm("Clear entry?")) {
    apply([](ktv_playlistitem_sys_command& d) { d.working_directory.clear(); });
  }
  ImGui::SameLine();
  imgui_help_marker(tr("Enter Working Directory, e.g. /home/show/").c_str());
  bool dry = dry_run;
  if (ImGui::Checkbox(tr("dry-run (only dialog, no real action)").c_str(), &dry)) {
    apply([dry](ktv_playlistitem_sys_command& d) { d.dry_run = dry; });
  }
  if (!dry_run && !cue_system_commands_allowed()) {
    ImGui::TextWrapped("%s", tr("Programs are not started on this computer until \"Cues may start programs\" is "
                                "switched on in the Stability settings.")
                                 .c_str());
  }
}
