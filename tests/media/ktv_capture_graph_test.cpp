// The capture graph: the texts and codes of its exceptions, devices by position, the operations this
// system does not have; the live capture's rules that need no picture: play modes, the speed
// mapping, the opening state.

#include "core/ktv_configuration.h"
#include "media/live/ktv_capture_graph.h"
#include "media/live/ktv_livecapture.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_lavfi_capture_layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using ktv::test::lavfi_capture_scope;

// The message and code of what the call throws; "-" when it throws nothing.
std::pair<std::string, int32_t> thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const CGraph::Exception& e) {
    // Only CGraph::Exception is caught. Another exception type would pass through and fail the
    // calling test by itself.
    return {e.message, e.code};
  }
  // None of the expected messages is "-", so a call that should throw but returns shows up as a
  // message mismatch.
  return {"-", 0};
}

// Runs each call in a table and compares the full text and the code of its exception. The expected
// texts include the line breaks, so a change to the wording or layout of a message has to be
// repeated here.
TEST(capture_graph, exception_texts_and_codes) {
  struct t_case {
    const char* what;
    std::function<void()> call;
    std::string message;
    int32_t code;
  };
  CGraph graph;
  // This renderer has one input pin and no output pin, so input index 1 and output index 0 are the
  // first indexes out of range. The lambdas below refer to this graph, which therefore has to
  // outlive the table.
  graph.AddFilter(t_filter_class::null_renderer, "NullRenderer");
  // An errno code is 0x80070000 plus the errno. With the Linux numbers, EBUSY is 16, or 0x10, and
  // gives 80070010; ENODEV is 19, or 0x13, and gives 80070013. FFmpeg passes errno values negated,
  // so -ENODEV has to end up as the same code as ENODEV.
  const std::vector<t_case> cases = {
      {"code 0: no code line, kept as unexpected", [] { throw CGraph::Exception(0, "plain %d", 7); }, "plain 7",
       KTV_E_UNEXPECTED},
      {"an errno code: its number in upper-case hex and the system's text",
       [] { throw CGraph::Exception(graph_code_from_errno(EBUSY), "busy"); },
       "busy\nError code : 80070010\nDevice or resource busy", graph_code_from_errno(EBUSY)},
      {"an FFmpeg errno error keeps its errno",
       [] { throw CGraph::Exception(graph_code_from_averror(-ENODEV), "gone"); },
       "gone\nError code : 80070013\nNo such device", graph_code_from_errno(ENODEV)},
      {"a pin index equal to the pin count", [&] { graph.GetPin("NullRenderer", 1, PINDIR_INPUT); },
       "In CGraph::GetPin()\n failed for Filter 'NullRenderer'- Input Pin index '1' out of range", KTV_E_UNEXPECTED},
      {"no output pins", [&] { graph.GetPin("NullRenderer", 0, PINDIR_OUTPUT); },
       "In CGraph::GetPin()\n failed for Filter 'NullRenderer'- Output Pin index '0' out of range", KTV_E_UNEXPECTED},
      {"an unknown filter", [&] { graph.GetPinCount("Nothing", PINDIR_INPUT); },
       "In CGraph::GetPinCount()\n failed - Filter 'Nothing' not found", KTV_E_UNEXPECTED},
      {"connecting a filter without outputs", [&] { graph.Connect("NullRenderer", "NullRenderer", nullptr, 0, 0); },
       "In CGraph::Connect()\n failed for Filter 'NullRenderer'- Output Pin index '0' out of range", KTV_E_UNEXPECTED},
      {"filters from a library", [&] { graph.AddFilterFromDLL(t_filter_class::null_renderer, "x", "/lib/filters.so"); },
       "In CGraph::AddFilterFromDLL()\nFilters from a library (/lib/filters.so) are not supported\nError code : "
       "80004001\nNot implemented",
       KTV_E_NOTIMPL},
      {"file sinks", [&] { graph.AddSinkFilter(t_filter_class::null_renderer, "/tmp/out.avi", "x"); },
       "In CGraph::AddSinkFilter()\nFile sink filters (/tmp/out.avi) are not supported\nError code : 80004001\nNot "
       "implemented",
       KTV_E_NOTIMPL},
      {"file sources", [&] { graph.AddSourceFilter("/tmp/in.avi", "x"); },
       "In CGraph::AddSourceFilter()\nFile source filters (/tmp/in.avi) are not supported\nError code : 80004001\nNot "
       "implemented",
       KTV_E_NOTIMPL},
      {"the object table",
       [&] {
         uint32_t cookie = 0;
         CGraph::AddToRot(graph, cookie);
       },
       "The running object table is not supported\nError code : 80004001\nNot implemented", KTV_E_NOTIMPL},
  };
  for (const t_case& c : cases) {
    // The trace adds the row's description to a failure. The checks below are EXPECTs, so one
    // wrong row does not keep the later rows from running.
    SCOPED_TRACE(c.what);
    const auto [message, code] = thrown(c.call);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(code, c.code);
  }
  // Code 0 adds no code line, so the 1023 characters counted here come from the formatted text
  // alone: 2000 go in and the rest is cut off.
  EXPECT_EQ(CGraph::Exception(0, "%s", std::string(2000, 'x').c_str()).message.size(), 1023u) << "at most 1023";
}

