#include "playlist/items/ktv_playlistitem_javascript.h"

#include "core/ktv_document_load.h"
#include "core/ktv_globals.h"
#include "core/ktv_xml_attr.h"
#include "dialogs/ktv_jsconsole.h"
#include "io/ktv_jsheap.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <cstring>

namespace {

constexpr const char* kAttributes[] = {"JavaScriptSource", "JavaScriptSourceDuringAction",
                                       "JavaScriptSourcePostaction", "JavaScriptSourceOnStart"};
constexpr const char* kWhat[] = {"the on-action script of a Javascript cue", "the during-action script of a Javascript cue",
                                 "the post-action script of a Javascript cue",
                                 "the go-to-start script of a Javascript cue"};

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

int resize_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

ktv_playlistitem_javascript::ktv_playlistitem_javascript(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_JAVASCRIPT;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
  compile_all();
}

ktv_playlistitem_javascript::~ktv_playlistitem_javascript() { release_contexts(); }

void ktv_playlistitem_javascript::release_contexts() {
  for (t_context& c : contexts_) {
    // Only a context of the current heap that is still the one this item made.
    if (c.context && js_context_serial(c.context) == c.serial) js_release_context(c.context);
    c = {};
  }
}

bool ktv_playlistitem_javascript::ensure_contexts() {
  bool alive = generation_ == js_heap_generation();
  for (const t_context& c : contexts_) alive = alive && c.context && js_context_serial(c.context) == c.serial;
  if (alive) return false;
  release_contexts();
  generation_ = js_heap_generation();
  for (t_context& c : contexts_) {
    c.context = js_new_context();
    c.serial = c.context ? js_context_serial(c.context) : 0;
  }
  for (int i = 0; i < SCRIPT_COUNT; ++i) compile(static_cast<t_script>(i));
  return true;
}

void ktv_playlistitem_javascript::compile(t_script script) {
  if (!contexts_[script].context) return;
  const t_js_run compiled = js_compile_program(contexts_[script].context, sources[script], kWhat[script]);
  // A time or memory limit has told the console itself.
  if (compiled.outcome == t_js_outcome::script_error) {
    jsconsole_print("javascript compile error: " + compiled.error + "\n");
  }
}

void ktv_playlistitem_javascript::compile_all() {
  if (ensure_contexts()) return;
  for (int i = 0; i < SCRIPT_COUNT; ++i) compile(static_cast<t_script>(i));
}

void ktv_playlistitem_javascript::run(t_script script) {
  if (!js_scripts_on()) return;
  ensure_contexts();
  if (contexts_[script].context) js_run_program(contexts_[script].context, kWhat[script]);
}

void ktv_playlistitem_javascript::action() { run(ON_ACTION); }

void ktv_playlistitem_javascript::post_action() { run(POST_ACTION); }

void ktv_playlistitem_javascript::prepare_play() {
  // Reading a playlist or a show prepares the grid too; that starts no script.
  if (g_shutting_down || ktv_document_load_scope::active()) return;
  run(ON_GO_TO_START);
}

void ktv_playlistitem_javascript::update() {
  ktv_playlistitem::update();
  if (!sources[DURING_ACTION].empty() && is_current_cue()) run(DURING_ACTION);
}

bool ktv_playlistitem_javascript::has_content() { return is_current_cue() && !sources[DURING_ACTION].empty(); }

wxString ktv_playlistitem_javascript::get_title() { return wxGetTranslation("Javascript Command"); }

void ktv_playlistitem_javascript::update_cell_label() {
  set_text(cell_text.empty() ? wxGetTranslation("Javascript") : cell_text);
}

void ktv_playlistitem_javascript::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_JAVASCRIPT, [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_javascript::draw_tab(t_playlistitem_panel& panel) {
  static constexpr const char* kLabels[] = {"Source - on action", "Source - during action", "Source - post action",
                                            "Source - on go to start"};
  static constexpr const char* kIds[] = {"##JavascriptSource", "##JavaScriptSourceDuringAction",
                                         "##JavaScriptSourcePostaction", "##JavascriptSourceOnStart"};
  ImGui::PushItemWidth(panel.two_fifths_width() * 2);
  for (int i = 0; i < SCRIPT_COUNT; ++i) {
    if (!ImGui::TreeNode((tr(kLabels[i]) + "##58" + std::to_string(i)).c_str())) continue;
    // The box holds the whole source, however long; Enter applies it, leaving otherwise drops the edit.
    std::string text = sources[i];
    text.reserve(text.size() + 256);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine |
                                      ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_CallbackResize;
    if (ImGui::InputTextMultiline(kIds[i], text.data(), text.capacity() + 1, ImVec2(0, 0), flags, resize_callback,
                                  &text)) {
      text.resize(std::strlen(text.c_str()));
      for (ktv_playlistitem* item : playlistitem_edit_targets(*this)) {
        if (auto* js = dynamic_cast<ktv_playlistitem_javascript*>(item)) js->sources[i] = text;
      }
      for (ktv_playlistitem* item : playlistitem_edit_targets(*this)) item->reinitialise();
      playlistitem_panel_mark_edited(get_container());
    }
    ImGui::TreePop();
  }
  ImGui::PopItemWidth();
}

void ktv_playlistitem_javascript::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemJavaScript", [this](TiXmlElement& element) {
    for (int i = 0; i < SCRIPT_COUNT; ++i) xml_attr_write_string(element, kAttributes[i], sources[i]);
    save(element);
  });
}

void ktv_playlistitem_javascript::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_javascript element", [&] {
    for (int i = 0; i < SCRIPT_COUNT; ++i) xml_attr_read_string(*element, kAttributes[i], sources[i]);
    load(*element, load_tag);
  });
  compile_all();
}
