// The set on a real track manager: steps, IO values and OSC commands with the reply, the orders of
// replace and move, undo, set files that round-trip or are refused without touching the set, and the
// set's panel with its tiles and create dialog driven with GUI input.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "controls/ktv_button.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_undoable.h"
#include "output/ktv_patch_preview.h"
#include "output/ktv_set_impl.h"
#include "output/ktv_set_create_dialog.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

#include <atomic>
#include <cstdlib>
#include <new>

// This program's allocations go through here, so a test can make the allocation of one size fail.
// Every form of the global operators is replaced, so that what one form allocates (a library's
// nothrow new, say) another form may free: all of them take their blocks from malloc.
namespace {
std::atomic<size_t> g_refused_allocation{0};
void* allocate(std::size_t size) {
  if (size != 0 && size == g_refused_allocation.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using ktv::test::osc_command;

const std::string& black_preview() {
  static const std::string text = *patch_preview_encode(std::vector<uint8_t>(kPatchPreviewBytes, 0));
  return text;
}

// A patch that makes one layer (no clip) at the slot of the track it is loaded onto.
std::string patch_xml(const std::string& title, int slot, int load_index = 0) {
  return "<LumerantaPatch_V2_0 load_patch_indexed=\"" + std::to_string(load_index) + "\" title=\"" + title +
         "\"><Track><Layer positioninstack=\"" + std::to_string(slot) + "\"/><PreviewPic data=\"" + black_preview() +
         "\"/></Track></LumerantaPatch_V2_0>";
}

std::string set_xml(const std::string& patches) {
  return "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>" + patches + "</LumerantaSet_V2_0>";
}

class set_test : public ktv::test::trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    make(2);
    set_.make();
    folder_ = ktv::test::fresh_folder("set");
  }
  void TearDown() override {
    set_.reset();
    trackmanager_test::TearDown();
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = folder_ + name;
    ktv::test::write_file(path, text);
    return path;
  }
  // Three patches "A", "B", "C" making layers at slots 0, 1 and 2, with the load indexes given.
  void load_three(int a = 0, int b = 0, int c = 0) {
    ASSERT_TRUE(set_->open_path(
        file("three.kqs", set_xml(patch_xml("A", 0, a) + patch_xml("B", 1, b) + patch_xml("C", 2, c)))));
    ASSERT_EQ(set_->get_patch_count(), 3);
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (int i = 0; i < set_->get_patch_count(); ++i) out.push_back(set_->get_patch(i)->get_title());
    return out;
  }
  // How many layers each patch's loads have made.
  std::vector<size_t> loads() {
    std::vector<size_t> out;
    for (int i = 0; i < set_->get_patch_count(); ++i) out.push_back(set_->get_patch(i)->layers.size());
    return out;
  }
  int active_number() {
    const ktv_wptr<ktv_patch> p = set_->get_active_patch();
    return p ? p->get_number() : -1;
  }

  ktv::test::observed_ptr<ktv_set_impl, ktv_set, true> set_{g_set};
  std::string folder_;
};

TEST_F(set_test, steps_on_three_patches_and_on_an_empty_set) {
  struct row {
    std::vector<const char*> steps;
    bool three;
    int current, active;
    std::vector<size_t> loads;
    int track;
  };
  const row rows[] = {
      {{"next"}, true, 0, 0, {0, 0, 0}, 0},  // a fresh set starts from patch 1, as "play" does
      {{"play"}, true, 0, 0, {1, 0, 0}, 1},
      {{"first", "play", "play", "play", "play"}, true, 2, 2, {1, 1, 2}, 0},
      {{"prev"}, true, 0, 0, {0, 0, 0}, 0},
      {{"next", "next", "prev", "prev"}, true, 0, 0, {0, 0, 0}, 0},
      {{"next", "next", "next", "next"}, true, 2, 2, {0, 0, 0}, 0},
      {{"first"}, false, -1, -1, {}, 0},
      {{"prev"}, false, 0, -1, {}, 0},
      {{"next"}, false, -1, -1, {}, 0},
      {{"play"}, false, -1, -1, {}, 0},
  };
  for (const row& r : rows) {
    std::string name;
    for (const char* s : r.steps) name += std::string(s) + " ";
    set_.reset();
    make(2);
    set_.make();
    if (r.three) load_three();
    // A step button reports its release when IO sends it 0.
    for (const char* s : r.steps) set_->find_child(s)->setValue(0);
    EXPECT_EQ(set_->get_current_index(), r.current) << name;
    EXPECT_EQ(active_number(), r.active) << name;
    EXPECT_EQ(loads(), r.loads) << name;
    EXPECT_EQ(manager_->get_active_track_index(), r.track) << name;
  }
}

TEST_F(set_test, numbers_from_osc_and_io_pick_patches_or_are_refused) {
  struct row {
    const char* how;  // "osc": the 1-based number; "io": the set's IO value, 0-based
    float value;
    int played;  // 0-based, -1 none
    const char* notice;
  };
  const row rows[] = {
      {"osc", 2, 1, nullptr},
      {"osc", 2.5f, 1, nullptr},
      {"osc", 3, 2, nullptr},
      {"osc", 0.5f, -1, nullptr},
      {"osc", 3.5f, -1, nullptr},
      {"osc", 4, -1, nullptr},
      {"osc", 0, -1, nullptr},
      {"io", 2, 2, nullptr},
      {"io", 1.5f, 1, nullptr},
      {"io", 0, 0, nullptr},
      {"io", 3, -1, "SP002: Patch with this index does not exist: 3"},
      {"io", -1.5f, -1, "SP002: Patch with this index does not exist: -1"},
  };
  load_three();
  int64_t clock = 1000;
  for (const row& r : rows) {
    set_->set_active_patch({});
    ktv::test::log_capture log;
    if (std::string(r.how) == "osc") {
      EXPECT_TRUE(osc_command(*set_, "/ktv/set", r.value)) << r.value;
    } else {
      t_widget_io_value v;
      v.raw_value = v.value = r.value;
      frame_clock_set(static_cast<double>(clock));
      set_->set_value_from_io(v);
      frame_clock_set(static_cast<double>(clock + 50));
      g_widgetregistry->update_widgets();
      EXPECT_FALSE(set_->get_active_patch()) << "the value waits for its delay: " << r.value;
      frame_clock_set(static_cast<double>(clock + 150));
      g_widgetregistry->update_widgets();
      clock += 1000;
    }
    EXPECT_EQ(active_number(), r.played) << r.how << " " << r.value;
    if (r.notice) EXPECT_TRUE(log.contains(r.notice)) << r.how << " " << r.value;
  }
}

TEST_F(set_test, load_indexes_titles_and_the_reply) {
  load_three(0, 3, 3);
  const auto io = [&](const char* child, float v) {
    t_widget_event e;
    e.index = static_cast<float>(set_->find_child(child)->parent_index);
    e.value = v;
    e.kind = t_widget_event_kind::VALUE_CHANGED;
    set_->on_child_event(e);
  };
  io("play_patch_indexed", 3);
  EXPECT_EQ(active_number(), 1) << "the first patch with load index 3";
  io("play_patch_indexed", 0);
  EXPECT_EQ(active_number(), 0) << "0 is a load index like any other";
  set_->set_active_patch({});
  io("play_patch_indexed", 7);
  EXPECT_EQ(active_number(), -1);
  io("active_patch_indexed", 3);
  io("active_patch_action_indexed", 1);
  EXPECT_EQ(active_number(), 1);
  EXPECT_FALSE(set_->get_patch(1)->layers.empty());
  io("active_patch_action_indexed", 0);
  EXPECT_TRUE(set_->get_patch(1)->layers.empty()) << "stopped";

  set_->set_active_patch({});
  EXPECT_TRUE(osc_command(*set_, "/ktv/set", "play", "c"));
  EXPECT_EQ(active_number(), -1) << "titles match exactly";
  EXPECT_TRUE(osc_command(*set_, "/ktv/set", "play", "C"));
  EXPECT_EQ(active_number(), 2);

  const auto reply = [&] {
    char buffer[1024];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/r");
    set_->write_reply(stream);
    stream << osc::EndMessage;
    const osc::ReceivedMessage m(
        osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
    auto it = m.ArgumentsBegin();
    std::string text = std::to_string((it++)->AsInt32()) + "|";
    text += std::string((it++)->AsString()) + "|";
    text += std::to_string((it++)->AsInt32()) + "|";
    return text + (it++)->AsString();
  };
  EXPECT_EQ(reply(), "3|C|3|A,B,C,");
  EXPECT_TRUE(osc_command(*set_, "/ktv/set", "CLEAR"));
  EXPECT_EQ(reply(), "0||0|");
}

TEST_F(set_test, replace_and_move_orders_and_undo) {
  load_three();
  set_->get_patch(1)->set_load_index(4);  // "B/4"
  set_->get_patch(1)->keep_running = 1;
  const ktv_wptr<ktv_patch> made = set_->replace_patch(2, 1);
  ASSERT_TRUE(made);
  g_widgetregistry->delete_pending();
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B/4", "C"}));
  EXPECT_EQ(set_->get_patch(1), made);
  EXPECT_EQ(set_->get_active_patch(), made);
  EXPECT_EQ(made->get_load_index(), 4);
  EXPECT_FLOAT_EQ(made->keep_running, 1);
  EXPECT_FALSE(set_->replace_patch(9, 1)) << "a stale replace number changes nothing";
  EXPECT_EQ(set_->get_patch_count(), 3);

  struct row {
    int dragged, target;
    std::vector<std::string> order;
  };
  for (const row& r : {row{0, 2, {"B/4", "C", "A"}}, row{2, 0, {"C", "A", "B/4"}}, row{1, 1, {"A", "B/4", "C"}}}) {
    ASSERT_TRUE(
        set_->open_path(file("abc.kqs", set_xml(patch_xml("A", 0) + patch_xml("B/4", 1, 4) + patch_xml("C", 2)))));
    set_->move_patch(set_->get_patch(r.dragged), set_->get_patch(r.target));
    EXPECT_EQ(titles(), r.order) << r.dragged << " onto " << r.target;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set_->get_patch(i)->get_number(), i);
  }

  // Undo and redo step through the recorded lists.
  ASSERT_TRUE(set_->open_path(folder_ + "abc.kqs"));
  set_->move_patch(set_->get_patch(0), set_->get_patch(2));
  set_->delete_patch(set_->get_patch(0));
  g_widgetregistry->delete_pending();
  EXPECT_EQ(titles(), (std::vector<std::string>{"C", "A"}));
  // The menu's Undo steps the set back as one group.
  undo_redo_group(undo_stack(), redo_stack(), &ktv_widget::undo);
  EXPECT_EQ(titles(), (std::vector<std::string>{"B/4", "C", "A"}));
  EXPECT_EQ(set_->get_patch(0)->get_load_index(), 4) << "settings come back with the patch";
  set_->undo();
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B/4", "C"}));
  set_->redo();
  set_->redo();
  EXPECT_EQ(titles(), (std::vector<std::string>{"C", "A"}));
  g_widgetregistry->delete_pending();
}

// An undo state is taken also when a patch's preview picture cannot be made (no memory for its
// pixels): that is reported, and the patch is kept without its picture, so an undo never loses it.
TEST_F(set_test, an_undo_state_keeps_a_patch_whose_picture_cannot_be_made) {
  const std::string without_picture =
      "<LumerantaPatch_V2_0 title=\"B\"><Track><Layer positioninstack=\"1\"/></Track>"
      "</LumerantaPatch_V2_0>";
  ASSERT_TRUE(set_->open_path(file("nopic.kqs", set_xml(patch_xml("A", 0) + without_picture))));
  ASSERT_EQ(set_->get_patch_count(), 2);
  // The open's undo step made B's picture; without it the next state has to make it again.
  TiXmlElement element = set_->get_patch(1)->get_xml();
  TiXmlElement* track = element.FirstChildElement("Track");
  ASSERT_NE(track, nullptr);
  if (TiXmlElement* picture = track->FirstChildElement("PreviewPic")) track->RemoveChild(picture);
  set_->get_patch(1)->set_xml(element);
  ktv::test::log_capture log;
  g_refused_allocation = kPatchPreviewBytes;
  const TiXmlDocument state = set_->get_state();
  g_refused_allocation = 0;
  EXPECT_TRUE(log.contains("Cannot store patch \"B\" for undo")) << "the failure is reported";
  set_->set_state(state);
  g_widgetregistry->delete_pending();
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B"})) << "the patch comes back from the undo state";
}

TEST_F(set_test, a_saved_set_loads_and_saves_again_to_the_same_bytes) {
  ASSERT_TRUE(set_->open_path(file("in.kqs", set_xml(patch_xml("Über", 0, 2) + patch_xml("", 1)))));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Über", "2"})) << "UTF-8 kept; an empty title shows the number";
  std::string current;
  set_->links.set_current_file = [&current](const std::string& p) { current = p; };
  const std::string first = folder_ + "first.kqs", second = folder_ + "second.kqs";
  ASSERT_TRUE(set_->save_file(first));
  EXPECT_EQ(current, first);

  set_.reset();
  set_.make();
  ASSERT_TRUE(set_->open_path(first));
  ASSERT_TRUE(set_->save_file(second));
  const std::string a = ktv::test::read_file(first), b = ktv::test::read_file(second);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.find("<?xml"), std::string::npos) << "no XML declaration";
  EXPECT_NE(a.find("title=\"Über\""), std::string::npos);

