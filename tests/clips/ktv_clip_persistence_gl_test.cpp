// Clips with a real media cache and the shipped effects: the "Clip" element with its media and
// effect parameters read back, the finaliser's IO receivers, copying effect parameters, the OSC
// state, strings sent to a clip that name a file or none, and the question for a missing effect.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_framebuffer.h"
#include "core/ktv_dialog_provider.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_effects_gl_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

namespace {

constexpr const char* kFinaliser = "sys_visual_finalizer";

// The fixture adds a small real picture to the GL and effects set-up, so that a clip can open its
// media through the real cache. Its helpers turn a clip into comparable text, reach a clip's
// finaliser parameters and send it a string as an OSC message.
class clip_persistence_gl : public ktv::test::effects_gl_test {
 protected:
  void SetUp() override {
    effects_gl_test::SetUp();
    // A fatal assertion in the base SetUp leaves that function alone, not this one. Without this
    // check the set-up would go on after a failed base.
    if (HasFatalFailure()) return;
    picture_ = ktv::test::fresh_folder("clip-persistence") + "/still.png";
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, picture_.c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  static std::string element_text(ktv_clip& clip) {
    // save_xml puts the clip's element under the node it is given, so the printed text has holder
    // as its root and Clip as a child of it. The reading test has to step down through the same
    // two levels.
    TiXmlElement holder("holder");
    clip.save_xml(&holder);
    TiXmlPrinter printer;
    holder.Accept(&printer);
    // Ids are blanked so that the texts of two different clips can be compared as a whole. The
    // pattern has no anchor, so an attribute whose name merely ends in id loses its number too.
    return std::regex_replace(std::string(printer.CStr()), std::regex("id=\"[0-9]+\""), "id=\"\"");
  }
  // The parameter widget is found by effect name, owning clip and index, so the same index on two
  // clips can be checked separately.
  static ktv_wptr<ktv_widget> finaliser_param(ktv_clip& clip, int i) {
    return g_effectmanager->get_param_widget(kFinaliser, ktv_wptr<ktv_widget>(&clip), i);
  }
  // The clip's answer to one OSC message with a string argument.
  static bool command(ktv_clip& clip, const std::string& text) {
    // The buffer holds the whole message: address, type tags and the padded string. oscpack throws
    // when it runs out, so a very long picture path would end the test here.
    char buffer[1024];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/ktv/track/1/layer/1/clip") << text.c_str() << osc::EndMessage;
    // The received packet and message read from the buffer in place, which is why the clip is
    // called before the buffer leaves scope.
    const osc::ReceivedPacket packet(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size()));
    return clip.handle_osc_message(osc::ReceivedMessage(packet), "");
  }

