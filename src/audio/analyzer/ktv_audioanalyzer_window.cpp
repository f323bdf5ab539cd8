// The window "Audio Analyzer": the analysed device and channel, the presets, the dimmer and softness,
// the band histogram with the analyser sliders over it, and beside it the tap button, the beat circle
// and the beat slider with the tempo.

#include "audio/analyzer/ktv_audioanalyzer.h"

#include "audio/ktv_audio_rate.h"
#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "imgui/ktv_imgui_window_registry.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// ImGui takes UTF-8 text, hence the conversion from the wxWidgets string.
std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// "/generators/" "showtimeloop", bound once for the process.
bool show_beat_column() {
  // Static because bind_bool receives its address, which must remain valid after this call
  // returns. The initialiser of the second static makes the binding happen on the first call only.
  static std::atomic<bool> shown{true};
  static const bool bound = [] {
    ktv_singleton_ref<ktv_configuration> config;
    config->bind_bool("/generators/", "showtimeloop", true, &shown);
    return true;
  }();
  (void)bound;
  return shown.load();
}

// Rounds to whole units: 11025 gives "11kHz" and 689.06 gives "689Hz".
std::string mark_text(double hz) {
  char text[32];
  if (hz >= 1000) {
    std::snprintf(text, sizeof text, "%.0fkHz", hz / 1000);
  } else {
    std::snprintf(text, sizeof text, "%.0fHz", hz);
  }
  return text;
}

// Shows value as an index into names and writes it back only when the operator picks another
// entry. An index outside the list is therefore kept, not forced into range.
bool combo_of(const char* id, int32_t& value, const std::vector<std::string>& names, float width) {
  int v = value;
  ImGui::SetNextItemWidth(width);
  // ImGui passes the list to the callback as an untyped pointer, which is why the const is cast
  // away; the callback only reads it. The text pointers it returns stay valid because names
  // outlives the call.
  const bool changed = ImGui::Combo(
      id, &v,
      [](void* data, int i, const char** out) {
        const auto& list = *static_cast<const std::vector<std::string>*>(data);
        if (i < 0 || static_cast<size_t>(i) >= list.size()) return false;
        *out = list[static_cast<size_t>(i)].c_str();
        return true;
      },
      const_cast<std::vector<std::string>*>(&names), static_cast<int>(names.size()));
  if (changed) value = v;
  return changed;
}

}  // namespace

void ktv_audioanalyzer::draw_window() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1.0f));
  if (begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    imgui_window_registry_add_current(ktv_wptr<ktv_widget>(this));
    draw_contents();
  }
  // Runs whether or not begin_window answered true, as does the colour pop, so both pairs stay
  // balanced when the window's contents are not drawn.
  end_window();
  ImGui::PopStyleColor();
}

void ktv_audioanalyzer::draw_contents() {
  // Asked once per frame, so that opening the two columns and closing them below follow the same
  // answer even if the setting changes in between.
  const bool beat_column = show_beat_column();
  if (beat_column) {
    ImGui::Columns(2, "analyzer_beat", false);
    const float scale = main_window_scale_factor();
    // Leaves 90 scaled pixels for the beat column: at scale 1 a content edge at 800 gives the
    // first column 710. The floor of 50 keeps the width positive in a very narrow window.
    ImGui::SetColumnWidth(0, std::max(ImGui::GetWindowContentRegionMax().x - 90 * scale, 50.0f));
  }
  // The device row dereferences the audio manager without a test of its own, so this condition is
  // its precondition.
  if (*audio_ && (*audio_)->has_output()) draw_device_row();
  draw_frame();
  if (beat_column) {
    ImGui::NextColumn();
    draw_beat_column();
    ImGui::Columns(1);
  }
}