  // A failed write says so and keeps the set's file.
  ktv::test::log_capture log;
  current.clear();
  EXPECT_FALSE(set_->save_file(folder_ + "missing/folder/x.kqs"));
  EXPECT_TRUE(log.contains("Cannot save set"));
  EXPECT_TRUE(current.empty());
}

TEST_F(set_test, damaged_truncated_and_foreign_files_leave_the_set_whole) {
  load_three();
  const std::string good = set_xml(patch_xml("D", 0));
  std::string many;
  for (int i = 0; i <= kSetMaxPatches; ++i) many += "<LumerantaPatch_V2_0/>";
  std::string tracks;
  for (int i = 0; i <= kSetMaxTracksPerPatch; ++i) tracks += "<Track/>";
  // 63 MB: one patch of 16 million empty elements, which as a parsed tree alone took gigabytes.
  std::string empty_elements = "<LumerantaPatch_V2_0 title=\"E\">";
  empty_elements.reserve(64u << 20);
  for (int i = 0; i < 16000000; ++i) empty_elements += "<a/>";
  empty_elements += "</LumerantaPatch_V2_0>";
  struct row {
    std::string name, text, message;
  };
  const row rows[] = {
      {"truncated", good.substr(0, good.size() / 2), "LS109: Cannot load set: "},
      {"damaged", "<LumerantaSet_V2_0><Environment></LumerantaSet_V2_0>", "LS109: Cannot load set: "},
      {"empty", "", "LS109: Cannot load set: "},
      {"foreign", "<LumerantaPreload_V2_0>" + patch_xml("D", 0) + "</LumerantaPreload_V2_0>",
       "LS109: Version should be LumerantaSet_V2_0 element not found\nCannot load set, maybe wrong version?"},
      {"many", set_xml(many), "LS109: Cannot load set: more than"},
      {"tracks", set_xml("<LumerantaPatch_V2_0>" + tracks + "</LumerantaPatch_V2_0>"),
       "LS109: Cannot load set: a patch of"},
      {"empty elements", set_xml(empty_elements), "LS109: Cannot load set: it holds more than"},
      {"a long path",
       set_xml("<LumerantaPatch_V2_0 title=\"P\"><Track><Clip movie=\"" + std::string(5000, 'p') +
               ".png\"/></Track></LumerantaPatch_V2_0>"),
       "LS109: Cannot load set: it holds an attribute \"movie\" longer than 4096 bytes"},
  };
  empty_elements.clear();
  empty_elements.shrink_to_fit();
  const ktv_wptr<ktv_patch> first = set_->get_patch(0);
  for (const row& r : rows) {
    const std::string path = file(r.name + ".kqs", r.text);
    for (int how = 0; how < 3; ++how) {
      ktv::test::log_capture log;
      ktv::test::reset_peak_memory();
      const bool loaded = how == 0   ? set_->open_path(path)
                          : how == 1 ? set_->load_file(path)
                                     : set_->ktv_filesaveable::load_path(path);
      EXPECT_FALSE(loaded) << r.name << " " << how;
      EXPECT_TRUE(log.contains(r.message)) << r.name << " " << how;
      EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C"})) << r.name << " " << how;
      EXPECT_EQ(set_->get_patch(0), first) << "the same patches, not reloaded ones";
      EXPECT_LT(ktv::test::peak_memory_bytes(), ktv::test::kHostileInputMemoryBound) << r.name;
    }
  }
  // Import appends; the file's patches are numbered after the present ones.
  ASSERT_TRUE(set_->load_file(file("two.kqs", set_xml(patch_xml("", 0) + patch_xml("E", 1)))));
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "4", "E"}));
}

