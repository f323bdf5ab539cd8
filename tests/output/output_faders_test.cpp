// The output faders against a real mixer: the null output in manual pacing carries a constant
// feed on every output channel, and what comes out shows which channel got which fader's volume.

#include "audio/audio_fixture.h"
#include "output/ktv_output_faders.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <memory>
#include <vector>

namespace {

using namespace audio_test;
constexpr size_t N = kAudioFramesPerBlock;
constexpr int16_t kFeed = 10000;

class output_faders : public audio_fixture {
 protected:
  void SetUp() override {
    audio_fixture::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
  }
  void TearDown() override {
    faders_.reset();
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_transform_link_enabled = true;
    audio_fixture::TearDown();
  }
  ktv_output_faders& faders() {
    if (!faders_) faders_ = std::make_unique<ktv_output_faders>();
    return *faders_;
  }
  // One frame's upkeep, then enough mixed blocks for the volume ramps to settle; the last block's
  // sample of each output channel.
  std::vector<int> frame_and_listen(int channels) {
    faders().update(*manager());
    recorder rec(manager());
    for (int b = 0; b < 8; ++b) {
      write(feed_, dc(kFeed), std::vector<int>(static_cast<size_t>(channels), 0));
      pump(1);
    }
    std::vector<int> last;
    for (int c = 0; c < channels; ++c) last.push_back(rec.channel(c).back());
    return last;
  }
  static std::vector<int16_t> dc(int16_t v) { return std::vector<int16_t>(N, v); }

  std::unique_ptr<ktv_output_faders> faders_;
  ktv_audioclip_ref feed_ = t_audiomanager_clip::create(44100, 1, t_clip_time_stretch::off);
};

TEST_F(output_faders, shown_faders_set_their_channels_volumes_and_hidden_channels_keep_theirs) {
  open_manual(44100, 4);
  struct step {
    const char* what;
    int visible;
    std::vector<float> values;  // per fader, set alone
    std::vector<double> gains;  // per output channel
  };
  const std::vector<step> steps = {
      {"defaults: two faders shown at 1", 2, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"the shown faders reach their channels", 2, {0.5f, 0.25f, 0.1f, 0.1f}, {0.5, 0.25, 1, 1}},
      {"all four shown", 4, {0.5f, 0.25f, 0.1f, 0.2f}, {0.5, 0.25, 0.1, 0.2}},
      {"hidden again: the channels keep their last volume", 1, {0.8f, 1, 1, 1}, {0.8, 0.25, 0.1, 0.2}},
      {"more shown than there are channels", 9, {1, 1, 1, 0}, {1, 1, 1, 0}},
  };
  for (const step& s : steps) {
    faders().update(*manager());
    ASSERT_EQ(faders().count(), 4) << s.what;
    faders().visible_count = s.visible;
    g_transform_link_enabled = false;
    for (int i = 0; i < 4; ++i) faders().fader(i).setValue(s.values[static_cast<size_t>(i)]);
    g_transform_link_enabled = true;
    const std::vector<int> out = frame_and_listen(4);
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(out[c], kFeed * s.gains[c], 2) << s.what << ", channel " << c;
  }
}

TEST_F(output_faders, faders_move_together_and_survive_a_device_change_under_their_keys) {
  open_manual(44100, 2);
  faders().update(*manager());
  ASSERT_EQ(faders().count(), 2);
  EXPECT_EQ(faders().fader(1).get_name(), "Audio Channel 2");
  // Linked: moving one moves the other by the same difference.
  faders().fader(0).setValue(0.75f);
  EXPECT_FLOAT_EQ(faders().fader(1).getValue(), 0.75f);
  g_transform_link_enabled = false;
  faders().fader(1).setValue(0.5f);
  g_transform_link_enabled = true;
  EXPECT_FLOAT_EQ(faders().fader(0).getValue(), 0.75f) << "alone while linking is off";

  // A device with six channels: the faders are made again, the first two with their values.
  manager()->close();
  open_manual(44100, 6);
  faders().update(*manager());
  ASSERT_EQ(faders().count(), 6);
  EXPECT_FLOAT_EQ(faders().fader(0).getValue(), 0.75f);
  EXPECT_FLOAT_EQ(faders().fader(1).getValue(), 0.5f);
  EXPECT_FLOAT_EQ(faders().fader(5).getValue(), 1.0f);
  EXPECT_EQ(faders().fader(5).get_name(), "Audio Channel 6");
  EXPECT_DOUBLE_EQ(config().get_double("/render/audiocontrol_1", "Volume", -1), 0.5);
  // At most "visible_audio_channel_count" faders.
  config().set_int("/audiomanager/out/", "visible_audio_channel_count", 3);
  faders().update(*manager());
  EXPECT_EQ(faders().count(), 3);
  // The destruction stores the values.
  faders().fader(2).setValue(0.3f);
  EXPECT_NEAR(faders().fader(0).getValue(), 0.05f, 1e-6) << "linked";
  faders_.reset();
  EXPECT_NEAR(config().get_double("/render/audiocontrol_2", "Volume", -1), 0.3, 1e-6);
}

TEST_F(output_faders, loaded_values_are_taken_one_by_one_and_missing_ones_are_kept) {
  open_manual(44100, 3);
  faders().update(*manager());
  TiXmlElement saved("RenderOutput");
  g_transform_link_enabled = false;
  faders().fader(0).setValue(0.2f);
  faders().fader(1).setValue(0.9f);
  faders().fader(2).setValue(0.4f);
  g_transform_link_enabled = true;
  faders().save_xml(saved);
  ASSERT_TRUE(saved.FirstChildElement("slider_audio_2"));
  saved.RemoveChild(saved.FirstChildElement("slider_audio_1"));
  for (int i = 0; i < 3; ++i) faders().fader(i).setValue(1);  // linked: all of them at 1
  faders().load_xml(saved, 7);
  EXPECT_FLOAT_EQ(faders().fader(0).getValue(), 0.2f);
  EXPECT_FLOAT_EQ(faders().fader(1).getValue(), 1.0f) << "no element: kept";
  EXPECT_FLOAT_EQ(faders().fader(2).getValue(), 0.4f);
  EXPECT_TRUE(g_transform_link_enabled) << "linking is on again";
}

}  // namespace
