// The analyser's presets and its file: preset texts (short, unreadable fields, a channel the output
// lacks, dimmer 0), user presets in the settings, the file exactly as written, save-load-save equal,
// the "LocalID" rules, and files that leave the analyser whole.

#include "analyzer_fixture.h"

#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <tinyxml.h>

namespace audio_test {
namespace {

// Puts the analyser into a known state with a preset text, lets it load or save a file, and
// compares its sliders and settings with expected values. Sliders are copied into plain records,
// so a list taken before a load can still be compared after the load has changed the widgets.
// Files are written to a folder of the test, and their text is either given by the test or saved
// by the analyser itself. Settings carry over from step to step within a test, so tables either
// reset them first or rely on a refused load changing nothing.
struct slider_state {
  int32_t id;
  float position, width, sensitivity;
  // The floats are compared exactly: a value read from text must be the very float the literal
  // gives.
  bool operator==(const slider_state&) const = default;
};
// Lets a failed comparison print the sliders as numbers.
std::ostream& operator<<(std::ostream& out, const slider_state& s) {
  return out << "{" << s.id << ", " << s.position << ", " << s.width << ", " << s.sensitivity << "}";
}

class analyzer_file : public analyzer_fixture {
 protected:
  // The list keeps the analyser's order, so comparing two of them also checks the order of the
  // sliders.
  std::vector<slider_state> sliders() {
    std::vector<slider_state> out;
    for (const ktv_analyzer_slider* s : analyzer().get_sliders())
      out.push_back({s->local_id, s->position, s->width, s->sensitivity});
    return out;
  }
  // The folder is made on first use and its name kept, so all files of one test lie side by side.
  std::string folder() {
    if (folder_.empty()) folder_ = ktv::test::fresh_folder("analyzer-file");
    return folder_;
  }
  std::string file_of(const std::string& name, const std::string& text) {
    const std::string path = folder() + "/" + name;
    ktv::test::write_file(path, text);
    return path;
  }
  // The attributes are pasted directly behind the tag name, so a text that is not empty must begin
  // with a space. The version is the one save_file writes.
  std::string container(const std::string& inside, const std::string& attributes = {}) {
    return "<lumeranta_audioanalyzer_file Version=\"5006\"><AudioSliderContainer" + attributes + ">" + inside +
           "</AudioSliderContainer></lumeranta_audioanalyzer_file>";
  }