TEST_F(set_test, a_dropped_patch_acts_by_what_it_lands_on) {
  load_three();
  struct typed : ktv_widget {
    explicit typed(t_widget_type t) : type(t) {}
    t_widget_type get_type() const override { return type; }
    t_widget_type type;
  };
  typed status(WIDGET_TYPE_LINKSUNTEN), layer_manager(WIDGET_TYPE_LAYERMANAGER), key(WIDGET_TYPE_MAPFACET),
      slider(WIDGET_TYPE_SLIDER);
  std::vector<std::string> connected;
  button_set_io_key_connector([&connected](ktv_widget& k, ktv_widget& target) {
    connected.push_back(std::to_string(k.get_type()) + " " + dynamic_cast<ktv_patch&>(target).get_title());
  });
  const auto drop = [&](int patch, ktv_widget* onto) {
    return set_->get_patch(patch)->drop_widget(ktv_wptr<ktv_widget>(onto), 0);
  };

  EXPECT_TRUE(drop(0, manager_->get_track(1).raw()));
  EXPECT_TRUE(track(1).get_layer(0)) << "A loads onto the track it was dropped on";
  EXPECT_EQ(manager_->get_active_track_index(), 0);
  EXPECT_TRUE(drop(2, &layer_manager));
  EXPECT_TRUE(track(0).get_layer(2)) << "C loads onto the active track";
  EXPECT_TRUE(drop(1, &key));
  EXPECT_EQ(connected, (std::vector<std::string>{"20 B"}));
  EXPECT_TRUE(drop(1, &slider));
  EXPECT_FALSE(drop(1, set_->get_patch(1).raw())) << "not onto itself";
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(drop(0, set_->get_patch(2).raw()));
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_TRUE(drop(1, &status));
  g_widgetregistry->delete_pending();
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "A"}));
  button_set_io_key_connector({});
}

