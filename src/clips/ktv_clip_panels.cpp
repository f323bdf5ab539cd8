// The clip's editing panels: the tab bar with the media information, the shader filter and the audio
// routing, drawn inside the caller's GUI window. Every GUI id carries the caller's suffix, so that
// several clips can be shown at once. GUI thread.

#include "clips/ktv_clip.h"

#include "core/ktv_configuration.h"
#include "effects/ktv_effectmanager.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kShaderSection = "/windows/misc/clip/shaders";
constexpr const char* kShaderFilterKey = "shader_filter";
constexpr size_t kShaderFilterBytes = 2047;

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// One filtered name list serves every clip: only one panel is edited at a time.
std::vector<std::string>& shared_filtered_names() {
  static std::vector<std::string> names;
  return names;
}

void label_line(const std::string& label, const std::string& value) {
  const std::string line = translated(label.c_str()) + ": " + value;
  ImGui::TextUnformatted(line.c_str());
}

}  // namespace

std::vector<std::string> clip_filter_shader_names(const std::vector<std::string>& names, const std::string& filter) {
  if (filter.empty()) return names;
  const std::string wanted = lower(filter);
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (lower(name).find(wanted) != std::string::npos) kept.push_back(name);
  }
  return kept;
}

std::string clip_shorten_middle(const std::string& text, size_t keep) {
  const wxString wide = wxString::FromUTF8(text);
  if (wide.length() <= 2 * keep) return text;
  return (wide.Left(keep) + "..." + wide.Right(keep)).utf8_string();
}

const std::vector<std::string>& clip_filtered_shader_names() { return shared_filtered_names(); }

void ktv_clip::set_shader_filter(bool on, const std::string& text) {
  shader_filter_read_ = true;
  filter_shaders = on ? 1 : 0;
  shader_filter_text = on ? text.substr(0, kShaderFilterBytes) : std::string();
  if (on) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(kShaderSection, kShaderFilterKey, shader_filter_text);
  }
  shader_filter_changed_ = true;
}

void ktv_clip::read_shader_filter() {
  if (shader_filter_read_) return;
  shader_filter_read_ = true;
  ktv_singleton_ref<ktv_configuration> config;
  shader_filter_text = config->get_string(kShaderSection, kShaderFilterKey, "");
}

void ktv_clip::imgui_draw_shaders_tab(const std::string& suffix) {
  if (!has_panel_widgets()) return;
  read_shader_filter();
  // A change made since the last draw (here or through set_shader_filter) is taken up by this one.
  if (imgui_checkbox((translated("Filter Shaders") + "##" + suffix).c_str(), filter_shaders))
    shader_filter_changed_ = true;
  if (!filter_shaders && !shader_filter_text.empty()) {
    shader_filter_text.clear();
    shader_filter_changed_ = true;
  }
  ImGui::BeginDisabled(!filter_shaders);
  char buffer[kShaderFilterBytes + 1] = {};
  shader_filter_text.copy(buffer, kShaderFilterBytes);
  ImGui::SetNextItemWidth(80 * ImGui::GetIO().FontGlobalScale);
  if (ImGui::InputText(("##fx_filter_textinput" + suffix).c_str(), buffer, sizeof buffer)) {
    set_shader_filter(true, buffer);
  }
  ImGui::SameLine();
  if (ImGui::Button(("X##fx_filter_clear" + suffix).c_str())) set_shader_filter(true, "");
  ImGui::EndDisabled();
  const std::vector<std::string> all =
      g_effectmanager ? g_effectmanager->get_effect_names() : std::vector<std::string>();
  shared_filtered_names() = clip_filter_shader_names(all, shader_filter_text);
  imgui_draw_effect_slots(suffix);
  shader_filter_changed_ = false;
}

bool clip_media_is_sound_only(const ktv_cached_media& media) {
  return media.video_codec_name.empty() && !media.audio_codec_name.empty();
}

