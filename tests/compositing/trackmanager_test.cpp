// The track manager outside GL: track count, selection by value and by command (the same track both
// ways), the crossfade pair, placing and removing clips, the reply and the OSC state.

#include "compositing/ktv_trackmanager_impl.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_globals.h"
#include "io/ktv_osc.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::trackmanager_test;

// Hands the arguments to the widget as one OSC message; answers whether it was handled.
template <typename... A>
bool command(ktv_widget& w, A... args) {
  // The message is built in this fixed buffer. An outbound oscpack stream throws when its buffer
  // is full, so a command too long for 512 bytes fails the test instead of being cut.
  char buffer[512];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  // Each argument takes its OSC type tag from its C++ type: a float is sent as a float and a const
  // char* as a string. Callers therefore cast numbers to float before passing them in.
  stream << osc::BeginMessage("/ktv/trackmanager");
  (stream << ... << args);
  stream << osc::EndMessage;
  // The received message reads straight from the buffer above without copying it, so the buffer
  // has to stay in place until handle_command returns.
  osc::ReceivedMessage message(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  return w.handle_command(message, "");
}

// The track count is read from the settings when a manager is built, so each row goes through
// make(), which writes the count first and then builds a new manager. The reference from the
// previous row is dead after that.
TEST_F(trackmanager_test, the_configured_count_gives_that_many_tracks_and_never_none) {
  for (const auto& [configured, expected] : std::vector<std::pair<int, int>>{{0, 1}, {-4, 1}, {1, 1}, {3, 3}}) {
    ktv_trackmanager_impl& m = make(configured);
    ASSERT_EQ(m.get_track_count(), expected) << configured;
    EXPECT_EQ(g_trackmanager, &m);
    // Registry names count from 1 while get_track counts from 0: with 3 tracks, get_track(2) is
    // "/ktv/track/3".
    EXPECT_EQ(m.get_track(expected - 1)->registry_name, "/ktv/track/" + std::to_string(expected));
    // An index one past the last track gives an empty pointer, not an exception.
    EXPECT_FALSE(m.get_track(expected));
    EXPECT_EQ(m.get_active_track_index(), 0);
    EXPECT_FLOAT_EQ(track(0).get_fader_value(), 1.0f);
    EXPECT_NO_THROW(m.get_active_layer()) << "an active track always exists";
  }
  // Two tracks or more start as a crossfade pair, the second fader at 0.
  make(3);
  // The size is asserted before front() is used, because front() on an empty pair would be
  // undefined. Track 1 in front means that it is the older member and track 0 the newer; the pair
  // test below starts from this order.
  ASSERT_EQ(manager_->crossfade_pair().size(), 2u);
  EXPECT_EQ(manager_->crossfade_pair().front(), &track(1));
  EXPECT_FLOAT_EQ(track(1).get_fader_value(), 0.0f);
}

// With three tracks, 0.34 gives 1.02 and so index 1, and 0.999 gives 2.997 and so index 2. From 1
// upwards the value is a track number: 1 is index 0 and 3 is index 2. A 7 stops at the last track
// and a -1 at the first.
TEST_F(trackmanager_test, a_value_or_command_selects_the_same_track_both_ways_and_never_past_the_last) {
  make(3);
  struct row {
    double x;
    int index;
  };
  // By value: fractions name count x value, truncated; 1 and above the 1-based number.
  for (const row r : {row{0, 0}, row{0.34, 1}, row{0.5, 1}, row{0.9, 2}, row{0.999, 2}, row{1, 0}, row{2, 1}, row{3, 2},
                      row{7, 2}, row{-1, 0}}) {
    // Gives 0 when index 1 is expected and 1 otherwise, so the starting track is never the
    // expected one and a call that selects nothing cannot pass.
    manager_->select_track(1 - (r.index == 1));  // start elsewhere
    manager_->setValue(static_cast<float>(r.x));
    EXPECT_EQ(manager_->get_active_track_index(), r.index) << "value " << r.x;
    // The numeric command agrees (values above 0).
    if (r.x > 0) {
      manager_->select_track(1 - (r.index == 1));
      EXPECT_TRUE(command(*manager_, static_cast<float>(r.x)));
      EXPECT_EQ(manager_->get_active_track_index(), r.index) << "command " << r.x;
    }
  }
  // The value the manager reports reads back as the same track.
  for (int i = 0; i < 3; ++i) {
    // Fractions are truncated, so a reported value just under a third, such as 0.333, would give
    // 0.999 and read back as track 0 instead of 1. Moving to the next track in between makes sure
    // that setValue does the selecting.
    manager_->select_track(i);
    const float v = manager_->getValue();
    manager_->select_track((i + 1) % 3);
    manager_->setValue(v);
    EXPECT_EQ(manager_->get_active_track_index(), i);
  }
}

TEST_F(trackmanager_test, select_texts_and_out_of_bounds_indexes) {
  make(3);
  struct row {
    const char* name;
    int index;  // -1: unchanged
  };
  // The name must match in full and in case: "track" plus a number from 1 to the track count, with
  // nothing after it.
  for (const row r : {row{"track2", 1}, row{"track3", 2}, row{"Track2", -1}, row{"track", -1}, row{"track4", -1},
                      row{"track0", -1}, row{"track2x", -1}}) {
    manager_->select_track(0);
    // The capture is new for each row, so a message logged for an earlier name cannot satisfy the
    // check.
    ktv::test::log_capture log;
    // A name that selects nothing still counts as handled. Only the unchanged selection, and for
    // "track4" the log, shows the refusal.
    EXPECT_TRUE(command(*manager_, "select", r.name)) << r.name;
    // Each row starts at track 0, so "unchanged" means index 0.
    EXPECT_EQ(manager_->get_active_track_index(), r.index < 0 ? 0 : r.index) << r.name;
    // The log reports the index counted from 0, so "track4" appears as 3. The name is wrapped in
    // std::string because comparing two char pointers would compare addresses.
    if (std::string(r.name) == "track4") EXPECT_TRUE(log.contains("Selected track index out of bounds: 3"));
  }
  EXPECT_FALSE(command(*manager_, "select")) << "select without a name goes to the base handling";
  EXPECT_FALSE(command(*manager_, "unknown"));
}

TEST_F(trackmanager_test, the_crossfade_pair_keeps_the_two_newest_and_moves_faders_opposite) {
  make(3);
  struct step {
    int track;
    bool on;
    std::vector<int> pair;  // oldest first
  };
  // The steps run on one manager and build on each other, from {1, 0}. Switching on track 0,
  // already the newest, changes nothing. Track 2 pushes out the oldest, 1. Track 0 again is not
  // entered twice but moves to the newest place. Track 1 then pushes out 2, and switching it off
  // leaves track 0 alone until track 2 joins.
  for (const step s : {step{0, true, {1, 0}}, step{2, true, {0, 2}}, step{0, true, {2, 0}}, step{1, true, {0, 1}},
                       step{1, false, {0}}, step{2, true, {0, 2}}}) {
    manager_->set_crossfade(track(s.track), s.on);
    std::vector<int> pair;
    for (ktv_track* t : manager_->crossfade_pair()) pair.push_back(manager_->get_track_index(t));
    EXPECT_EQ(pair, s.pair) << "after track " << s.track + 1 << (s.on ? " on" : " off");
    // The choice shown on each track has to agree with the pair, also for the track that was just
    // pushed out and was not itself switched.
    for (int t = 0; t < 3; ++t)
      EXPECT_EQ(track(t).crossfade_choice.getValue() > 0.5f, std::count(pair.begin(), pair.end(), t) == 1) << t;
  }
  // Tracks 1 and 3 are the pair: moving either fader moves the other to 1 - value.
  track(2).setValue(0.3f);
  EXPECT_FLOAT_EQ(track(0).get_fader_value(), 0.7f);
  track(0).setValue(0.9f);
  // Compared with a tolerance because 1 - 0.9f is not exactly 0.1f in float arithmetic.
  EXPECT_NEAR(track(2).get_fader_value(), 0.1f, 1e-6f);
  track(1).setValue(0.25f);
  EXPECT_NEAR(track(2).get_fader_value(), 0.1f, 1e-6f) << "a track outside the pair moves nobody";
  EXPECT_FLOAT_EQ(track(0).get_fader_value(), 0.9f);
}

TEST_F(trackmanager_test, placing_activates_the_track_and_removing_finds_the_layer_on_any_track) {
  make(3);
  ktv::test::texture_clip clip;
  const ktv_wptr<ktv_layer> on_two = manager_->place_clip(ktv_wptr<ktv_clip>(&clip), 1, 2);
  ASSERT_TRUE(on_two);
  EXPECT_EQ(manager_->get_active_track_index(), 1);
  EXPECT_EQ(track(1).get_layer(2).raw(), on_two.raw());
  // Valid indexes are 0 to 2 here. The refused placement returns an empty pointer and must leave
  // the active track as it was, since the next placement relies on it.
  EXPECT_FALSE(manager_->place_clip(ktv_wptr<ktv_clip>(&clip), 3, KTV_MARKER_ACTIVE)) << "one past the last track";
  EXPECT_EQ(manager_->get_active_track_index(), 1);
  // With both markers the clip goes to the active track, which is track 1 since the first
  // placement, and there to layer 0.
  const ktv_wptr<ktv_layer> on_active =
      manager_->place_clip(ktv_wptr<ktv_clip>(&clip), KTV_MARKER_ACTIVE, KTV_MARKER_ACTIVE);
  EXPECT_EQ(track(1).get_layer(0).raw(), on_active.raw());
  // Two filled slots: layers 2 and 0. A third would mean that a placement had used more than its
  // own slot.
  EXPECT_EQ(std::count_if(track(1).layer_slots.begin(), track(1).layer_slots.end(),
                          [](const ktv_wptr<ktv_layer>& l) { return static_cast<bool>(l); }),
            2);

  // Makes another track active, so remove_clip has to search beyond the active one to find the
  // layer.
  manager_->select_track(0);
  EXPECT_TRUE(manager_->remove_clip(on_two)) << "found on a track that is not the active one";
  EXPECT_FALSE(track(1).get_layer(2));
  EXPECT_FALSE(manager_->remove_clip({}));
  // Unlike remove_clip, this one looks only at the track it is given and leaves a layer of another
  // track in place.
  EXPECT_FALSE(manager_->remove_clip_from_track(manager_->get_track(0), on_active)) << "not on that track";
  EXPECT_TRUE(track(1).get_layer(0));
  // Widgets waiting for deletion are deleted now, while the local clip still exists. The fixture's
  // teardown would do it only after the clip is gone.
  g_widgetregistry->delete_pending();
}

TEST_F(trackmanager_test, the_reply_names_the_active_track_and_every_track) {
  make(4);
  manager_->select_track(1);
  char buffer[512];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/reply");
  manager_->write_reply(stream);
  stream << osc::EndMessage;
  osc::ReceivedMessage reply(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  auto it = reply.ArgumentsBegin();
  EXPECT_EQ((it++)->AsInt32(), 2);
  EXPECT_STREQ((it++)->AsString(), "track1");
  EXPECT_EQ((it++)->AsInt32(), 4);
  // Each name is followed by a comma, the last one too, so splitting this text at commas gives an
  // empty piece at the end.
  EXPECT_STREQ((it++)->AsString(), "track1,track2,track3,track4,");
  EXPECT_EQ(it, reply.ArgumentsEnd());
}

TEST_F(trackmanager_test, the_state_carries_the_selection_every_fader_and_every_layer) {
  make(2);
  ktv::test::texture_clip clip;
  manager_->place_clip(ktv_wptr<ktv_clip>(&clip), 1, 2);
  // Takes track 0 out of the crossfade pair. Otherwise the 0.4 set on track 1 would move its fader
  // to 0.6 and the 1.0 expected below would not hold.
  manager_->set_crossfade(track(0), false);
  track(1).setValue(0.4f);
  std::map<std::string, float> state;
  manager_->write_osc_state("/ktv/", state);
  // The selection is sent as index divided by count: 1 of 2 gives 0.5.
  EXPECT_FLOAT_EQ(state.at("/ktv/trackmanager"), 0.5f);
  EXPECT_FLOAT_EQ(state.at("/ktv/track/1/"), 1.0f);
  EXPECT_FLOAT_EQ(state.at("/ktv/track/2/"), 0.4f);
  bool layer_entry = false;
  // rfind with start position 0 tests whether the key begins with the prefix. Layer index 2
  // appears as number 3 in the address.
  for (const auto& [key, value] : state) layer_entry = layer_entry || key.rfind("/ktv/track/2/layer/3/", 0) == 0;
  EXPECT_TRUE(layer_entry);
  // Sending the selection value back selects the same track.
  manager_->select_track(0);
  manager_->setValue(state.at("/ktv/trackmanager"));
  EXPECT_EQ(manager_->get_active_track_index(), 1);
}

TEST_F(trackmanager_test, a_loaded_track_element_applies_its_settings_and_a_new_wipe_mode_rebuilds) {
  make(2);
  ASSERT_GE(track(0).wipe_mode_names.size(), 2u);
  track(1).wipe_mode_combo.set_selection(1);
  // Both tracks form the pair, so this also moves track 0 to 0.75. That differs from the saved
  // 0.25, which lets the checks below tell a loaded fader from an untouched one.
  track(1).setValue(0.25f);
  TiXmlElement holder("holder");
  track(1).save_xml(&holder);
  const TiXmlElement* saved = holder.FirstChildElement("Track");
  ASSERT_NE(saved, nullptr);
  ASSERT_NE(saved->FirstChildElement("Layermodes"), nullptr);
  ASSERT_NE(saved->FirstChildElement("Crossfade"), nullptr);

  // Cleared first so that a set flag can only come from the load.
  track(0).wipe_rebuild = false;
  manager_->select_track(0);
  const float before = track(0).get_fader_value();
  manager_->load_active_track_xml(*saved);  // while the program starts up
  EXPECT_EQ(track(0).wipe_mode_combo.get_selection(), 1);
  EXPECT_TRUE(track(0).wipe_rebuild) << "the output mixes with the mode the combo shows";
  EXPECT_FLOAT_EQ(track(0).get_fader_value(), before) << "the value waits for the end of the start-up";
  // exchange returns the previous state, which is put back right after the load so that later
  // loads and tests see the start-up flag as before.
  const bool starting = g_starting_up.exchange(false);
  manager_->load_active_track_xml(*saved);
  g_starting_up = starting;
  EXPECT_FLOAT_EQ(track(0).get_fader_value(), 0.25f);

  // The same mode again changes nothing to rebuild; an element without children keeps them.
  track(0).wipe_rebuild = false;
  manager_->load_active_track_xml(*saved);
  EXPECT_FALSE(track(0).wipe_rebuild);
  // An element with neither "Layermodes" nor "Crossfade" must not reset the mode to the first
  // entry.
  TiXmlElement bare("Track");
  manager_->load_active_track_xml(bare);
  EXPECT_EQ(track(0).wipe_mode_combo.get_selection(), 1);
}

TEST_F(trackmanager_test, the_osc_track_blob_carries_the_active_tracks_layers_and_a_received_one_applies_to_it) {
  make(2);
  ktv::test::texture_clip clip;
  manager_->place_clip(ktv_wptr<ktv_clip>(&clip), 1, 0);
  // Both callables are checked before use, as calling an empty one would end the test with an
  // exception instead of a clear failure.
  ASSERT_TRUE(osc_track_state().write && osc_track_state().load);
  TiXmlElement sent("Track");
  // Placing the clip made track 1 active, so its layers are the ones written.
  osc_track_state().write(sent);
  EXPECT_NE(sent.FirstChildElement("Layer"), nullptr) << "the active track's layers";

  // A received blob of a track's settings selects its wipe mode on the active track.
  track(1).wipe_mode_combo.set_selection(1);
  TiXmlElement holder("holder");
  track(1).save_xml(&holder);
  // The settings come from track 1 and are applied with track 0 active, so the mode found on track
  // 0 can only have come through the blob.
  manager_->select_track(0);
  const std::string blob = osc_track_state_blob(*holder.FirstChildElement("Track"));
  ASSERT_FALSE(blob.empty());
  EXPECT_TRUE(osc_apply_track_state_blob(blob.data(), blob.size()));
  EXPECT_EQ(track(0).wipe_mode_combo.get_selection(), 1);
}

}  // namespace