ImVec2 offset(const ImVec2& a, float dx, float dy) { return ImVec2(a.x + dx, a.y + dy); }

// The set's panel in a GUI context of its own, 800 x 600 at the origin, fed with pointer and key
// input one frame at a time (the GUI sees a press and a release only in frames of their own).
class panel_input {
 public:
  explicit panel_input(ktv_set_impl& set) : set_(set) {
    ktv::test::create_headless_imgui(800, 600);
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
    ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = ImGuiKey_Backspace;
    frames(2);
  }
  ~panel_input() { ImGui::DestroyContext(); }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ImGui::GetIO().DeltaTime = 1.0f / 60;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      set_.draw();
      ImGui::EndFrame();
    }
  }
  void click(const ImVec2& at, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frames();
    io.MouseDown[button] = true;
    frames();
    io.MouseDown[button] = false;
    frames(2);
  }
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frames();
  }
  void key(ImGuiKey key) {
    ImGui::GetIO().KeysDown[key] = true;
    frames();
    ImGui::GetIO().KeysDown[key] = false;
    frames();
  }
  // The tile of the patch, on the screen.
  ImRect tile(const ktv_patch& patch) const { return window_rect("/patch" + std::to_string(patch.id) + "_"); }
  ImVec2 title_of(const ktv_patch& patch) const { return offset(tile(patch).Min, 20, 6); }
  ImVec2 number_of(const ktv_patch& patch) const { return tile(patch).GetCenter(); }
  // Beside every tile.
  ImVec2 empty_place() const { return ImVec2(700, 400); }
  // Row n (from 0) of a maximized tile's settings, near its left end.
  ImVec2 setting(const ktv_patch& patch, int n) const {
    const ImRect area = window_rect("/patch" + std::to_string(patch.id) + "_", "/render_patchname");
    const ImGuiStyle& style = ImGui::GetStyle();
    return offset(area.Min, 10 + 6,
                  10 + n * (ImGui::GetFrameHeight() + style.ItemSpacing.y) + ImGui::GetFrameHeight() / 2);
  }
  // Button n of the row under the tiles (the step buttons 0 to 3), and the create button at its end.
  ImVec2 step_button(int n) const {
    const ImRect row = window_rect("/set_panel_");
    const float frame = ImGui::GetFrameHeight();
    return offset(row.Min, 8 + frame / 2 + n * (frame + ImGui::GetStyle().ItemSpacing.x), 8 + frame / 2);
  }
  ImVec2 create_button() const {
    const ImRect row = window_rect("/set_panel_");
    return ImVec2(row.Max.x - 30, row.GetCenter().y);
  }
  // The latest popup's first entry.
  ImVec2 first_entry() const {
    const ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.empty() ? ImVec2(-1, -1) : offset(g.OpenPopupStack.back().Window->Pos, 20, 12);
  }
  // The create dialog's "OK" and "Cancel", its last row.
  bool dialog_shown() const {
    return ImGui::FindWindowByName(create_dialog_state().title.c_str()) && !GImGui->OpenPopupStack.empty();
  }
  ImVec2 dialog_button(int n) const {
    const ImGuiWindow* w = ImGui::FindWindowByName(create_dialog_state().title.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    return offset(w->Pos, style.WindowPadding.x + 20 + n * (100 + style.ItemSpacing.x),
                  w->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2);
  }

 private:
  static ImRect window_rect(const std::string& part, const std::string& also = {}) {
    for (const ImGuiWindow* w : GImGui->Windows) {
      const std::string name = w->Name;
      if (name.find(part) != std::string::npos && name.find(also) != std::string::npos) return w->Rect();
    }
    return ImRect(-1, -1, -1, -1);
  }
  ktv_set_impl& set_;
};

