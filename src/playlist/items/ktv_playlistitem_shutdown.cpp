#include "playlist/items/ktv_playlistitem_shutdown.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

std::string command_text(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

void start_poweroff() {
  const std::vector<std::string> argv = shutdown_system_command();
  const auto& start = cue_system_links().start_program;
  if (!start || !start(argv)) {
    KTV_ERROR("PL018: The computer could not be shut down: \"" + command_text(argv) + "\" could not be started");
  }
}

void notice(const std::string& message) {
  if (cue_system_links().show_notice) cue_system_links().show_notice(message, tr("Would shutdown system"));
}

}  // namespace

std::vector<std::string> shutdown_system_command() { return {"systemctl", "poweroff"}; }

std::string& format_int64(std::string& text, int64_t value) {
  text += std::to_string(value);
  return text;
}

std::span<const t_playlistitem_field<t_playlistitem_shutdown_data>> ktv_playlistitem_shutdown::fields() {
  using D = t_playlistitem_shutdown_data;
  // Edited in the item's own tab, each delay beside its switch.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "SoftwareShutdown", .member = &D::software_shutdown_ms, .read = t_playlistitem_read::whole_int},
      {.attribute = "SystemShutdown", .member = &D::system_shutdown_ms, .read = t_playlistitem_read::whole_int},
      {.attribute = "DoSoftware", .member = &D::do_software, .read = t_playlistitem_read::whole_int},
      {.attribute = "DoSystem", .member = &D::do_system, .read = t_playlistitem_read::whole_int},
      {.attribute = "OnlyDryRun", .member = &D::dry_run, .read = t_playlistitem_read::whole_int},
  };
  return table;
}

ktv_playlistitem_shutdown::ktv_playlistitem_shutdown(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_SHUTDOWN, t_playlistitem_frame_update::every_frame,
                                   t_playlistitem_first_step::none) {}

void ktv_playlistitem_shutdown::action() {
  const int64_t now = frame_clock_millis();
  std::string condition = "millis > ";
  if (do_software) {
    add_condition(format_int64(condition, now + std::max<int32_t>(software_shutdown_ms, 0)), ktv_wptr<ktv_widget>(this),
                  kSoftwareDue, true);
  } else if (do_system) {
    add_condition(format_int64(condition, now + std::max<int32_t>(system_shutdown_ms, 0)), ktv_wptr<ktv_widget>(this),
                  kSystemDue, true);
  }
}

void ktv_playlistitem_shutdown::on_child_event(const t_widget_event& event) {
  const int32_t id = event.child();
  if (id == kSoftwareDue || id == kSystemDue) execute(id == kSystemDue);
}

void ktv_playlistitem_shutdown::execute(bool system_due) {
  bool system_live = false;
  if (do_system) {
    bool dry = dry_run;
    if (!dry && !cue_system_shutdown_allowed()) {
      KTV_INFO(
          "PL017: Shutdown cues may not shut this computer down (Stability settings: \"Cues may shut the computer "
          "down\"); shown only");
      dry = true;
    }
    if (dry) {
      notice("System Shutdown\n" + command_text(shutdown_system_command()));
    } else {
      system_live = true;
    }
  }
  if (system_due || !do_software) {
    if (system_live) start_poweroff();
    return;
  }
  if (dry_run) {
    notice("Software Shutdown");
    return;
  }
  const auto& close = cue_system_links().close_program;
  if (!close) {
    KTV_INFO("PL019: A Shutdown cue cannot close the program here: there is no main window");
    return;
  }
  // The computer goes down only after the program has closed in order.
  close(system_live ? std::function<void()>(start_poweroff) : std::function<void()>());
}

wxString ktv_playlistitem_shutdown::get_description() {
  return wxGetTranslation("This Item will Issue System Shutdown and Software Shutdown Commands");
}

wxString ktv_playlistitem_shutdown::get_title() { return wxGetTranslation("Shutdown Command"); }

void ktv_playlistitem_shutdown::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_shutdown::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_SHUTDOWN, [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_shutdown::draw_tab(t_playlistitem_panel& panel) {
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_shutdown>(*this, set); };
  ImGui::PushItemWidth(panel.quarter_width());
  bool flag = do_software;
  if (ImGui::Checkbox("##Software", &flag)) apply([flag](ktv_playlistitem_shutdown& d) { d.do_software = flag; });
  ImGui::SameLine();
  if (do_software) {
    int v = software_shutdown_ms;
    if (imgui_drag_int((tr("Software Shutdown (ms)") + "##65").c_str(), v, 1000.0f, 0, 3600000)) {
      apply([v](ktv_playlistitem_shutdown& d) { d.software_shutdown_ms = v; });
    }
  } else {
    ImGui::TextUnformatted(tr("Software Shutdown").c_str());
  }
  flag = do_system;
  if (ImGui::Checkbox("##System", &flag)) apply([flag](ktv_playlistitem_shutdown& d) { d.do_system = flag; });
  ImGui::SameLine();
  if (do_system) {
    int v = system_shutdown_ms;
    if (imgui_drag_int((tr("System Shutdown (ms)") + "##86").c_str(), v, 1000.0f, std::max(software_shutdown_ms, 0),
                       3600000)) {
      apply([v](ktv_playlistitem_shutdown& d) { d.system_shutdown_ms = v; });
    }
    ImGui::SameLine();
    imgui_help_marker(tr("Alone, the computer shuts down after this delay; in combination with software shutdown "
                         "it shuts down as soon as the program has closed")
                          .c_str());
  } else {
    ImGui::TextUnformatted(tr("System Shutdown").c_str());
  }
  ImGui::PopItemWidth();
  flag = dry_run;
  if (ImGui::Checkbox(tr("dry-run (only dialog, no real action)").c_str(), &flag)) {
    apply([flag](ktv_playlistitem_shutdown& d) { d.dry_run = flag; });
  }
}
