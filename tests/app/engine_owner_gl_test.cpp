// The main canvas's start makes every engine object into the engine's owner, which points their
// observers at them; each named step of its GL shut-down clears the observers of what it deletes, in
// the shut-down's order, while those of the later steps still stand.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "app/ktv_glcanvas.h"
#include "audio/analyzer/ktv_audioanalyzer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_skin.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_glfont.h"
#include "io/ktv_iobase.h"
#include "io/ktv_iokeyboard.h"
#include "io/ktv_iotimer.h"
#include "io/ktv_iotuio.h"
#include "io/ktv_iowii.h"
#include "io/ktv_osc.h"
#include "io/ktv_tcpgeneric.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_render.h"
#include "output/ktv_set.h"
#include "support/ktv_main_canvas_fixture.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/log.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct observer {
  const char* name;
  std::function<const void*()> get;
};

template <class T>
observer watch(const char* name, T*& global) {
  return {name, [&global] { return static_cast<const void*>(global); }};
}

// The shut-down's steps that delete engine objects, in their order, with the observers each clears.
struct step {
  std::string name;
  std::vector<observer> observers;
};

const std::vector<step>& deleting_steps() {
  static const std::vector<step> steps = {
      {"audio analyser", {watch("g_audioanalyzer", g_audioanalyzer)}},
      {"show editor", {watch("g_set", g_set), watch("g_editor", g_editor), watch("g_filebrowser", g_filebrowser)}},
      {"TCP text port", {watch("g_tcpgeneric", g_tcpgeneric)}},
      {"TUIO device", {watch("g_iotuio", g_iotuio)}},
      {"keyboard device", {watch("g_iokeyboard", g_iokeyboard)}},
      {"timer device", {watch("g_iotimer", g_iotimer)}},
      {"MIDI device", {watch("g_iomidi", g_iomidi)}},
      {"DMX device", {watch("g_iodmx", g_iodmx)}},
      {"output render", {watch("g_render", g_render)}},
      {"layer manager", {watch("g_layermanager", g_layermanager)}},
      {"track manager", {watch("g_trackmanager", g_trackmanager)}},
      {"skin", {watch("g_skin", g_skin)}},
      {"status strip", {watch("g_status_panel", g_status_panel)}},
      {"effect manager", {watch("g_effectmanager", g_effectmanager)}},
      {"widget registry", {watch("g_widgetregistry", g_widgetregistry)}},
      {"media cache", {watch("g_globalmediacache", g_globalmediacache)}},
      {"OSC device", {watch("g_osc", g_osc)}},
      {"Wii device", {watch("g_iowii", g_iowii)}},
      {"GL font", {watch("g_glfont", g_glfont)}},
  };
  return steps;
}

// The observers that stand at the start of each step the shut-down names in the log.
class step_watch : public wxLog {
 public:
  struct seen {
    std::string step;
    std::vector<bool> standing;  // per observer of deleting_steps(), in their order
  };
  step_watch() : previous_(wxLog::SetActiveTarget(this)), previous_level_(wxLog::GetLogLevel()) {
    wxLog::SetLogLevel(wxLOG_Debug);
  }
  ~step_watch() override {
    wxLog::SetActiveTarget(previous_);
    wxLog::SetLogLevel(previous_level_);
  }
  static std::vector<bool> standing() {
    std::vector<bool> out;
    for (const step& s : deleting_steps())
      for (const observer& o : s.observers) out.push_back(o.get() != nullptr);
    return out;
  }
  std::vector<seen> steps;

 protected:
  void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
    static const std::string prefix = "ktvGLCanvas::ShutdownGL: ";
    const std::string text = msg.utf8_string();
    if (text.rfind(prefix, 0) == 0) steps.push_back({text.substr(prefix.size()), standing()});
  }

 private:
  wxLog* previous_;
  wxLogLevel previous_level_;
};

class engine_owner : public ktv::test::main_canvas_test {};

TEST_F(engine_owner, the_start_sets_every_observer_and_each_shut_down_step_clears_its_own_in_order) {
  open_canvas("engine owner");
  const std::vector<bool> all = step_watch::standing();
  std::vector<std::string> names;
  for (const step& s : deleting_steps())
    for (const observer& o : s.observers) names.push_back(o.name);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(all[i]) << names[i] << " is set once the canvas has started";

  std::vector<step_watch::seen> seen;
  {
    step_watch watch;
    close_canvas();
    seen = watch.steps;
  }
  // Each deleting step in order; at its start the observers of the steps before it are clear and its
  // own and the later ones still set.
  size_t at = 0, first = 0;
  for (const step& s : deleting_steps()) {
    while (at < seen.size() && seen[at].step != s.name) ++at;
    ASSERT_LT(at, seen.size()) << "the step \"" << s.name << "\" is missing or out of order";
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(seen[at].standing[i], i >= first) << names[i] << " at the start of \"" << s.name << "\"";
    first += s.observers.size();
  }
  const std::vector<bool> after = step_watch::standing();
  for (size_t i = 0; i < after.size(); ++i) EXPECT_FALSE(after[i]) << names[i] << " after the shut-down";
}

}  // namespace