TEST(capture_graph, devices_by_position) {
  {
    const lavfi_capture_scope none({});
    // The list starts with an entry to show that GetDeviceNames empties it first and does not
    // append to what the caller had.
    std::vector<std::string> names{"stale"};
    CGraph::GetDeviceNames(names);
    EXPECT_TRUE(names.empty()) << "no devices, no exception";
  }
  // A device's place in this list is the index that AddCaptureDevice takes, and it also appears in
  // the node name: "Cam" is lavfi:0 and "Desk" is lavfi:1.
  const lavfi_capture_scope devices({{"Cam"}, {"Desk"}});
  std::vector<std::string> names;
  CGraph::GetDeviceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Cam", "Desk"}));
  CGraph graph;
  // With two devices the valid positions are 0 and 1. Position 2 gives a null pointer and no
  // exception, so callers have to test the result.
  EXPECT_EQ(graph.AddCaptureDevice(2, "Cam"), nullptr) << "past the last device";
  EXPECT_EQ(graph.GetFilter("Cam"), nullptr) << "the graph is unchanged";
  const auto first = graph.AddCaptureDevice(0, "Cam");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->device().node, "lavfi:0");
  EXPECT_EQ(graph.GetPinCount("Cam", PINDIR_OUTPUT), 1);
  // A weak pointer does not add to the use count. The count of 1 checked below is therefore the
  // local variable first, and a reference kept by the graph would make it 2.
  std::weak_ptr<ktv_graph_filter> replaced = first;
  // The filter name stays "Cam" although the position is now that of "Desk": the name identifies
  // the filter in the graph, the position selects the device.
  const auto second = graph.AddCaptureDevice(1, "Cam");
  EXPECT_EQ(second->device().node, "lavfi:1") << "replaces the filter of that name";
  EXPECT_EQ(graph.GetFilter("Cam"), second);
  EXPECT_FALSE(replaced.expired()) << "the caller still holds the first";
  EXPECT_EQ(replaced.use_count(), 1) << "the graph released it";
}

TEST(capture_graph, a_device_that_cannot_open_fails_its_connection_with_the_system_error) {
  // The last field names a source that lavfi does not have, so the device is listed but cannot be
  // opened.
  const lavfi_capture_scope devices({{"Broken", {t_video_subtype::rgb32}, 64, 48, 25, "nosuchsource"}});
  CGraph graph;
  // Adding the device succeeds even though it cannot open. The failure comes out later, in
  // Connect.
  ASSERT_TRUE(graph.AddCaptureDevice(0, "Broken"));
  graph.AddFilter(t_filter_class::sample_grabber, "SampleGrabber");
  const auto [message, code] = thrown([&] { graph.Connect("Broken", "SampleGrabber", nullptr, 0, 0); });
  // Searching backwards from position 0 can match just at the start, so this is a prefix check.
  // The text after the prefix comes from the system error and is left open.
  EXPECT_EQ(message.rfind(
                "In CGraph::Connect()\nConnect output pin 0 of 'Broken' to input pin 0 of 'SampleGrabber' failed\n", 0),
            0u)
      << message;
  // The upper 16 bits mark a code made from an errno. The lower 16 bits hold the errno itself,
  // which is not fixed here.
  EXPECT_EQ(static_cast<uint32_t>(code) & 0xFFFF0000u, 0x80070000u) << "an errno code: " << std::hex << code;
  EXPECT_EQ(graph.ConnectedTo("SampleGrabber", 0, PINDIR_INPUT), nullptr);
}