void ktv_audioanalyzer::draw_device_row() {
  ktv_audiomanager& audio = **audio_;
  const float scale = main_window_scale_factor();
  // The order matters: the index in this list is the stored device selection, 0 for "Device In"
  // and 1 for "Device Out".
  static const std::vector<std::string> devices = {translated("Device In"), translated("Device Out")};
  int32_t device = get_device_selection();
  if (combo_of("##DeviceAnalyze", device, devices, 100 * scale)) set_device_selection(device);
  ImGui::SameLine();
  const int count = audio.get_output_channel_count();
  // The names are rebuilt only when the channel count changes, not each frame. They count from 1
  // while the stored channel is the index from 0, so "Channel 1" is channel 0.
  if (channel_names_.size() != static_cast<size_t>(std::max(count, 0))) {
    channel_names_.clear();
    for (int i = 1; i <= count; ++i) channel_names_.push_back(translated("Channel ") + std::to_string(i));
  }
  int32_t channel = get_channel();
  if (combo_of("##ChannelAnalyze", channel, channel_names_, 100 * scale)) set_channel(channel);
  ImGui::SameLine();
  // The device side the analyser listens to: 0 the input (direction 1), 1 the output.
  const int direction = device == 1 ? 0 : 1;
  const int position = audio.get_selected_device(direction);
  const std::vector<std::string> names = audio.list_device_names(direction);
  // A position outside the list, such as a negative one, shows the "no devices" text in place of a
  // name.
  const std::string shown = position >= 0 && static_cast<size_t>(position) < names.size()
                                ? names[static_cast<size_t>(position)]
                                : translated(direction == 1 ? "No in devices" : "No out devices");
  // Serves as a label only: its click is ignored, and the tooltip repeats the name in case the
  // button cuts it off.
  ImGui::Button(shown.c_str());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown.c_str());
  ImGui::SameLine();
  if (ImGui::Button(translated("Presets").c_str())) ImGui::OpenPopup("presets_popup");
  draw_presets_popup();
  if (const std::string notice = source_notice(); !notice.empty()) {
    ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.2f, 1.0f), "%s", notice.c_str());
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", translated("This system has no sound input device, so \"Device In\" analyses nothing.\n"
                                         "\"Device Out\" analyses what the program plays.")
                                  .c_str());
    }
  }
}

std::string ktv_audioanalyzer::source_notice() const {
  // The notice concerns only the input side, and it needs a manager with an output because the
  // device row is not drawn otherwise.
  if (get_device_selection() == 1 || !*audio_ || !(*audio_)->has_output()) return {};
  const ktv_audiomanager& audio = **audio_;
  const int position = audio.get_selected_device(1);
  if (position >= 0 && static_cast<size_t>(position) < audio.input_devices().size()) return {};
  return translated("No input device: nothing to hear. \"Device Out\": the program's sound");
}

