#pragma once
// ktv_playlistitem_javascript: the "Javascript" cue item. Four scripts in one cell: on action (the
// row plays), during action (every frame while the row is the one played last; the cell pulses
// then), post action (each later row that plays) and on go to start (the operator moves the current
// row without playing it). Each runs in a script context of its own, whose global variables last
// from one run to the next and are seen by no other script; all of them reach the program through
// the "ktv" object. Every compile and run is bounded by the script engine's time and memory limits.
//
// A compile error goes to the JavaScript console ("javascript compile error: ..."); errors of a run
// are dropped. The contexts belong to the engine's heap: when the heap is made anew (a show load,
// the IO dialog applying its lines) the item makes new contexts and compiles its sources again
// before it runs anything. Reading a playlist or a show compiles but runs nothing, not even the
// go-to-start script. The item keeps no undo history.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <array>
#include <cstdint>
#include <string>

struct duk_hthread;

struct t_playlistitem_javascript_data {
  enum t_script { ON_ACTION, DURING_ACTION, POST_ACTION, ON_GO_TO_START, SCRIPT_COUNT };
  std::array<std::string, SCRIPT_COUNT> sources;
};

class ktv_playlistitem_javascript
    : public ktv_playlistitem_with_fields<ktv_playlistitem_javascript, t_playlistitem_javascript_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemJavaScript";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_javascript element";
  static std::span<const t_playlistitem_field<t_playlistitem_javascript_data>> fields();
  static constexpr t_playlistitem_history kHistory = t_playlistitem_history::none;

  ktv_playlistitem_javascript(ktv_playlistcontainer* container, t_cue_position position);
  ~ktv_playlistitem_javascript() override;

  void draw_editor() override;
  void action() override;
  void post_action() override;
  void prepare_play() override;
  void reinitialise() override { compile_all(); }
  wxString get_description() override { return "Javascript Item"; }
  wxString get_title() override;
  void update_cell_label() override;
  bool has_content() override;
  void update() override;

  // Compiles all four sources, in the order of t_script.
  void compile_all();

 protected:
  // Also after an element that failed part way: what was read is compiled.
  void after_load() override { compile_all(); }

 private:
  // Makes the contexts anew, and compiles into them, when the heap they were made in is gone; true
  // then.
  bool ensure_contexts();
  void compile(t_script script);
  void run(t_script script);
  void release_contexts();
  void draw_tab(class t_playlistitem_panel& panel);

  struct t_context {
    duk_hthread* context = nullptr;
    uint64_t serial = 0;
  };
  std::array<t_context, SCRIPT_COUNT> contexts_{};
  uint64_t generation_ = 0;
};