TEST_F(set_test, tiles_grow_and_shrink_in_two_frames) {
  load_three();
  panel_input input(*set_);
  ktv_patch& p = *set_->get_patch(0).raw();
  struct row {
    const char* name;
    float from;
    std::vector<float> states;  // after each frame; the toggle comes before the first
    int toggle_again_after;     // frames, -1 never
  };
  const row rows[] = {
      {"growing", 0, {0.5f, 1, 1}, -1},
      {"shrinking", 1, {0.5f, 0, 0}, -1},
      {"toggled half-way keeps its way", 0, {0.5f, 1, 1}, 1},
  };
  for (const row& r : rows) {
    p.size_state = r.from;
    p.size_direction = 0;
    p.toggle_size();
    for (size_t i = 0; i < r.states.size(); ++i) {
      if (static_cast<int>(i) == r.toggle_again_after) p.toggle_size();
      input.frames();
      EXPECT_FLOAT_EQ(p.size_state, r.states[i]) << r.name << ", frame " << i;
    }
    EXPECT_EQ(p.is_maximized(), r.states.back() == 1) << r.name;
  }
  // The tile follows the state of the frame before: maximized the frame after it reached 1.
  input.frames();
  EXPECT_GT(input.tile(p).GetWidth(), input.tile(*set_->get_patch(1).raw()).GetWidth());
}

