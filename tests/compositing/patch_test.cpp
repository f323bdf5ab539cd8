// Patches outside GL: storing tracks and applying them plainly or keeping running clips, the track
// order and fades of a patch, failures that keep what loaded, loads that never share clips, and
// clips that no layer takes going again without a Live Editor.

#include "output/ktv_patch.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_log_capture.h"

namespace {

// A clip that writes and reads its media's file name, as the Live Editor's clips do.
class named_clip : public ktv_clip {
 public:
  void set_movie(const std::string& name) {
    owned_ = std::make_unique<ktv::test::sized_media>(4, 4);
    owned_->set_file_name(name);
    // The base class holds a plain pointer, so it has to follow at once when owned_ replaces the
    // media it pointed to.
    media = owned_.get();
  }
  void save_xml(TiXmlNode* parent) override {
    TiXmlElement e("Clip");
    e.SetAttribute("movie", media ? media->get_filename().c_str() : "");
    ktv_widget::save_xml(&e);
    // TinyXML inserts a copy, so the local element may go out of scope.
    parent->InsertEndChild(e);
  }
  void load_xml(const TiXmlElement* e, uint32_t tag) override {
    // Noted during the load, because the scope has ended by the time loadPatch returns to the
    // test.
    loaded_unattended = ktv_unattended_load_scope::active();
    // An absent or empty movie leaves the clip without media, which matches what save_xml writes
    // for such a clip.
    if (const char* movie = e->Attribute("movie"); movie && *movie) set_movie(movie);
    ktv_widget::load_xml(e->FirstChildElement("InnerWidget"), tag);
  }
  bool loaded_unattended = false;  // the load asked nobody about missing media

 private:
  std::unique_ptr<ktv::test::sized_media> owned_;
};

// Clips that a patch load asks for come from the add_file hook and are owned by clips_; tracks and
// patches only refer to them.
class patch_test : public ktv::test::trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    t_live_editor_hooks hooks;
    // The media argument is ignored: the clip starts empty and gets its media name from the patch
    // when load_xml runs.
    hooks.add_file = [this](ktv_cached_media*) { return ktv_wptr<ktv_clip>(new_clip()); };
    compositing_set_live_editor_hooks(hooks);
  }
  void TearDown() override {
    // The tracks go first, while the clips their layers refer to still exist. The hook captures
    // this fixture, so it is removed as well.
    manager_.reset();
    compositing_set_live_editor_hooks({});
    clips_.clear();
    trackmanager_test::TearDown();
  }
  named_clip* new_clip(const std::string& movie = {}) {
    clips_.push_back(std::make_unique<named_clip>());
    if (!movie.empty()) clips_.back()->set_movie(movie);
    return clips_.back().get();
  }
  // Puts a new clip of that media on the slot of the track.
  ktv_layer* show(int t, int slot, const std::string& movie) {
    return track(t).create_layer(ktv_wptr<ktv_clip>(new_clip(movie)), slot).raw();
  }
  // The media names of a track's slots ("" for a free slot or no media).
  std::vector<std::string> movies(int t) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < track(t).get_layer_count(); ++i) {
      ktv_layer* l = track(t).get_layer(static_cast<int>(i)).raw();
      ktv_clip* c = l ? l->get_clip().raw() : nullptr;
      out.push_back(c && c->media ? c->media->get_filename() : "");
    }
    return out;
  }
  // A patch holding the track's layers.
  std::unique_ptr<ktv_patch> stored(int t) {
    auto patch = std::make_unique<ktv_patch>();
    // store_in_patch is told no track index, so the selection decides which track is stored.
    manager_->select_track(t);
    manager_->store_in_patch(*patch, 1);
    return patch;
  }

  std::vector<std::unique_ptr<named_clip>> clips_;
};

TEST_F(patch_test, a_stored_track_applies_plainly_to_another_track) {
  make(2);
  show(0, 0, "/media/a.mp4");
  show(0, 2, "/media/b.mp4");
  track(0).create_layer({}, 3);  // a layer without a clip stores nothing
  const std::unique_ptr<ktv_patch> patch = stored(0);
  const TiXmlElement xml = patch->get_xml();
  EXPECT_STREQ(xml.Value(), "LumerantaPatch_V2_0");
  const TiXmlElement* t = xml.FirstChildElement("Track");
  ASSERT_NE(t, nullptr);
  std::vector<std::string> order;
  for (const TiXmlElement* e = t->FirstChildElement(); e; e = e->NextSiblingElement()) order.push_back(e->Value());
  // Each layer follows the clip it names by clipid. The layer on slot 3 has no clip and adds
  // neither element.
  EXPECT_EQ(order, (std::vector<std::string>{"Clip", "Layer", "Clip", "Layer"}));

  show(1, 1, "/media/old.mp4");
  EXPECT_TRUE(manager_->loadPatch(*patch, &track(1)));
  // The old movie on slot 1 is gone: a plain load replaces the whole track, not just the slots the
  // patch fills.
  EXPECT_EQ(movies(1), (std::vector<std::string>{"/media/a.mp4", "", "/media/b.mp4", ""}));
  EXPECT_EQ(patch->layers.size(), 2u);
  EXPECT_EQ(patch->clips.size(), 2u);
  EXPECT_NE(track(1).get_layer(0)->get_clip().raw(), track(0).get_layer(0)->get_clip().raw()) << "new clips";
  EXPECT_EQ(movies(0)[0], "/media/a.mp4") << "the stored track is untouched";
  // A patch is recalled in the show: a missing movie of it is logged, nobody is asked for its folder.
  auto* recalled = dynamic_cast<named_clip*>(track(1).get_layer(0)->get_clip().raw());
  ASSERT_NE(recalled, nullptr);
  EXPECT_TRUE(recalled->loaded_unattended);
  EXPECT_FALSE(ktv_unattended_load_scope::active());
}

