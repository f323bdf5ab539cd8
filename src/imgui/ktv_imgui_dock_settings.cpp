/*
 * Connects the dock layouts to ImGui's settings file through a settings handler. Sections are read
 * into a separate map, and apply_all moves those that finish_parse leaves non-empty into the kept
 * map, which write_all saves. The handler must be installed before ImGui loads the file.
 */
#include "imgui/ktv_imgui_dock_settings.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <map>

namespace {

std::map<std::string, ktv_imgui_dock_layout>& layouts() {
  static std::map<std::string, ktv_imgui_dock_layout> map;
  return map;
}

// Layouts being read: they replace the kept ones only once they are whole.
std::map<std::string, ktv_imgui_dock_layout>& reading() {
  static std::map<std::string, ktv_imgui_dock_layout> map;
  return map;
}

void* read_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
  // The map does not move its entries, so this pointer holds for the read_line calls that follow.
  // A repeated section starts from a blank layout.
  ktv_imgui_dock_layout& layout = reading()[name];
  layout = ktv_imgui_dock_layout{};
  return &layout;
}

void read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  static_cast<ktv_imgui_dock_layout*>(entry)->parse_line(line);
}

void apply_all(ImGuiContext*, ImGuiSettingsHandler*) {
  for (auto& [name, layout] : reading()) {
    layout.finish_parse();
    // Assigning keeps the entry in place, so references from imgui_dock_layout stay valid; hosts
    // absent from the file keep their layout.
    if (!layout.empty()) layouts()[name] = layout;
  }
  reading().clear();
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  for (const auto& [name, layout] : layouts()) {
    // imgui_dock_layout creates an empty entry for a host it does not know.
    if (layout.empty()) continue;
    out->appendf("[%s][%s]\n", handler->TypeName, name.c_str());
    const std::string text = layout.serialize();
    out->append(text.c_str(), text.c_str() + text.size());
    out->append("\n");
  }
}

}  // namespace

void imgui_dock_settings_install() {
  ImGuiContext& g = *GImGui;
  if (ImGui::FindSettingsHandler("KtvDock")) return;
  ImGuiSettingsHandler handler;
  handler.TypeName = "KtvDock";
  handler.TypeHash = ImHashStr("KtvDock");
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  handler.ApplyAllFn = apply_all;
  handler.WriteAllFn = write_all;
  g.SettingsHandlers.push_back(handler);
}

void imgui_dock_settings_forget() {
  layouts().clear();
  reading().clear();
}

ktv_imgui_dock_layout& imgui_dock_layout(const std::string& host_name) { return layouts()[host_name]; }

void imgui_dock_layout_changed() {
  if (ImGui::GetCurrentContext()) ImGui::MarkIniSettingsDirty();
}