TEST_F(set_test, a_title_is_edited_once_per_click_and_stored_only_with_enter) {
  load_three();
  panel_input input(*set_);
  const std::string long_title = std::string(2046, 'a') + "\xc3\xa9";  // the last character crosses the field's end
  struct row {
    const char* name;
    std::string title;
    int load_index;
    const char* typed;
    bool enter;
    std::string stored;
  };
  const row rows[] = {
      {"a number", "A", 0, "7", true, "#7"},
      {"a word keeps the load index suffix", "A", 3, "Tune", true, "Tune/3"},
      {"left without Enter", "B", 0, "X", false, "B"},
      {"an automatic number opened and left", "", 0, "", false, "#1"},
      {"a long title opened and left", long_title, 0, "", false, long_title},
      {"a long title stored with Enter keeps whole characters", long_title, 0, "", true, std::string(2046, 'a')},
  };
  ktv_patch& p = *set_->get_patch(0).raw();
  for (const row& r : rows) {
    p.set_title(r.title);
    p.set_load_index(r.load_index);
    set_->renumber();
    input.click(input.title_of(p));
    EXPECT_FALSE(p.title_shown_as_button) << r.name;
    input.frames(2);
    if (*r.typed) input.type(r.typed);
    if (r.enter) {
      input.key(ImGuiKey_Enter);
    } else {
      input.click(input.empty_place());
    }
    EXPECT_EQ(p.get_title(), r.stored) << r.name;
    EXPECT_TRUE(p.title_shown_as_button) << r.name << ": one edit per click";
    set_->renumber();
    EXPECT_EQ(p.get_title(), r.stored) << r.name << ": renumbering keeps it";
  }
}