  std::string picture_;
};

TEST_F(clip_persistence_gl, clip_element_with_media_and_effect_parameters_reads_back) {
  ktv_clip clip;
  clip.bbox = {-5, -5, 5, 5};
  clip.open_file(picture_, true);
  ASSERT_NE(clip.get_media(), nullptr);
  clip.set_keyin(0.25f);
  clip.on_slider_changed(CLIP_CHILD_KEYIN);
  clip.effect_list = {kFinaliser};
  ASSERT_TRUE(finaliser_param(clip, 2));
  // 0.375 and the key in of 0.25 are sums of powers of two, so a float holds them exactly and a
  // difference after loading is not a rounding of the literal.
  finaliser_param(clip, 2)->setValue(0.375f);
  const std::string first = element_text(clip);
  EXPECT_NE(first.find("movie=\"" + picture_ + "\""), std::string::npos) << first;
  EXPECT_NE(first.find("<media"), std::string::npos);

  TiXmlDocument document;
  document.Parse(first.c_str());
  ktv_clip loaded;
  loaded.load_xml(document.RootElement()->FirstChildElement("Clip"), 1);
  EXPECT_EQ(loaded.get_media(), clip.get_media()) << "the cache shares the media of the path";
  // No position was set on the first clip after its key in, and the loaded clip is expected to
  // stand at that key in.
  EXPECT_FLOAT_EQ(static_cast<float>(loaded.get_position()), 0.25f);
  ASSERT_TRUE(finaliser_param(loaded, 2));
  EXPECT_FLOAT_EQ(finaliser_param(loaded, 2)->getValue(), 0.375f);
  // Saving the loaded clip again compares whatever save_xml writes, not just the values checked
  // above. An attribute that is written but not read back shows up here, apart from the blanked
  // ids.
  EXPECT_EQ(element_text(loaded), first);
}

TEST_F(clip_persistence_gl, finaliser_inputs_copies_and_state_reach_the_effect_parameters) {
  ktv_clip source;
  // Red, Green, Blue and Blur are the finaliser's first four parameters.
  for (int child = CLIP_CHILD_RED; child <= CLIP_CHILD_BLUR; ++child)
    source.on_io_receiver_event(child, {static_cast<float>(child), 0.1f * static_cast<float>(child - 34), 0,
                                        t_widget_event_kind::VALUE_CHANGED});
  EXPECT_TRUE(source.finaliser_active);
  // Child minus 34 runs from 1 to 4, so Red must be child 35 and gives parameter 0 the value 0.1,
  // while Blur as child 38 gives parameter 3 the value 0.4. Renumbering the child constants breaks
  // this sum.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(finaliser_param(source, i)->getValue(), 0.1f * static_cast<float>(i + 1));

  source.effect_list = {kFinaliser};
  ktv_clip copy;
  copy.copy_settings_from(source, false);
  EXPECT_EQ(copy.effect_list, source.effect_list);
  EXPECT_FLOAT_EQ(finaliser_param(copy, 3)->getValue(), 0.4f);

  std::map<std::string, float> state;
  copy.write_osc_state("/c/", state);
  for (const char* key : {"/c/keyin", "/c/keyout", "/c/speed", "/c/position", "/c/mode"})
    EXPECT_EQ(state.count(key), 1u) << key;
  EXPECT_EQ(state.size(), 5u) << "without slot combos no effect writes its parameters";
  ktv_combo slot;
  copy.effect_slot_combos.emplace_back(&slot);
  copy.write_osc_state("/c/", state);
  // lower_bound finds the first key not less than the prefix, and the rfind below, held to
  // position 0, tests that it really starts with it. Together they ask for some key of slot 1
  // without naming a parameter.
  const auto effect_key = state.lower_bound("/c/effect/1");
  ASSERT_NE(effect_key, state.end());
  EXPECT_EQ(effect_key->first.rfind("/c/effect/1", 0), 0u) << "slot 1's effect writes under effect/1";
  // slot is declared after copy and is destroyed before it, so the list is emptied while the combo
  // still exists.
  copy.effect_slot_combos.clear();
}

TEST_F(clip_persistence_gl, strings_open_existing_files_only) {
  ktv_clip clip;
  ktv::test::log_capture log;
  struct row {
    std::string text;
    bool opens;
  };
  // The order matters: the first three rows run with no media, so staying means staying null, and
  // the last row shows that an unknown word leaves the opened picture in place.
  const row rows[] = {
      {"stp", false},
      {picture_ + ".missing", false},
      {ktv::test::fresh_folder("clip-persistence-dir"), false},
      {picture_, true},
      {"plya", false},
  };
  for (const row& r : rows) {
    ktv_cached_media* before = clip.get_media();
    // The clip reports the message as handled even when the string opens nothing.
    EXPECT_TRUE(command(clip, r.text)) << r.text;
    if (r.opens) {
      ASSERT_NE(clip.get_media(), nullptr) << r.text;
      EXPECT_EQ(clip.get_media()->get_filename(), picture_);
    } else {
      EXPECT_EQ(clip.get_media(), before) << r.text << ": the media stays";
    }
  }
  EXPECT_TRUE(log.contains("IO026"));
  EXPECT_TRUE(command(clip, "clipinfo"));
  EXPECT_TRUE(log.contains("IO017: OSC query command clipinfo is deprecated please use info"));
  EXPECT_TRUE(command(clip, "clear"));
  EXPECT_EQ(clip.get_media(), nullptr);
}

// Counts the replacement questions and keeps the missing effect's name.
class counting_choices : public ktv_dialog_provider {
 public:
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request&) override { return {}; }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  int show_single_choice(const t_single_choice_request&) override {
    ++asked;
    // -1 is no index into the offered choices. The test expects the missing effect's name to stay
    // in the list after this answer.
    return -1;
  }
  int asked = 0;
};

TEST_F(clip_persistence_gl, a_missing_effect_is_asked_about_only_in_a_load_somebody_opened) {
  counting_choices dialogs;
  set_dialog_provider(&dialogs);
  TiXmlDocument document;
  document.Parse("<Clip><fxbatch><fx name=\"no_such_effect\"/></fxbatch></Clip>");
  for (const bool attended : {true, false}) {
    // The optional lets the scope exist in the second pass alone. Being declared before the clip,
    // it also outlasts the clip's load and destruction.
    std::optional<ktv_unattended_load_scope> unattended;
    if (!attended) unattended.emplace();
    // A fresh capture for each pass means that the message must be logged in both, whether or not
    // the question is asked.
    ktv::test::log_capture log;
    ktv_clip clip;
    clip.load_xml(document.RootElement(), 0);
    EXPECT_EQ(clip.effect_list, std::vector<std::string>{"no_such_effect"}) << attended;
    EXPECT_TRUE(log.contains("FX002: Shader does not exist no_such_effect")) << attended;
  }
  EXPECT_EQ(dialogs.asked, 1) << "asked in the attended load only";
  // dialogs is a local object, so the provider is taken back before it goes. The checks above are
  // EXPECTs, which carry on after a failure and still reach this line.
  set_dialog_provider(nullptr);
}

}  // namespace