void ktv_audioanalyzer::draw_presets_popup() {
  const float scale = main_window_scale_factor();
  ImGui::SetNextWindowSize(ImVec2(220 * scale, 0));
  if (!ImGui::BeginPopup("presets_popup")) return;
  // The stored presets are read when the popup opens, not on every frame it stays open.
  if (ImGui::IsWindowAppearing()) user_presets = read_user_presets();
  bool open_name = false;
  // Choosing this must not close the list, because the name dialog is opened inside this popup and
  // would go with it.
  if (ImGui::Selectable(translated("Add to presets").c_str(), false, ImGuiSelectableFlags_DontClosePopups))
    open_name = true;
  ImGui::Columns(2, "presets_columns", false);
  ImGui::SetColumnWidth(0, 180 * scale);
  int row = 0;
  // Clicks are only noted inside the loops and carried out after them, since delete_preset gets
  // the very vector being walked. The chosen text is held as a copy, so it does not depend on the
  // list afterwards.
  int deleted = -1;
  std::string applied;
  for (const std::string& p : builtin_presets) {
    if (ImGui::Selectable(p.c_str())) applied = p;
    ImGui::NextColumn();
    // The second step passes over the delete column, which stays empty for the built-in presets.
    ImGui::NextColumn();
    ++row;
  }
  for (size_t i = 0; i < user_presets.size(); ++i, ++row) {
    if (ImGui::Selectable(user_presets[i].c_str())) applied = user_presets[i];
    ImGui::NextColumn();
    // The part after "##" is not shown but makes each button's ID distinct. The row number runs on
    // from the built-in presets: with two of those, the first user preset has "X##2".
    if (ImGui::SmallButton(("X##" + std::to_string(row)).c_str())) deleted = static_cast<int>(i);
    ImGui::NextColumn();
  }
  ImGui::Columns(1);
  if (deleted >= 0) delete_preset(user_presets, static_cast<size_t>(deleted));
  if (!applied.empty()) apply_preset(applied);

  if (open_name) ImGui::OpenPopup("Enter preset name");
  if (ImGui::BeginPopupModal("Enter preset name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Refilled from preset_name_ on every frame and copied back after the input, so the member
    // carries the text between frames. The buffer holds 2048 bytes and the terminator; anything
    // longer is cut.
    char buffer[2049] = {};
    std::snprintf(buffer, sizeof buffer, "%s", preset_name_.c_str());
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputText("##preset_name", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    preset_name_ = buffer;
    // Taken once, so that the style push and pop below agree. With an empty name neither Enter nor
    // the button adds anything, and the dialog stays open.
    const bool empty = preset_name_.empty();
    bool add = entered && !empty;
    ImGui::BeginDisabled(empty);
    if (empty) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    if (ImGui::Button(translated("Add").c_str(), ImVec2(80, 0)) && !empty) add = true;
    if (empty) ImGui::PopStyleVar();
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool cancel = ImGui::Button(translated("Cancel").c_str(), ImVec2(80, 0));
    if (add) add_preset(preset_name_);
    if (add || cancel) {
      // CloseCurrentPopup acts on the popup being built at that moment. The first call closes the
      // name dialog; only after its EndPopup does the second reach the presets list around it.
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::EndPopup();
    }
  }
  ImGui::EndPopup();
}

void ktv_audioanalyzer::draw_frame() {
  const float scale = main_window_scale_factor();
  const ImVec2 frame_size = ImGui::GetContentRegionAvail();
  if (!ImGui::BeginChild("AudioAnalyzerFrame", frame_size, true,
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    // ImGui wants EndChild even when BeginChild answered false.
    ImGui::EndChild();
    return;
  }
  const float slider_width = 16 * scale;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float height = std::max(avail.y, 10.0f);
  // The dimmer on a fourth-root scale from 20 (top) to 4000, the softness from 0 to 1.
  const float dimmer = get_dimmer();
  // The clamp comes before the root because a dimmer below 20 would give a negative base and no
  // valid number. A dimmer of 268.75 gives 0.0625, whose fourth root puts the handle at 0.5; the
  // fourth power below turns 0.5 back into 268.75.
  float t = static_cast<float>(std::pow(std::clamp((dimmer - 20) / 3980, 0.0f, 1.0f), 0.25));
  if (imgui_widget_slider("##AnalyzerDimmer", ImVec2(slider_width, height), &t, 1.0f, 0.0f, "", 0, false))
    set_dimmer(20 + 3980 * std::pow(std::clamp(t, 0.0f, 1.0f), 4.0f));
  ImGui::SameLine();
  // The setter accepts up to 2 but the slider ends at 1, so a loaded softness of 1.5 stays in
  // force until the slider reports a change.
  float softness = get_softness();
  if (imgui_widget_slider("##AnalyzerSoftness", ImVec2(slider_width, height), &softness, 0.0f, 1.0f, "", 0, false))
    set_softness(std::clamp(softness, 0.0f, 1.0f));
  ImGui::SameLine();

  // Kept because the marks and the sliders' canvas are laid over this same rectangle after the
  // histogram has moved the cursor on.
  const ImVec2 graph_at = ImGui::GetCursorScreenPos();
  const ImVec2 graph_size(std::max(ImGui::GetContentRegionAvail().x, 10.0f), height);
  const std::array<float, kAnalyzerBandCount> bands = analysis.smoothed_bands();
  // The dimmer is the value at full height, so a lower one makes the bars taller. FLT_MAX lets
  // ImGui scale to the data itself.
  ImGui::PlotHistogram("##AudioAnalyzerGraph", bands.data(), static_cast<int>(bands.size()), 0, nullptr, 0,
                       dimmer > 0 ? dimmer : FLT_MAX, graph_size);
  // The frequency marks: the octaves of the spectrum at their places, named by their frequency at the
  // analysed stream's rate (the program's output rate while no stream is open).
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float mark_font = ImGui::GetFontSize() * 0.7f;
  const double stream_rate = *audio_ ? (*audio_)->get_samplerate() : 0;
  for (const t_analyzer_frequency_mark& mark :
       analyzer_frequency_marks(stream_rate > 0 ? stream_rate : audio_output_sample_rate())) {
    // The place is a fraction of the graph's width: 0.25 on a graph 400 wide lies 100 pixels from
    // its left edge.
    const float x = graph_at.x + graph_size.x * mark.place;
    list->AddLine(ImVec2(x, graph_at.y), ImVec2(x, graph_at.y + graph_size.y), IM_COL32(255, 255, 255, 127));
    list->AddText(ImGui::GetFont(), mark_font, ImVec2(x + 2, graph_at.y + graph_size.y - mark_font - 2),
                  IM_COL32(255, 255, 255, 255), mark_text(mark.hz).c_str());
  }

  // The sliders' canvas over the graph; its menu makes a slider where it was opened.
  ImGui::SetCursorScreenPos(graph_at);
  // No padding of its own (the padding is taken when the child begins; its menus keep the style's).
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool canvas_shown = ImGui::BeginChild(
      "AnalizerSlidersCanvas", graph_size, false,
      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (canvas_shown) {
    const ImVec2 canvas_at = ImGui::GetCursorScreenPos();
    // Gives the context menu an item to attach to across the whole graph. The cursor then returns
    // to the corner so that the sliders are drawn over the same area.
    ImGui::InvisibleButton("##render_analizer_canvas", graph_size);
    if (ImGui::BeginPopupContextItem("Create Clip")) {
      // Taken before the item: choosing it closes the popup, whose opening position then goes.
      const float x = ImGui::GetMousePosOnOpeningCurrentPopup().x - canvas_at.x;
      // A menu opened 100 pixels into a graph 400 wide creates the slider at 0.25; the clamp keeps
      // the position within the graph.
      if (ImGui::MenuItem(translated("Create new slider").c_str()))
        add_slider(std::clamp(x / graph_size.x, 0.0f, 1.0f), 0.05f, 0.5f);
      ImGui::EndPopup();
    }
    ImGui::SetCursorScreenPos(canvas_at);
    draw_sliders(graph_size.x);
  }
  ImGui::EndChild();
  ImGui::EndChild();
}

void ktv_audioanalyzer::draw_beat_column() {
  const float w = std::max(ImGui::GetContentRegionAvail().x, 20.0f);
  int32_t type;
  {
    ktv_singleton_ref<ktv_configuration> config;
    type = config->get_int("/generators/", "beatdetectiontype", BEAT_DETECTION_AUDIO);
  }
  if (type == BEAT_DETECTION_TAP) {
    // Once enough taps are counted the button is disabled, and it stays so until tap_count falls
    // below the limit again.
    const bool full = tempo.tap_count() >= ktv_audio_tempo::kTapsForTempo;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.8f, 0, 0, 0.8f));
    ImGui::BeginDisabled(full);
    tap_button.imgui_draw("beat_tap", ImVec2(w, 0));
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
  }
  beat_circle.imgui_draw("beat_circle", ImVec2(w, w));
  char name[32];
  // The tempo text is both the slider's widget name and the line beneath it; 120 gives "bpm
  // 120.00".
  std::snprintf(name, sizeof name, "bpm %.02f", get_bpm());
  beat_slider.set_name(name);
  // Keeps one line of text free under the slider for the tempo: 300 pixels left and a line of 20
  // give a height of 280, never less than 10.
  const float slider_height = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(), 10.0f);
  beat_slider.imgui_draw("##beatslider", ImVec2(w, slider_height));
  ImGui::TextUnformatted(name);
}