TEST_F(set_test, clicks_typing_and_right_clicks_on_three_tiles_and_one_undo) {
  load_three(4, 0, 4);
  panel_input input(*set_);
  ktv_patch& a = *set_->get_patch(0).raw();
  ktv_patch& b = *set_->get_patch(1).raw();
  ktv_patch& c = *set_->get_patch(2).raw();
  // The duplicate load index warning lists the other patches with that index, never for index 0.
  EXPECT_EQ(set_->list_same_load_index(a, 4), "  Patch \"C\" has same IO load index\n");
  EXPECT_EQ(set_->list_same_load_index(b, 4),
            "  Patch \"A\" has same IO load index\n  Patch \"C\" has same IO load index\n");
  EXPECT_EQ(set_->list_same_load_index(b, 0), "");
  input.click(input.title_of(a));
  input.frames(2);
  input.type("Intro");
  input.key(ImGuiKey_Enter);
  input.click(input.number_of(b));
  input.frames(2);
  EXPECT_TRUE(b.is_maximized());
  // The maximized tile's settings: each change is one undo step.
  size_t steps = set_->undo_state_count();
  input.click(input.setting(b, 0));
  input.type("5");
  input.key(ImGuiKey_Enter);
  EXPECT_EQ(b.get_title(), "B/5");
  EXPECT_EQ(set_->undo_state_count(), ++steps);
  input.click(input.setting(b, 3));
  EXPECT_FLOAT_EQ(b.keep_running, 1) << "Keep running clips";
  EXPECT_EQ(set_->undo_state_count(), ++steps);
  // A click on a step button acts at once: "play" loads the first patch.
  input.click(input.step_button(1));
  EXPECT_EQ(set_->get_active_patch().raw(), &a);
  EXPECT_FALSE(a.layers.empty());
  // "Create Patch" asks for the dialog, titled for the active patch.
  input.click(input.create_button());
  input.frames(2);
  EXPECT_TRUE(input.dialog_shown());
  EXPECT_EQ(create_dialog_state().title, "Replace Or Create New Patch?");
  input.click(input.dialog_button(1));
  // A right click on a tile opens its menu, whose one entry deletes the patch.
  input.click(input.tile(c).GetCenter(), 1);
  input.click(input.first_entry());
  g_widgetregistry->delete_pending();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Intro/4", "B/5"}));
  // The undo makes the patches anew from the step before.
  set_->undo();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Intro/4", "B/5", "C"}));
  EXPECT_EQ(set_->get_patch(2)->get_load_index(), 4);
  // The area's own menu: "Create Patch", then "Clear".
  input.click(input.empty_place(), 1);
  input.click(offset(input.first_entry(), 0, ImGui::GetTextLineHeightWithSpacing()));
  g_widgetregistry->delete_pending();
  EXPECT_EQ(set_->get_patch_count(), 0);
}