 private:
  std::string folder_;
};

TEST_F(analyzer_file, preset_texts_make_their_sliders_and_settings) {
  open_manual(48000, 2);
  struct preset_case {
    const char* name;
    const char* text;
    std::vector<slider_state> sliders;
    float dimmer, softness;
    int32_t device, channel;
  };
  // Each case starts from dimmer 300, softness 0.7, device 0, channel 1.
  for (const preset_case& c : {
           // After ## come the number of sliders, then width, position and sensitivity for each,
           // then dimmer, softness, device and channel. The text puts the width first, while
           // slider_state puts the position first: 0.05,0.25,0.5 becomes {0, 0.25, 0.05, 0.5}.
           preset_case{"built in",
                       "Two Sliders##2,0.05,0.25,0.5,0.05,0.75,0.5,20,1.1,0,0",
                       {{0, 0.25f, 0.05f, 0.5f}, {1, 0.75f, 0.05f, 0.5f}},
                       20,
                       1.1f,
                       0,
                       0},
           preset_case{"no fields after the sliders keeps the settings",
                       "a##1,0.1,0.2,0.3",
                       {{0, 0.2f, 0.1f, 0.3f}},
                       300,
                       0.7f,
                       0,
                       1},
           preset_case{
               "short: missing fields read 0", "b##2,0.1,0.4", {{0, 0.4f, 0.1f, 0}, {1, 0, 0, 0}}, 300, 0.7f, 0, 1},
           preset_case{
               "unreadable fields read 0 (the device 1)", "c##1,x,0.5,y,50,z,q,1", {{0, 0.5f, 0, 0}}, 50, 0, 1, 1},
           preset_case{"a channel the output lacks", "d##0,40,0.5,1,7", {}, 40, 0.5f, 1, 0},
           preset_case{"dimmer 0 is refused", "e##0,0,0.5,0,1", {}, 300, 0.5f, 0, 1},
           preset_case{"later groups of four win", "f##0,40,0.5,1,1,80,0.25,0,0", {}, 80, 0.25f, 0, 0},
           preset_case{"no ## at all: only the sliders go", "plain text", {}, 300, 0.7f, 0, 1},
       }) {
    // The reset is needed because a preset without setting fields keeps what it finds. Without it,
    // the second row would see the first row's dimmer 20 and not 300.
    analyzer().set_dimmer(300);
    analyzer().set_softness(0.7f);
    analyzer().set_device_selection(0);
    analyzer().set_channel(1);
    analyzer().apply_preset(c.text);
    EXPECT_EQ(sliders(), c.sliders) << c.name;
    EXPECT_FLOAT_EQ(analyzer().get_dimmer(), c.dimmer) << c.name;
    EXPECT_FLOAT_EQ(analyzer().get_softness(), c.softness) << c.name;
    EXPECT_EQ(analyzer().get_device_selection(), c.device) << c.name;
    EXPECT_EQ(analyzer().get_channel(), c.channel) << c.name;
  }
  // Clearing keeps the first slider's value.
  analyzer().apply_preset("g##1,0.1,0.2,0.3");
  // 0.625 is exact in binary, so it survives the way from float to the stored double unchanged.
  analyzer().get_sliders()[0]->setValue(0.625f);
  analyzer().apply_preset("h##0");
  // The fallback -1 would show that nothing was stored.
  EXPECT_DOUBLE_EQ(config().get_double("/generators/", "dampvalue", -1), 0.625);
}

TEST_F(analyzer_file, user_presets_are_kept_in_the_settings_and_a_name_replaces_its_preset) {
  analyzer().apply_preset("x##1,0.1,0.2,0.3,20,1,1,0");
  analyzer().add_preset("mine");
  analyzer().apply_preset("y##0,40,0.5,0,0");
  analyzer().add_preset("other");
  analyzer().apply_preset("z##1,0.25,0.5,0.75,60,0.5,0,0");
  // The second "mine" has other values than the first, so the stored text shows which of the two
  // was kept.
  analyzer().add_preset("mine");
  const std::vector<std::string> stored = analyzer().read_user_presets();
  ASSERT_EQ(stored.size(), 2u);
  // Floats are stored with six decimals, so the 40 applied above comes back as 40.000000, while
  // device and channel stay whole numbers.
  EXPECT_EQ(stored[0], "other##0,40.000000,0.500000,0,0");
  EXPECT_EQ(stored[1], "mine##1,0.250000,0.500000,0.750000,60.000000,0.500000,0,0") << "replaced and moved last";
  // Empties the slider list first, so the slider found afterwards can only come from the stored
  // text.
  analyzer().apply_preset("w##0");
  analyzer().apply_preset(stored[1]);
  EXPECT_EQ(sliders(), (std::vector<slider_state>{{0, 0.5f, 0.25f, 0.75f}}));
  std::vector<std::string> list = stored;
  // The deletion is given a copy, which keeps the stored list intact for the comparison. Reading
  // the presets again shows that the settings changed and not just the list passed in.
  analyzer().delete_preset(list, 0);
  EXPECT_EQ(analyzer().read_user_presets(), (std::vector<std::string>{stored[1]}));
}

TEST_F(analyzer_file, the_file_is_written_as_specified_and_reads_back_equal) {
  // The preset asks for channel 1, but the analyser does not take it here, and the file carries
  // channel 0.
  analyzer().apply_preset("p##2,0.05,0.25,0.5,0.125,0.75,0.375,123.5,0.8,1,1");
  // The arguments are position, width and sensitivity, unlike the preset text. The new slider
  // continues the numbering with local ID 2.
  ASSERT_NE(analyzer().add_slider(0.3f, 0.2f, 0.1f), nullptr);
  const std::string path = folder() + "/a.audioanalyzer";
  ASSERT_TRUE(analyzer().save_file(path));
  const std::string written = ktv::test::read_file(path);
  // The whole text is compared, so the order of attributes, the indentation and the short number
  // form (0.05, not 0.050000) are all part of the format.
  EXPECT_EQ(written,
            "<lumeranta_audioanalyzer_file Version=\"5006\">\n"
            "  <AudioSliderContainer AnalyzerDevice=\"1\" AnalyzerChannel=\"0\" AnalyzerDimmer=\"123.5\" "
            "AnalyzerSoftness=\"0.8\">\n"
            "    <Audioslider AnalyzerSliderWidth=\"0.05\" AnalyzerSliderPosition=\"0.25\" "
            "AnalyzerSliderSensitivity=\"0.5\" LocalID=\"0\" />\n"
            "    <Audioslider AnalyzerSliderWidth=\"0.125\" AnalyzerSliderPosition=\"0.75\" "
            "AnalyzerSliderSensitivity=\"0.375\" LocalID=\"1\" />\n"
            "    <Audioslider AnalyzerSliderWidth=\"0.2\" AnalyzerSliderPosition=\"0.3\" "
            "AnalyzerSliderSensitivity=\"0.1\" LocalID=\"2\" />\n"
            "  </AudioSliderContainer>\n"
            "</lumeranta_audioanalyzer_file>\n");
  const std::vector<slider_state> before = sliders();
  // Moves the analyser away from the saved state, since a load that did nothing would otherwise
  // pass.
  analyzer().apply_preset("q##0,50,0.5,0,0");
  ASSERT_TRUE(analyzer().load_file(path));
  EXPECT_EQ(sliders(), before);
  EXPECT_FLOAT_EQ(analyzer().get_dimmer(), 123.5f);
  EXPECT_EQ(analyzer().get_device_selection(), 1);
  const std::string again = folder() + "/b.audioanalyzer";
  ASSERT_TRUE(analyzer().save_file(again));
  // Saving again and comparing the text also covers values not checked one by one, such as the
  // softness.
  EXPECT_EQ(ktv::test::read_file(again), written);
  // The load must move the counter past the highest ID it read, 2, or a new slider would collide
  // with a loaded one.
  EXPECT_EQ(analyzer().add_slider(0, 0, 0)->local_id, 3) << "the next local ID";
}

TEST_F(analyzer_file, local_ids_are_kept_and_the_container_names_the_sliders) {
  struct id_case {
    const char* name;
    std::string inside;
    std::vector<slider_state> sliders;
    // One above the highest local ID after the load: 9 gives 10. An empty container gives 1, not
    // 0.
    int32_t next_id;
  };
  // Each case starts from the sliders 0 and 1 of "Two Sliders".
  for (const id_case& c : {
           // A slider takes position 0, width 0.05 and sensitivity 0.5 where its element gives no
           // readable value. With a repeated LocalID the second element starts from these again,
           // so the first one's position 0.1 is lost. An element without a LocalID adds to the
           // slider before it, which is how slider 9 gets the sensitivity 0.9.
           id_case{"empty container", "", {}, 1},
           id_case{"only a LocalID", "<Audioslider LocalID=\"4\"/>", {{4, 0, 0.05f, 0.5f}}, 5},
           id_case{"the same LocalID twice: the second's values",
                   "<Audioslider LocalID=\"6\" AnalyzerSliderPosition=\"0.1\"/><Audioslider LocalID=\"6\" "
                   "AnalyzerSliderWidth=\"0.3\"/>",
                   {{6, 0, 0.3f, 0.5f}},
                   7},
           id_case{"without LocalID: the previous one's, 0 for the first",
                   "<Audioslider AnalyzerSliderPosition=\"0.4\"/><Audioslider LocalID=\"9\"/>"
                   "<Audioslider AnalyzerSliderSensitivity=\"0.9\"/>",
                   {{0, 0.4f, 0.05f, 0.5f}, {9, 0, 0.05f, 0.9f}},
                   10},
           id_case{"an existing slider keeps its place, others go",
                   "<Audioslider LocalID=\"1\" AnalyzerSliderPosition=\"0.6\"/>",
                   {{1, 0.6f, 0.05f, 0.5f}},
                   2},
           id_case{"LocalIDs outside 0..999999999 and unreadable values are skipped",
                   "<Audioslider LocalID=\"-2\"/><Audioslider LocalID=\"1000000000\"/><Audioslider LocalID=\"x\"/>"
                   "<Audioslider LocalID=\"3\" AnalyzerSliderPosition=\"nan\" AnalyzerSliderWidth=\"inf\"/>",
                   {{3, 0, 0.05f, 0.5f}},
                   4},
       }) {
    analyzer().apply_preset(analyzer().builtin_presets.front());
    // Taken before the load, to tell whether slider 1 is updated in place or built anew. Only the
    // row that names LocalID 1 still has it afterwards, hence the condition below.
    ktv_analyzer_slider* kept = analyzer().find_slider(1);
    ASSERT_TRUE(analyzer().load_file(file_of("ids.audioanalyzer", container(c.inside)))) << c.name;
    EXPECT_EQ(sliders(), c.sliders) << c.name;
    if (analyzer().find_slider(1)) {
      EXPECT_EQ(analyzer().find_slider(1), kept) << c.name << ": the same widget";
    }
    EXPECT_EQ(analyzer().add_slider(0, 0, 0)->local_id, c.next_id) << c.name << ": the next local ID";
  }
  // A route to a kept slider's address still finds it after a load.
  analyzer().load_file(file_of("ids.audioanalyzer", container("<Audioslider LocalID=\"12\"/>")));
  // The registered name ends in the local ID, so a loaded slider must be registered under the
  // file's number and not under its place in the list.
  EXPECT_EQ(g_widgetregistry->find_by_name("/ktv/audiochannel12").raw(), analyzer().find_slider(12));
}

TEST_F(analyzer_file, bad_files_answer_false_with_a_message_and_leave_the_analyser_whole) {
  analyzer().apply_preset("p##2,0.05,0.25,0.5,0.125,0.75,0.375,123.5,0.8,1,0");
  // All rows share this state without a reset, so a load that changes it before failing also
  // breaks the rows that follow.
  const std::vector<slider_state> before = sliders();
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  struct bad_case {
    const char* name;
    std::string path;
  };
  for (const bad_case& c : {
           bad_case{"missing", folder() + "/none.audioanalyzer"},
           bad_case{"unparsable",
                    file_of("broken.audioanalyzer", "<lumeranta_audioanalyzer_file><AudioSliderContainer>")},
           bad_case{"another kind of document", file_of("set.audioanalyzer", "<LumerantaSet_V2_0/>")},
           bad_case{"nested too deeply", file_of("deep.audioanalyzer", "<lumeranta_audioanalyzer_file>" + deep)},
           bad_case{"a folder", folder()},
       }) {
    ktv::test::log_capture log;
    EXPECT_FALSE(analyzer().load_file(c.path)) << c.name;
    EXPECT_TRUE(log.contains("M017: Cannot load audio analyzer file " + c.path)) << c.name;
    EXPECT_EQ(sliders(), before) << c.name;
    EXPECT_FLOAT_EQ(analyzer().get_dimmer(), 123.5f) << c.name;
  }
  // Refused settings keep their values, each with a notice; the sliders still load.
  ktv::test::log_capture log;
  // The load succeeds although three attributes are out of range: each setting is judged on its
  // own. Softness 9 lies above the limit of 2, so the preset's 0.8 stays, and channel -1 leaves
  // channel 0.
  ASSERT_TRUE(analyzer().load_file(
      file_of("values.audioanalyzer",
              container("<Audioslider LocalID=\"0\"/>",
                        " AnalyzerDevice=\"1\" AnalyzerChannel=\"-1\" AnalyzerDimmer=\"0\" AnalyzerSoftness=\"9\""))));
  EXPECT_FLOAT_EQ(analyzer().get_dimmer(), 123.5f);
  EXPECT_FLOAT_EQ(analyzer().get_softness(), 0.8f);
  EXPECT_EQ(analyzer().get_channel(), 0);
  EXPECT_TRUE(log.contains("dimmer must be above 0")) << "dimmer";
  EXPECT_TRUE(log.contains("softness must lie within 0 and 2")) << "softness";
  // The file names only slider 0, so slider 1 of the preset is gone.
  EXPECT_EQ(sliders().size(), 1u);
}

// Version 5007 is one above the version written on saving. The warning must not stop the load: the
// dimmer is taken over, and the container without sliders leaves the list empty.
TEST_F(analyzer_file, a_newer_version_warns_and_loads) {
  ktv::test::log_capture log;
  ASSERT_TRUE(analyzer().load_file(file_of("new.audioanalyzer",
                                           "<lumeranta_audioanalyzer_file Version=\"5007\"><AudioSliderContainer "
                                           "AnalyzerDimmer=\"99\"/></lumeranta_audioanalyzer_file>")));
  EXPECT_TRUE(log.contains("M014: Warning: audioanalyzer file was stored with a higher software version: 5007"));
  EXPECT_FLOAT_EQ(analyzer().get_dimmer(), 99);
  EXPECT_TRUE(analyzer().get_sliders().empty());
}

}  // namespace
}  // namespace audio_test
