#include "imgui/ktv_imgui.h"

#include "core/ktv_globals.h"
#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_reader.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_backend.h"
#include "imgui/ktv_imgui_dock_settings.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_window_registry.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/event.h>

#include <algorithm>
#include <cfloat>
#include <vector>

void imgui_window_dummies_clear();
void imgui_window_dummies_prune();

namespace {

constexpr uint64_t kMaxLayoutFileBytes = 4u << 20;

struct integration_state {
  bool initialised = false;
  std::string ini_path;  // the layout file; lives as long as the context
  ImFont* default_font = nullptr;
  ImFont* large_font = nullptr;
  std::string pending_name;
  std::string pending_mark;   // non-empty while a name is pending
  std::string returned_name;  // the name handed out by the last query (valid until the next)
};

integration_state& st() {
  static integration_state s;
  return s;
}

// The characters the GUI fonts carry: Latin with its extensions, Greek, Cyrillic, general punctuation
// and currency signs, so that text typed in those scripts is shown.
const ImWchar* text_glyph_ranges() {
  static const ImWchar ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF,
                                   0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0};
  return ranges;
}

const ImWchar* icon_glyph_ranges() {
  static const ImWchar ranges[] = {0xF000, 0xF2E0, 0};
  return ranges;
}

ImFont* add_font(ImGuiIO& io, const std::string& skin_name, float size, const ImWchar* ranges, bool merge,
                 float min_advance_x) {
  const std::string file = imgui_font_file(skin_name);
  if (file.empty()) return nullptr;  // a missing font is simply not added
  ImFontConfig config;
  config.MergeMode = merge;
  config.GlyphMinAdvanceX = min_advance_x;
  return io.Fonts->AddFontFromFileTTF(file.c_str(), size, &config, ranges);
}

void load_fonts(ImGuiIO& io, float scale) {
  const float small = kImguiFontSizeSmall * scale, medium = kImguiFontSizeMedium * scale;
  const float large = kImguiFontSizeExtraLarge * scale;
  st().default_font = add_font(io, "monda/Monda-Bold.ttf", medium, text_glyph_ranges(), false, 0);
  if (st().default_font) {
    add_font(io, "icon/fontawesome-webfont.ttf", small, icon_glyph_ranges(), true, medium);
    io.FontDefault = st().default_font;
  }
  st().large_font = add_font(io, "monda/Monda-Bold.ttf", large, text_glyph_ranges(), false, 0);
  if (st().large_font) add_font(io, "icon/fontawesome-webfont.ttf", large, icon_glyph_ranges(), true, medium);
  if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
}

void set_style(float scale) {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowBorderSize = 1;
  style.FrameBorderSize = 1;
  style.FramePadding.y = 0;
  style.ItemInnerSpacing.y = 4;
  style.ScrollbarSize = 16;
  style.ScrollbarRounding = 0;
  style.GrabMinSize = 12;
  style.ScaleAllSizes(scale);
  style.WindowRounding = 0;
  auto grey = [](int level) {
    const float g = static_cast<float>(level) / 256.0f;
    return ImVec4(g, g, g, 1.0f);
  };
  ImVec4* colors = style.Colors;
  colors[ImGuiCol_WindowBg] = grey(0);
  colors[ImGuiCol_TitleBg] = colors[ImGuiCol_TitleBgCollapsed] = colors[ImGuiCol_ScrollbarBg] = grey(80);
  colors[ImGuiCol_TitleBgActive] = colors[ImGuiCol_Button] = grey(100);
  colors[ImGuiCol_ScrollbarGrab] = grey(130);
  colors[ImGuiCol_MenuBarBg] = colors[ImGuiCol_ScrollbarGrabHovered] = colors[ImGuiCol_ScrollbarGrabActive] =
      colors[ImGuiCol_ButtonHovered] = grey(140);
  colors[ImGuiCol_ButtonActive] = grey(160);
}

bool is_key_event_code(uint32_t code) {
  return code == WXK_BACK || code == WXK_TAB || code == WXK_RETURN || code == WXK_ESCAPE || code == WXK_DELETE;
}

}  // namespace