class livecapture_rules : public ktv::test::config_test {};

TEST_F(livecapture_rules, play_modes_and_speed) {
  ktv_livecapture live;
  // "stop###end" is refused while "stop" and an unknown name are allowed, so the rule is a list of
  // refused modes and not a list of permitted ones.
  for (const char* refused : {"oneshot", "bounce", "jitter", "random", "stop###end"})
    EXPECT_FALSE(live.supports_play_mode(refused)) << refused;
  for (const char* allowed : {"loop", "stop", "anything else"})
    EXPECT_TRUE(live.supports_play_mode(allowed)) << allowed;
  // Both start outside the expected range, so a call that leaves one of them unwritten fails the
  // checks.
  float minimum = -1, maximum = -1;
  live.get_speed_range(minimum, maximum);
  EXPECT_EQ(minimum, 0.0f);
  EXPECT_EQ(maximum, 1.0f);
  struct t_speed {
    double in, out;
    t_filter_state state;
  };
  // A live picture either stands or runs, so a speed becomes 0 or 1. The limit itself counts as
  // standing: 0.5 gives 0, and 0.6 gives 1. Values outside the range go to the nearer end, -3 to 0
  // and 5 to 1.
  for (const t_speed s : {t_speed{0.4, 0.0, t_filter_state::paused}, t_speed{0.6, 1.0, t_filter_state::running},
                          t_speed{0.5, 0.0, t_filter_state::paused}, t_speed{-3.0, 0.0, t_filter_state::paused},
                          t_speed{5.0, 1.0, t_filter_state::running}}) {
    double speed = s.in;
    // The call has two effects: it rewrites the speed in place and moves the graph to paused or
    // running to match.
    live.limit_speed({}, speed);
    EXPECT_EQ(speed, s.out) << s.in;
    EXPECT_EQ(live.graph()->state(), s.state) << s.in;
  }
  // Stopping differs from speed 0: that leaves the graph paused, this leaves it stopped.
  live.set_running(0);
  EXPECT_EQ(live.graph()->state(), t_filter_state::stopped);
  EXPECT_FALSE(live.has_audio());
  EXPECT_TRUE(live.is_flag_36());
}

// The section name is made from the device name in lower case, with the space and the bar turned
// into underscores: "HD Cam|1" is looked up in /media/live/hd_cam_1/. A device opens when its
// stored state is "known", and stays closed on "unknown", on "fail" or with nothing stored. The
// first name in the table opens whatever is stored for it.
TEST_F(livecapture_rules, opening_state) {
  ktv_singleton_ref<ktv_configuration> config;
  struct t_case {
    const char* name;
    const char* section;  // where the state is stored; null: nothing stored
    const char* state;
    bool opens;
  };
  const t_case cases[] = {
      {"Lumeranta_01", nullptr, nullptr, true},
      {"Lumeranta_01", "/media/live/lumeranta_01/", "fail", true},
      {"HD Cam", "/media/live/hd_cam/", "known", true},
      {"HD Cam|1", "/media/live/hd_cam_1/", "known", true},
      {"Desk", "/media/live/desk/", "unknown", false},
      {"Desk2", "/media/live/desk2/", "fail", false},
      {"Desk3", "/media/live/Desk3/", "known", false},  // stored under the name as written: not read
      {"Fresh", nullptr, nullptr, false},
  };
  for (const t_case& c : cases) {
    // The state has to be stored before the lookup, because a lookup that finds nothing writes a
    // default of its own.
    if (c.section) config->set_string(c.section, "opening_state", c.state);
    EXPECT_EQ(livecapture_get_opening_state(c.name), c.opens) << c.name;
  }
  // Reading with "-" as the fallback tells a stored "unknown" from a missing entry.
  EXPECT_EQ(config->get_string("/media/live/fresh/", "opening_state", "-"), "unknown") << "the default is written";
  EXPECT_EQ(config->get_string("/media/live/lumeranta_01/", "opening_state", "-"), "fail")
      << "the own camera is not looked up";
}

}  // namespace