void ktv_clip::imgui_draw_media_info(const std::string& suffix) {
  if (!media) return;
  std::string name = media->get_filename();
  if (name.find("(ktv_text)") != std::string::npos) {
    name.clear();
  } else {
    const std::string info = media->get_info_text(ktv_wptr<ktv_clip>(this));
    if (!info.empty()) name += " " + info;
  }
  const std::string whole = translated("Name") + ": " + name;
  const float width = ImGui::GetContentRegionAvail().x;
  std::string shown = whole;
  if (ImGui::CalcTextSize(whole.c_str()).x > width && ImGui::GetFontSize() > 0) {
    const auto keep = static_cast<size_t>(std::max(width / (ImGui::GetFontSize() / 3), 0.0f) / 2);
    shown = clip_shorten_middle(whole, keep);
  }
  ImGui::TextUnformatted(shown.c_str());
  if (shown != whole && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", whole.c_str());
  media_info_name_line = shown;
  // A media that cannot show its source says why and where its file was looked for; the stand-in's
  // own size and length are no facts of that file.
  if (const std::string reason = media->unavailable_reason(); !reason.empty()) {
    label_line("Missing", reason);
    if (const std::string place = missing_media_location(*media); !place.empty()) label_line("Looked for", place);
    if (media->get_type() == MEDIA_TYPE_DUMMY) return;
  }
  // A sound file has no picture of its own (its size is its symbol's): its length in seconds.
  if (clip_media_is_sound_only(*media)) {
    char seconds[32];
    const double length_ms = media->frame_count() * static_cast<double>(media->frame_ms());
    std::snprintf(seconds, sizeof seconds, "%.1f s", length_ms / 1000);
    label_line("Length", seconds);
  } else {
    label_line("Size", std::to_string(media->width()) + "x" + std::to_string(media->height()));
  }
  if (media->frame_ms() > 0 && !clip_media_is_sound_only(*media)) {
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.2f", 1000.0 / media->frame_ms());
    label_line("Length", std::to_string(media->frame_count()) + "/" + fps + "fps");
  }
  if (!media->video_codec_name.empty()) {
    label_line("Video", media->video_codec_name + " / " + media->pixel_format_name);
  }
  if (!media->audio_codec_name.empty()) {
    label_line("Audio", media->audio_codec_name);
    label_line("Channels",
               std::to_string(media->audio_channels) + " / " + std::to_string(media->audio_samplerate) + " Hz");
    label_line("Audio Bitrate", std::to_string(media->audio_bitrate));
  }
  (void)suffix;
}

void ktv_clip::imgui_draw_media_tab(const std::string& suffix) {
  if (!has_panel_widgets()) return;
  if (open_button->imgui_draw("open" + suffix, ImVec2(0, 0)) && g_globalmediacache && g_globalmediacache->load(true)) {
    open_file(g_globalmediacache->current_file(), true);
  }
  // The combos tell the clip (children 24 and 26), which opens the chosen entry.
  refresh_live_media_list();
  live_media_combo->imgui_draw(translated("Live Media") + "##live" + suffix, ImVec2(0, 0));
  // "New Richtext", or "Edit Richtext" while the clip shows a rich text: pressing it acts at once.
  if (richtext_combo->imgui_draw("##new rich text" + suffix, ImVec2(0, 0)))
    on_media_combo_chosen(CLIP_CHILD_RICHTEXT_COMBO);
  if (!media) return;
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::TextUnformatted(translated(clip_media_is_sound_only(*media) ? "Audio Info" : "Video Info").c_str());
  imgui_draw_media_info(suffix);
  if (media->is_flag_45()) {
    ImGui::Dummy(ImVec2(0, 10));
    if (reload_button->imgui_draw("reload" + suffix, ImVec2(0, 0))) reload_media();
  }
}

bool ktv_clip::imgui_draw_audio_tab(const std::string& suffix) {
  audio_channels.panel_origin = ImGui::GetCursorPos();
  // A routing entry set through IO since the last hand-over.
  if (media && audio_channels.get_routing() != handed_routing_) apply_audio_mapping();
  ImGui::TextUnformatted(translated("Clip").c_str());
  bool changed = false;
  if (media && media->has_audio()) {
    const ImVec2 after_text = ImGui::GetCursorPos();
    changed |= audio_channels.imgui_draw_outputs();
    ImGui::SetCursorPos(after_text);
    changed |= audio_channels.imgui_draw_inputs();
    audio_channels.imgui_draw_links();
    ImGui::SetCursorPos(after_text);
    float fade = audiofade_slider->get_scaled_value();
    const float size = ImGui::GetFontSize();
    if (imgui_level_slider(("##" + suffix).c_str(), ImVec2(size, 5.5f * size), &fade, -1, nullptr, 0, 2)) {
      audiofade_slider->set_scaled_value(fade, true);
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      audiofade_slider->reset_to_default();
    }
    ImGui::TextUnformatted(translated("Cascaded Fade").c_str());
    ImGui::SameLine();
    cascading_choice.imgui_draw("##Cascaded Fade" + suffix, ImVec2(0, 0));
  } else {
    changed |= audio_channels.imgui_draw_outputs();
    ImGui::TextUnformatted(translated("No Audio").c_str());
  }
  if (changed) apply_audio_mapping();
  return changed;
}

void ktv_clip::imgui_draw_tabs(const std::string& suffix) {
  create_panel_widgets();  // the tabs' combos and buttons, once the panel is first shown
  if (!ImGui::BeginTabBar(("clip_fxpanel" + suffix).c_str())) return;
  const auto tab = [&](const char* label, auto&& body) {
    // "##tab" keeps a suffix that starts with "##" from making "###", which would give every tab
    // the same identifier (and show only the last one).
    if (ImGui::BeginTabItem((translated(label) + "##tab" + suffix).c_str())) {
      ImGui::BeginChild("RenderWidgetsTabItem", ImVec2(0, 0));
      body();
      ImGui::EndChild();
      ImGui::EndTabItem();
    }
  };
  tab("Media", [&] { imgui_draw_media_tab(suffix); });
  tab("Shaders", [&] { imgui_draw_shaders_tab(suffix); });
  tab("Audio", [&] { imgui_draw_audio_tab(suffix); });
  draw_imgui_tab(translated("Tags"), ImVec2(0, 0));
  ImGui::EndTabBar();
}