// Two media count as the same when their file names match without folder and extension, and with
// the same case. So /other/a.mov keeps running for a stored /media/a.mp4, while /media/A.mp4 is
// replaced.
TEST_F(patch_test, keep_running_keeps_a_layer_that_shows_the_stored_media_by_name) {
  struct row {
    const char* running;
    bool keeps;
  };
  for (const row r :
       {row{"/media/a.mp4", true}, row{"/other/a.mov", true}, row{"/media/A.mp4", false}, row{"/media/b.mp4", false}}) {
    make(2);
    show(0, 0, "/media/a.mp4");
    const std::unique_ptr<ktv_patch> patch = stored(0);
    patch->keep_running = 1;
    ktv_layer* running = show(1, 0, r.running);
    ktv_clip* clip = running->get_clip().raw();
    EXPECT_TRUE(manager_->loadPatch(*patch, &track(1)));
    ktv_layer* now = track(1).get_layer(0).raw();
    ASSERT_NE(now, nullptr) << r.running;
    // Keeping means the same layer object with the same clip object, not an equal copy.
    EXPECT_EQ(now == running && now->get_clip().raw() == clip, r.keeps) << r.running;
    // For a kept layer the stored clip is not loaded at all, so the patch lists none.
    EXPECT_EQ(patch->clips.size(), r.keeps ? 0u : 1u) << r.running;
    if (!r.keeps) EXPECT_EQ(movies(1)[0], "/media/a.mp4");
    // Each round builds its own tracks; the old ones and the widgets queued for deletion go before
    // the next make().
    manager_.reset();
    g_widgetregistry->delete_pending();
  }
}

// The tracks have four slots, so position 9 cannot be filled. Loading stops with false, but the
// two layers before it stay. Both name clip 7, written as 7 in the widget and as 000007 in clipid,
// and share it.
TEST_F(patch_test, a_slot_past_the_count_fails_the_patch_and_keeps_the_earlier_layers) {
  for (const float keep : {0.0f, 1.0f}) {
    make(2);
    auto patch = std::make_unique<ktv_patch>();
    TiXmlDocument doc;
    doc.Parse(
        "<Track><Clip movie=\"/m/a.mp4\"><InnerWidget id=\"7\"/></Clip>"
        "<Layer clipid=\"000007\" positioninstack=\"0\"/><Layer clipid=\"000007\" positioninstack=\"1\"/>"
        "<Layer clipid=\"000007\" positioninstack=\"9\"/></Track>");
    ASSERT_NE(doc.RootElement(), nullptr);
    patch->add_track_element(*doc.RootElement());
    patch->keep_running = keep;
    ktv::test::log_capture log;
    EXPECT_FALSE(manager_->loadPatch(*patch, &track(0))) << keep;
    EXPECT_TRUE(log.contains("track cannot load patch")) << keep;
    EXPECT_EQ(movies(0), (std::vector<std::string>{"/m/a.mp4", "/m/a.mp4", "", ""})) << keep;
    manager_.reset();
    g_widgetregistry->delete_pending();
  }
}

// Clip ids are only meaningful within one load. If the second load searched all living widgets for
// id 5, its layer would pick up the clip that track 0 is showing.
TEST_F(patch_test, a_layer_never_finds_a_clip_of_another_load) {
  for (const float keep : {0.0f, 1.0f}) {
    make(2);
    // Both patches name their clip 5; the second holds no clip element for its layer.
    auto first = std::make_unique<ktv_patch>(), second = std::make_unique<ktv_patch>();
    TiXmlDocument a, b;
    a.Parse(
        "<Track><Clip movie=\"/m/a.mp4\"><InnerWidget id=\"5\"/></Clip><Layer clipid=\"000005\" "
        "positioninstack=\"0\"/></Track>");
    b.Parse("<Track><Layer clipid=\"000005\" positioninstack=\"0\"/></Track>");
    first->add_track_element(*a.RootElement());
    second->add_track_element(*b.RootElement());
    first->keep_running = second->keep_running = keep;
    EXPECT_TRUE(manager_->loadPatch(*first, &track(0)));
    EXPECT_TRUE(manager_->loadPatch(*second, &track(1)));
    EXPECT_EQ(movies(0)[0], "/m/a.mp4") << keep;
    // A clip that cannot be found does not fail the load: the layer is still created, with no
    // clip.
    ASSERT_TRUE(track(1).get_layer(0)) << keep;
    EXPECT_FALSE(track(1).get_layer(0)->get_clip()) << "the clip of the first load stays its own; keep " << keep;
    manager_.reset();
    g_widgetregistry->delete_pending();
  }
}