// ---- fonts ----

std::string imgui_font_file(const std::string& skin_name) {
  const std::string skin = app_relative_path("skin/font/" + skin_name);
  if (wxFileName::FileExists(wxString::FromUTF8(skin))) return skin;
  // The skin's fonts are not part of every installation: the system's fonts stand in.
  const char* fallback = nullptr;
  if (skin_name.rfind("monda/", 0) == 0) fallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  if (skin_name.rfind("icon/", 0) == 0) fallback = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";
  if (fallback && wxFileName::FileExists(fallback)) return fallback;
  return {};
}

// ---- layout file ----

std::string imgui_language_code() {
  const wxLocale* locale = wxGetLocale();
  if (!locale) return "En_US";
  const wxString name = locale->GetCanonicalName();
  return name.empty() ? std::string("En_US") : name.utf8_string();
}

std::string imgui_ini_path() {
  return ktv_configuration::config_directory() + "/imgui_" + imgui_language_code() + "_V7.ini";
}

void imgui_load_layout_file() {
  if (!ImGui::GetCurrentContext()) return;
  // The layout file is read like every settings file: a regular file of bounded size, else it is
  // kept aside as damaged and the GUI starts with its default layout.
  std::string bytes;
  const ktv::xml_read_result read =
      ktv::read_bounded_file(st().ini_path, kMaxLayoutFileBytes, bytes, ktv_configuration::config_directory());
  if (read.status == ktv::xml_read_status::damaged) {
    const std::string kept = ktv::keep_damaged_file(st().ini_path);
    KTV_INFO("C012: The GUI layout file " + st().ini_path + " is damaged (" + read.reason +
             "), starting with the default layout" + (kept.empty() ? std::string() : "; it was kept as " + kept));
  }
  ImGui::LoadIniSettingsFromMemory(bytes.data(), bytes.size());
}

bool imgui_save_layout_file() {
  if (!ImGui::GetCurrentContext() || st().ini_path.empty()) return false;
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  ImGui::GetIO().WantSaveIniSettings = false;
  std::string error;
  if (!ktv::write_file_atomically(st().ini_path, std::string_view(text, size), &error)) {
    KTV_ERROR("C011: Cannot write the GUI layout file " + st().ini_path + ": " + error);
    return false;
  }
  return true;
}

// ---- context ----

bool imgui_is_initialised() { return st().initialised; }

bool imgui_init(wxWindow* canvas) {
  if (st().initialised) return true;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  st().ini_path = imgui_ini_path();
  // ImGui reads and writes no file itself: the layout file is written like every other file of the
  // program, through a temporary file and a rename.
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;

  ImGui_ImplKTV_InitPlatform(canvas);
  ImGui_ImplOpenGL2_Init();

  const float scale = main_window_scale_factor();
  load_fonts(io, scale);
  set_style(scale);
  io.MouseDragThreshold = 3 * scale;

  imgui_dock_settings_install();
  imgui_load_layout_file();
  st().initialised = true;
  return true;
}

void imgui_shutdown() {
  if (!st().initialised) return;
  imgui_save_layout_file();
  imgui_window_dummies_clear();
  imgui_window_registry_clear();
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplKTV_ShutdownPlatform();
  ImGui::DestroyContext();
  imgui_dock_settings_forget();
  st() = integration_state{};
}

// ---- frame ----

bool ImGui_ImplKTV_NewFrame(bool keep_mouse) {
  if (!st().initialised) return true;
  // A frame that was started but never rendered (a fault inside the frame) is closed first.
  if (GImGui->WithinFrameScope) ImGui::EndFrame();
  ImGuiIO& io = ImGui::GetIO();
  // ImGui's display is the whole desktop; the main canvas shows the part it covers.
  ImGui_ImplKTV_DesktopSize(io.DisplaySize.x, io.DisplaySize.y);
  io.DisplayFramebufferScale = ImVec2(1, 1);
  ImGui_ImplKTV_UpdateInput(keep_mouse);
  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplKTV_UpdateTimeAndCursor();
  imgui_item_text_cache_trim();
  ImGui::NewFrame();
  return true;
}

