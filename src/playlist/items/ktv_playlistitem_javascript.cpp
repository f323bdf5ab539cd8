#include "playlist/items/ktv_playlistitem_javascript.h"

#include "core/ktv_document_load.h"
#include "core/ktv_globals.h"
#include "dialogs/ktv_jsconsole.h"
#include "io/ktv_jsheap.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"

#include <imgui.h>
#include <wx/intl.h>

#include <cstring>

namespace {

constexpr const char* kWhat[] = {
    "the on-action script of a Javascript cue", "the during-action script of a Javascript cue",
    "the post-action script of a Javascript cue", "the go-to-start script of a Javascript cue"};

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

std::span<const t_playlistitem_field<t_playlistitem_javascript_data>> ktv_playlistitem_javascript::fields() {
  using D = t_playlistitem_javascript_data;
  // Edited in the item's own tab, one box per script.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "JavaScriptSource", .member = playlistitem_text_at<D, &D::sources, D::ON_ACTION>},
      {.attribute = "JavaScriptSourceDuringAction", .member = playlistitem_text_at<D, &D::sources, D::DURING_ACTION>},
      {.attribute = "JavaScriptSourcePostaction", .member = playlistitem_text_at<D, &D::sources, D::POST_ACTION>},
      {.attribute = "JavaScriptSourceOnStart", .member = playlistitem_text_at<D, &D::sources, D::ON_GO_TO_START>},
  };
  return table;
}

ktv_playlistitem_javascript::ktv_playlistitem_javascript(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_JAVASCRIPT,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::none) {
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
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_JAVASCRIPT,
                            [this](t_playlistitem_panel& panel) { draw_tab(panel); });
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
      playlistitem_apply_edit<ktv_playlistitem_javascript>(
          *this, [&](ktv_playlistitem_javascript& item) { item.sources[i] = text; });
    }
    ImGui::TreePop();
  }
  ImGui::PopItemWidth();
}