TEST_F(patch_test, without_a_live_editor_the_clips_no_layer_takes_go_again) {
  // With the hook removed, clips are no longer named_clip objects owned by clips_, so their
  // lifetime depends on the load itself.
  compositing_set_live_editor_hooks({});
  struct row {
    float keep;
    const char* track;
    size_t shown;  // clips that a layer took
  };
  const row rows[] = {
      {0,
       "<Track><Clip movie=\"/m/a.mp4\"><InnerWidget id=\"3\"/></Clip><Clip movie=\"/m/b.mp4\"><InnerWidget id=\"4\"/>"
       "</Clip><Layer clipid=\"000003\" positioninstack=\"0\"/></Track>",
       1},
      {1,
       "<Track><Clip movie=\"/m/a.mp4\"><InnerWidget id=\"3\"/></Clip><Clip movie=\"/m/b.mp4\"><InnerWidget id=\"4\"/>"
       "</Clip><Layer clipid=\"000003\" positioninstack=\"0\"/></Track>",
       1},
      // A failing load (a slot past the count) releases them too.
      {0,
       "<Track><Clip movie=\"/m/a.mp4\"><InnerWidget id=\"3\"/></Clip><Layer clipid=\"000003\" positioninstack=\"9\"/>"
       "</Track>",
       0},
  };
  // In the first two rows clip 3 is taken by the layer and clip 4 by none, so one of two stays
  // alive. In the third the only layer fails, so none does.
  for (const row& r : rows) {
    make(2);
    auto patch = std::make_unique<ktv_patch>();
    TiXmlDocument doc;
    doc.Parse(r.track);
    ASSERT_NE(doc.RootElement(), nullptr);
    patch->add_track_element(*doc.RootElement());
    patch->keep_running = r.keep;
    ktv::test::log_capture log;
    // The result is not checked because the last row is meant to fail; what counts is which clips
    // remain.
    manager_->loadPatch(*patch, &track(0));
    // Deletion is deferred, so the released clips are only gone after this call. The patch's
    // pointers to them then test false, which is how the survivors are counted below.
    g_widgetregistry->delete_pending();
    size_t alive = 0;
    for (const ktv_wptr<ktv_clip>& c : patch->clips) alive += c ? 1 : 0;
    EXPECT_EQ(alive, r.shown) << r.track;
    manager_.reset();
    g_widgetregistry->delete_pending();
  }
}

// The first element goes to the given track and the following ones to the tracks before it,
// wrapping at the start: from track 0 of four that is 0, 3, 2. Track 1 gets nothing.
TEST_F(patch_test, elements_fill_the_first_track_and_those_before_it_with_the_patch_fade) {
  make(4);
  auto patch = std::make_unique<ktv_patch>();
  // Each element calls its clip 1, yet each track ends up with its own movie, so an id in one
  // element does not clash with the same id in another.
  for (const char* movie : {"/m/1.mp4", "/m/2.mp4", "/m/3.mp4"}) {
    TiXmlDocument doc;
    doc.Parse((std::string("<Track><Clip movie=\"") + movie +
               "\"><InnerWidget id=\"1\"/></Clip><Layer clipid=\"000001\" positioninstack=\"0\"/></Track>")
                  .c_str());
    patch->add_track_element(*doc.RootElement());
  }
  const auto& names = track(0).wipe_mode_names;
  ASSERT_GE(names.size(), 2u);
  // The patch stores the wipe by name; entry 1 of the table is why selection 1 is expected below.
  patch->fade_in_mode = names[1].ToStdString();
  patch->fade_in_time = 500;
  EXPECT_TRUE(manager_->loadPatch(*patch, &track(0)));
  EXPECT_EQ(movies(0)[0], "/m/1.mp4");
  EXPECT_EQ(movies(3)[0], "/m/2.mp4");
  EXPECT_EQ(movies(2)[0], "/m/3.mp4");
  EXPECT_EQ(movies(1)[0], "");
  for (int t : {0, 3, 2}) {
    EXPECT_EQ(track(t).wipe_mode_combo.get_selection(), 1) << t;
    EXPECT_FLOAT_EQ(track(t).getValue(), 0.0f) << "the fade starts from 0: " << t;
  }
  // A fade of 10 ms or less leaves the faders where they are.
  patch->fade_in_time = 10;
  // A value other than 0 is needed here, since a restarted fade would set the fader to 0.
  track(0).setValue(0.8f);
  EXPECT_TRUE(manager_->loadPatch(*patch, &track(0)));
  EXPECT_FLOAT_EQ(track(0).get_fader_value(), 0.8f);
}

}  // namespace