TEST_F(set_test, create_dialog_sequences) {
  panel_input input(*set_);
  t_create_dialog_state& dialog = create_dialog_state();
  const auto open = [&] {
    input.click(input.empty_place(), 1);
    input.click(input.first_entry());  // "Create Patch"
    input.frames(2);
    return input.dialog_shown();
  };
  const auto undo_steps = [&] { return set_->undo_state_count(); };
  // An empty set: the name field shows the patch count at every opening, also after a cancel.
  set_->last_name.clear();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(open()) << i;
    EXPECT_EQ(dialog.title, "Enter Patch Name");
    EXPECT_EQ(dialog.name, "0") << i;
    input.click(input.dialog_button(1));
    EXPECT_FALSE(input.dialog_shown()) << "Cancel closes it";
  }
  EXPECT_EQ(set_->get_patch_count(), 0);
  // An empty name makes nothing and records nothing.
  const size_t before = undo_steps();
  ASSERT_TRUE(open());
  input.key(ImGuiKey_Backspace);
  EXPECT_EQ(dialog.name, "");
  input.click(input.dialog_button(0));
  EXPECT_FALSE(input.dialog_shown());
  EXPECT_EQ(set_->get_patch_count(), 0);
  EXPECT_EQ(undo_steps(), before);
  // A typed name makes one patch of the combo's track count ("2 Tracks", its second entry, beside
  // the step buttons), with one undo step.
  input.click(input.step_button(4));
  input.click(offset(input.first_entry(), 0, ImGui::GetTextLineHeightWithSpacing()));
  ASSERT_TRUE(open());
  input.key(ImGuiKey_Backspace);
  input.type("Solo");
  input.click(input.dialog_button(0));
  ASSERT_EQ(set_->get_patch_count(), 1);
  EXPECT_EQ(set_->get_patch(0)->get_title(), "Solo");
  int tracks = 0;
  const TiXmlElement stored = set_->get_patch(0)->get_xml();
  for (const TiXmlElement* t = stored.FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) ++tracks;
  EXPECT_EQ(tracks, 2);
  EXPECT_EQ(undo_steps(), before + 1);
  set_->undo();
  EXPECT_EQ(set_->get_patch_count(), 0);

  // "Replace" with a number left from an earlier opening that now lies past the last patch: the
  // last patch is replaced, and the field shows its number.
  load_three();
  set_->set_active_patch(set_->get_patch(2));
  dialog.replace_number = 3;
  set_->delete_patch(set_->get_patch(0));
  g_widgetregistry->delete_pending();
  ASSERT_TRUE(open());
  EXPECT_EQ(dialog.title, "Replace Or Create New Patch?");
  EXPECT_EQ(dialog.name, "C") << "the active patch's title";
  dialog.type = CREATE_TYPE_REPLACE;  // chosen in the dialog's combo
  input.frames();
  const ktv_patch* old = set_->get_patch(1).raw();
  input.click(input.dialog_button(0));
  g_widgetregistry->delete_pending();
  EXPECT_EQ(dialog.replace_number, 2);
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "C"}));
  EXPECT_NE(set_->get_patch(1).raw(), old) << "replaced";
  EXPECT_EQ(set_->get_active_patch(), set_->get_patch(1)) << "the new patch in the old one's place";
}

}  // namespace
