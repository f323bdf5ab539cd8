/*
 * Supplies the wording for an IO dialog: fixed suggestion lists for behaviours, receivers, values
 * and times, plus text for script completion. The four lists are built once during static
 * initialisation and then handed out by const reference, so callers share one copy and must not
 * ask for it before that initialisation has run. A behaviour is identified by its position in its
 * list, and io_behaviour_fields compares dialog text with that same list to pick a pair of flags.
 * io_completion_list keeps no state and builds a new string on every call from the word typed and
 * the media paths passed in.
 */
#include "io/ktv_iodialog_vocab.h"

#include <wx/intl.h>

#include <algorithm>

namespace {

// The position of a name is its behaviour number, which io_behaviour_fields uses as an index.
// Inserting, removing or reordering an entry shifts the numbers after it: the two "(reserved)"
// entries hold places 4 and 5, so that "go for and stop" stays at 6.
std::vector<std::string> translated_behaviours() {
  const char* const names[] = {"do nothing",
                               "pass value",
                               "pass opposite value",
                               "go to",
                               "(reserved)",
                               "(reserved)",
                               "go for and stop",
                               "go for and loop",
                               "go for and bounce",
                               "go to jittering",
                               "randomly move",
                               "pass double precision(eg. DMX 16 Bit)",
                               "trigger a button on press",
                               "trigger a button on release"};
  std::vector<std::string> out;
  // The translated text is stored as UTF-8, so later comparisons are byte for byte against this
  // form.
  for (const char* name : names) out.push_back(wxGetTranslation(name).utf8_string());
  return out;
}

// Flattens groups of paths into one list, in the order written here. The nine paths of
// active_effect are in the result twice, because both it and its extended copy are groups, so a
// path can't serve as a unique key into the list.
std::vector<std::string> receivers() {
  // The active clip's effect parameters and colours stand in two groups, the later with one more.
  const std::vector<std::string> active_effect = {"/ktv/track/active/layer/active/clip/effect/1/param/1",
                                                  "/ktv/track/active/layer/active/clip/effect/1/param/2",
                                                  "/ktv/track/active/layer/active/clip/effect/2/param/1",
                                                  "/ktv/track/active/layer/active/clip/effect/1/color/1/red",
                                                  "/ktv/track/active/layer/active/clip/effect/1/color/1/green",
                                                  "/ktv/track/active/layer/active/clip/effect/1/color/1/blue",
                                                  "/ktv/track/active/layer/active/clip/effect/1/color/1/hue",
                                                  "/ktv/track/active/layer/active/clip/effect/1/color/1/saturation",
                                                  "/ktv/track/active/layer/active/clip/effect/1/color/1/value"};
  std::vector<std::string> active_effect_and_one_more = active_effect;
  // Unlike the nine entries copied before it, this path names track 1 and layer 1 by number
  // instead of the active ones.
  active_effect_and_one_more.push_back("/ktv/track/1/layer/1/clip/effect/3/param/2");
  const std::vector<std::vector<std::string>> groups = {
      {"/ktv/keystone_io_animator", "/ktv/editor", "/ktv/trackmanager", "/ktv/layermanager", "/ktv/beatbutton",
       "/ktv/javascript"},
      {"/ktv/playlist/gotostart", "/ktv/playlist/gotoprev", "/ktv/playlist/play", "/ktv/playlist/pause",
       "/ktv/playlist/gotonext", "/ktv/playlist/gotocue", "/ktv/playlist/gotocueandplay",
       "/ktv/playlist/container/active/column/0/row/1", "/ktv/playlist/container/active/column/1/row/1"},
      {"/ktv/set", "/ktv/set/first", "/ktv/set/prev", "/ktv/set/play", "/ktv/set/next", "/ktv/set/play_patch_indexed",
       "/ktv/set/stop_patch_indexed", "/ktv/set/pause_patch_indexed", "/ktv/set/active_patch_indexed",
       "/ktv/set/active_patch_action_indexed"},
      {"/ktv/render", "/ktv/render/runtime", "/ktv/render/opacity", "/ktv/render/scale", "/ktv/render/scalexy",
       "/ktv/render/translationx", "/ktv/render/translationy", "/ktv/render/rotation", "/ktv/render/reset",
       "/ktv/render/effect", "/ktv/render/effect/1/param/1"},
      {"/ktv/track/1", "/ktv/track/active", "/ktv/track/active/fader", "/ktv/track/1/mode", "/ktv/track/1/crossfade"},
      {"/ktv/preload/1/add", "/ktv/preload/1/once", "/ktv/preload/1/trigger", "/ktv/preload/1/flipflop",
       "/ktv/preload/1/folder", "/ktv/preload/1/file", "/ktv/preload/2/add", "/ktv/preload/2/once",
       "/ktv/preload/2/trigger", "/ktv/preload/2/flipflop", "/ktv/preload/2/folder", "/ktv/preload/2/file"},
      {"/ktv/preload/trigger/1", "/ktv/preload/flipflop/1"},
      {"/ktv/fixture/1/folder",
       "/ktv/fixture/1/file",
       "/ktv/fixture/1/add",
       "/ktv/fixture/1/once",
       "/ktv/fixture/1/trigger",
       "/ktv/fixture/1/flipflop",
       "/ktv/fixture/1/tracknumber",
       "/ktv/fixture/1/layernumber",
       "/ktv/fixture/1/layer/reset",
       "/ktv/fixture/1/layer/opacity",
       "/ktv/fixture/1/layer/scale",
       "/ktv/fixture/1/layer/scalexy",
       "/ktv/fixture/1/layer/translationx",
       "/ktv/fixture/1/layer/translationy",
       "/ktv/fixture/1/layer/rotation",
       "/ktv/fixture/1/layer/mode",
       "/ktv/fixture/1/layer/tiling",
       "/ktv/fixture/1/layer/aspectmode",
       "/ktv/fixture/1/layer/clip/red",
       "/ktv/fixture/1/layer/clip/green",
       "/ktv/fixture/1/layer/clip/blue",
       "/ktv/fixture/1/layer/clip/keyin",
       "/ktv/fixture/1/layer/clip/keyout",
       "/ktv/fixture/1/layer/clip/speed",
       "/ktv/fixture/1/layer/clip/position",
       "/ktv/fixture/1/layer/clip/mode",
       "/ktv/fixture/1/layer/clip/play",
       "/ktv/fixture/1/layer/clip/effect",
       "/ktv/fixture/1/layer/clip/effectbank",
       "/ktv/fixture/1/layer/clip/effect/1/param/1",
       "/ktv/fixture/1/layer/clip/effect/1/param/2",
       "/ktv/fixture/1/layer/clip/effect/1/param/3",
       "/ktv/fixture/1/layer/clip/effect/1/param/4",
       "/ktv/fixture/1/layer/clip/effect/1/color/1/red",
       "/ktv/fixture/1/layer/clip/effect/1/color/1/green",
       "/ktv/fixture/1/layer/clip/effect/1/color/1/blue"},
      active_effect,
      {"/ktv/track/active/layer/active/opacity", "/ktv/track/active/layer/active/scale",
       "/ktv/track/active/layer/active/scalexy", "/ktv/track/active/layer/active/translationx",
       "/ktv/track/active/layer/active/translationy", "/ktv/track/active/layer/active/rotation",
       "/ktv/track/active/layer/active/mode", "/ktv/track/active/layer/active/aspectmode",
       "/ktv/track/active/layer/active/reset"},
      {"/ktv/track/active/layer/active/clip/file", "/ktv/track/active/layer/active/clip/folder",
       "/ktv/track/active/layer/active/clip/keyin", "/ktv/track/active/layer/active/clip/keyout",
       "/ktv/track/active/layer/active/clip/speed", "/ktv/track/active/layer/active/clip/position",
       "/ktv/track/active/layer/active/clip/mode", "/ktv/track/active/layer/active/clip/play",
       "/ktv/track/active/layer/active/clip/effect", "/ktv/track/active/layer/active/clip/effectbank",
       "/ktv/track/active/layer/active/clip/red", "/ktv/track/active/layer/active/clip/green",
       "/ktv/track/active/layer/active/clip/blue"},
      active_effect_and_one_more,
      {"/ktv/keystone/select_elements_indexed", "/ktv/keystone/select_grabbers_indexed",
       "/ktv/keystone/select_softedges_indexed", "/ktv/keystone/element/active/video_track_number",
       "/ktv/keystone/element/active/video_layer_number", "/ktv/keystone/element/1/pivot/col/1/row/1/xposition",
       "/ktv/keystone/element/1/pivot/col/1/row/1/yposition",
       "/ktv/keystone/element/active/pivot/col/1/row/1/xposition",
       "/ktv/keystone/element/active/pivot/col/1/row/1/yposition"},
  };
  std::vector<std::string> out;
  for (const auto& group : groups) {
    // The separator goes in before every group but the first, so the list neither starts nor ends
    // with one: 13 groups give 12 separators. It is an ordinary string in the result, and code
    // that walks the list meets it like any path.
    if (!out.empty()) out.emplace_back("--------");
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

// Built in the program's static initialisation, in this order, before any catalogue is loaded.
const std::vector<std::string> g_behaviours = translated_behaviours();
const std::vector<std::string> g_receivers = receivers();
// Kept as text, so the written form such as "1.0" is preserved; the order is from largest to
// smallest.
const std::vector<std::string> g_values = {"10.0", "2.0", "1.0", "0.5", "0.1", "0.0", "-0.1"};
// The order is by number, not by text: "2000" stands before "10000", which a string sort would
// reverse.
const std::vector<std::string> g_times = {"0", "10", "100", "200", "500", "1000", "2000", "10000"};

}  // namespace

const std::vector<std::string>& io_value_behaviour_names() { return g_behaviours; }
const std::vector<std::string>& io_receiver_suggestions() { return g_receivers; }
const std::vector<std::string>& io_time_suggestions() { return g_times; }
const std::vector<std::string>& io_value_suggestions() { return g_values; }

// The match is exact, including case and spaces. "pass value" equals names[1] and gives {false,
// false}; "go to" is names[3], which neither test covers, so it falls through to the
// value-initialised result, as does empty or unknown text.
t_io_behaviour_fields io_behaviour_fields(const std::string& type_text) {
  const std::vector<std::string>& names = io_value_behaviour_names();
  // These numbers index the behaviour list, which must therefore hold at least 14 entries. Places
  // 4 and 5 carry the same text, so either one matches at 4.
  for (int type : {0, 1, 2, 4, 5, 11, 12, 13}) {
    if (type_text == names[type]) return {false, false};
  }
  // "randomly move" is the one behaviour whose two flags differ.
  if (type_text == names[10]) return {true, false};
  return {};
}

// Words are parted by single spaces. The literals are joined with nothing between them, so each
// line but the last needs its trailing space; without it "else" and "eval" would become
// "elseeval".
const char* const kIoReservedWords =
    "abstract arguments boolean break byte case catch char const continue debugger default delete do double else "
    "eval false final finally float for function goto if implements in instanceof int interface let long native new "
    "null package private protected public return short static switch synchronized this throw throws transient true "
    "try typeof var void volatile while with yield";

// The prefixes exclude one another, so at most one block below adds text. The fixed snippets have
// no space inside and end with one, which parts them in the same way as the reserved words; the
// on_ handlers use line breaks within an entry instead.
std::string io_completion_list(const std::string& word, const std::vector<std::string>& live_media_paths) {
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. "ktv.wid" passes for "ktv", while "kt" is too short and fails.
  const auto starts = [&](const char* begin) { return word.rfind(begin, 0) == 0; };
  std::string list;
  if (starts("pri")) list += "print_console(ktv.javascript_last_error); print_statusline(triggervalue); ";
  if (starts("on_")) {
    for (const char* entry : {"on_trigger", "on_repeat", "on_always"})
      list += std::string(entry) + "(triggervalue)\n{\n} ";
  }
  if (starts("ktv")) list += "ktv.widget(\"/ktv/render\"); ktv.grabber(\"grabbername\"); ";
  if (starts("pjl")) {
    for (const char* command : {"on", "off", "avmute_on", "avmute_off", "vmute_on", "vmute_off"}) {
      list += std::string("pjlink(\"") + command + "\",\"10.0.0.1\",\"password\"); ";
    }
  }
  // Adds one entry per path, in the caller's order. With no paths the list stays empty, and even
  // "media" then gets the reserved words.
  if (starts("med")) {
    for (const std::string& path : live_media_paths) list += "media(\"" + path + "\");/*live*/ ";
  }
  if (starts("ptz")) {
    for (const char* call :
         {"ptz(\"ptz_is_supported\"); ", "ptz(\"ptz_zoom\",1.0); ", "ptz(\"ptz_zoom_speed\",-0.5); ",
          "ptz(\"ptz_pan_tilt\",-0.5,+0.5); ", "ptz(\"ptz_pan_tilt_speed\",0.6,0.8); ", "ptz(\"ptz_store_preset\",5); ",
          "ptz(\"ptz_recall_preset\",5); ", "ptz(\"ptz_auto_focus\"); ", "ptz(\"ptz_focus\",0.5); ",
          "ptz(\"ptz_focus_speed\",-0.2); ", "ptz(\"ptz_white_balance_auto\"); ", "ptz(\"ptz_white_balance_indoor\"); ",
          "ptz(\"ptz_white_balance_outdoor\"); ", "ptz(\"ptz_white_balance_oneshot\"); ",
          "ptz(\"ptz_white_balance_manual\",0.5/*red*/,0.5/*blue*/); ", "ptz(\"ptz_exposure_auto\"); ",
          "ptz(\"ptz_exposure_manual\",0.5/*level*/); ",
          "ptz(\"ptz_exposure_manual_v2\",0.5/*iris*/,0.5/*gain*/,0.5/*speed*/); "}) {
      // Appended unchanged, since each literal already carries its closing semicolon and space.
      list += call;
    }
  }
  // An empty list means that no prefix matched or that there were no media paths. An empty word
  // also ends up here, so the result is never empty.
  return list.empty() ? kIoReservedWords : list;
}