namespace {
// The main canvas's part of ImGui's space, with its placeholders.
t_imgui_render_target main_canvas_target() {
  t_imgui_render_target target;
  ImGui_ImplKTV_CanvasRect(target.x, target.y, target.width, target.height);
  if (target.width <= 0 || target.height <= 0) {
    target.width = static_cast<float>(g_canvas_width.load());
    target.height = static_cast<float>(g_canvas_height.load());
  }
  target.placeholders = true;
  return target;
}
}  // namespace

void imgui_render_draw_data(ImDrawData* draw_data) { imgui_render_draw_data_into(draw_data, main_canvas_target()); }

void imgui_render() {
  if (!st().initialised) return;
  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext& g = *GImGui;
  if (io.DeltaTime == 0 || !g.WithinFrameScope) return;  // no frame was started
  if (!st().pending_mark.empty()) {
    st().pending_mark.clear();
    ImGui::OpenPopup(st().pending_name.c_str());
  }
  ImGui::Render();
  ImDrawData* draw_data = ImGui::GetDrawData();
  const std::vector<std::string> framed = imgui_viewport_frames_update(draw_data);

  t_imgui_render_target target = main_canvas_target();
  if (!framed.empty()) {
    target.include = [&framed](const std::string& name) {
      return std::find(framed.begin(), framed.end(), name) == framed.end();
    };
  }
  imgui_render_draw_data_into(draw_data, target);
  imgui_window_registry_prune();
  imgui_window_dummies_prune();
  if (io.WantSaveIniSettings) imgui_save_layout_file();
}

// ---- input ----

void imgui_add_input_character(uint32_t code) {
  if (!st().initialised) return;
  if (code == 0 || is_key_event_code(code) || code > 0x10FFFF) return;
  ImGui_ImplKTV_QueueCharacter(code);
}

void imgui_add_input_character(const wxKeyEvent& event) {
  // Special keys (arrows, function keys: key codes from 300 on) carry no character.
  const wxChar ch = event.GetUnicodeKey();
  if (ch == WXK_NONE) return;
  imgui_add_input_character(static_cast<uint32_t>(ch));
}

void imgui_add_mouse_wheel(int steps) {
  if (st().initialised) ImGui_ImplKTV_AddMouseWheel(steps);
}

bool imgui_wants_keyboard() { return st().initialised && ImGui::GetIO().WantCaptureKeyboard; }

const char* imgui_pending_window_name(const char* name) {
  auto& s = st();
  if (name) {
    s.pending_name = name;
    s.pending_mark = "pending";
    return s.pending_name.c_str();
  }
  if (s.pending_mark.empty()) return nullptr;
  s.pending_mark.clear();
  s.returned_name = s.pending_name;
  return s.returned_name.c_str();
}

bool imgui_mouse_withheld() {
  const ktv_host* host = ktv_get_host();
  if (!host) return false;
  if (host->host_menu_open() || !host->host_has_focus() || host->host_pointer_locked()) return true;
  std::vector<wxWindow*> windows;
  host->host_tool_windows(windows);
  return !windows.empty();
}

bool imgui_may_take_mouse() {
  if (!st().initialised) return false;
  if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return true;
  if (imgui_mouse_withheld()) return false;
  // The GUI windows' own rectangles, not the pick list of the GL widgets: views of the widget tree
  // (the projection-mapping editor's) draw at nearer depths than the windows over them.
  float x, y;
  ImGui_ImplKTV_PointerPosition(x, y);
  return imgui_window_at(x, y) != nullptr;
}

// ---- font scope ----

ktv_imgui_font_scope::ktv_imgui_font_scope() : font_size_(ImGui::GetFontSize()) {
  const float medium = kImguiFontSizeMedium * main_window_scale_factor();
  if (font_size_ > medium && st().large_font) {
    ImGui::PushFont(st().large_font);
    ImGui::SetWindowFontScale(font_size_ / medium * 0.5f);
    pushed_ = true;
  }
}

ktv_imgui_font_scope::~ktv_imgui_font_scope() {
  if (pushed_) ImGui::PopFont();
}
