// The patch element: preview pictures of any depth converted or refused, the picture encoded once,
// "is_max" only while maximized, the title and number rules, and stop and pause acting only on what
// the patch's loads made.

#include <gtest/gtest.h>
#include <tinyxml.h>
// clang-format off
#include <wx/base64.h>
#include <FreeImage.h>  // after the wx headers: it defines _WINDOWS_
// clang-format on

#include <cstdlib>

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "output/ktv_patch.h"
#include "output/ktv_patch_preview.h"
#include "output/patch_test_pictures.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::base64;
using ktv::test::picture_text;

// The log checks look for this exact wording, so a change to the notice in the loader must be made
// here too, or the rows that expect it fail.
constexpr const char* kNotice = "LS003: Cannot load patch preview image. Possibly corrupted file.";

TEST(patch_preview, pictures_of_any_depth_convert_to_256_by_256_rgb_or_are_refused) {
  struct row {
    const char* name;
    std::string text;
    bool decodes;
    std::vector<int> first_pixel;  // bytes as uploaded
  };
  // Fill bytes are in memory order: on a little-endian machine {0, 128} is the 16-bit value
  // 0x8000, whose upper byte gives 128 in each channel, and {0, 0, 0, 63} is the float 0.5, a
  // valid picture that is still refused. The grey palette maps each index to itself, so index 200
  // reads as 200, 200, 200. The wide picture is one pixel over the limit, and 200 base64
  // characters leave 150 bytes of the JPEG.
  const row rows[] = {
      {"8-bit grey PNG 64x32", picture_text(FIF_PNG, FIT_BITMAP, 64, 32, 8, {200}), true, {200, 200, 200}},
      {"32-bit PNG 256x256", picture_text(FIF_PNG, FIT_BITMAP, 256, 256, 32, {10, 20, 30, 255}), true, {10, 20, 30}},
      {"24-bit BMP 300x200", picture_text(FIF_BMP, FIT_BITMAP, 300, 200, 24, {40, 50, 60}), true, {40, 50, 60}},
      {"16-bit grey PNG", picture_text(FIF_PNG, FIT_UINT16, 16, 16, 16, {0, 128}), true, {128, 128, 128}},
      {"float PFM", picture_text(FIF_PFM, FIT_FLOAT, 8, 8, 32, {0, 0, 0, 63}), false, {}},
      {"too wide", picture_text(FIF_PNG, FIT_BITMAP, kPatchPreviewMaxSide + 1, 2, 24, {1}), false, {}},
      {"not base64", "@@not*base64@@", false, {}},
      {"no picture", base64("these bytes are no picture at all"), false, {}},
      {"truncated JPEG", picture_text(FIF_JPEG, FIT_BITMAP, 256, 256, 24, {9}).substr(0, 200), false, {}},
      {"empty", "", false, {}},
  };
  for (const row& r : rows) {
    // Three marker bytes go in for each row, so a refusal that cleared or resized the output would
    // show in the size check.
    std::vector<uint8_t> rgb{1, 2, 3};
    std::string why;
    EXPECT_EQ(patch_preview_decode(r.text, rgb, why), r.decodes) << r.name << ": " << why;
    if (!r.decodes) {
      EXPECT_EQ(rgb.size(), 3u) << r.name << ": untouched";
      EXPECT_FALSE(why.empty()) << r.name;
      continue;
    }
    ASSERT_EQ(rgb.size(), kPatchPreviewBytes) << r.name;
    // The first and the last pixel are compared. Every source is one solid colour, so scaling to
    // the preview size must leave both at that colour, within the rounding tolerance of 2.
    for (const size_t at : {size_t{0}, kPatchPreviewBytes - 3}) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[at + c], r.first_pixel[c], 2) << r.name << " byte " << at + c;
    }
  }
}

TEST(patch_preview, the_stored_jpeg_has_red_and_blue_exchanged_and_reads_back_unchanged) {
  std::vector<uint8_t> rgb(kPatchPreviewBytes);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // Red and blue must differ clearly, or the exchange checked below could not be told from a
    // plain copy.
    rgb[i] = 220;
    rgb[i + 1] = 30;
    rgb[i + 2] = 40;
  }
  const std::optional<std::string> text = patch_preview_encode(rgb);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);
  // A buffer that is not exactly one preview in size gives an empty optional instead of a picture.
  EXPECT_FALSE(patch_preview_encode(std::vector<uint8_t>(10)));
  // Any other reader sees the picture blue: the codec takes the bytes as blue, green, red.
  const wxMemoryBuffer jpeg = wxBase64Decode(text->data(), text->size());
  // FreeImage reads from the given buffer without copying it, so jpeg has to stay alive until the
  // memory stream is closed.
  FIMEMORY* m = FreeImage_OpenMemory(static_cast<BYTE*>(jpeg.GetData()), static_cast<DWORD>(jpeg.GetDataLen()));
  FIBITMAP* b = FreeImage_LoadFromMemory(FIF_JPEG, m, 0);
  ASSERT_NE(b, nullptr);
  RGBQUAD c;
  FreeImage_GetPixelColor(b, 5, 5, &c);
  // The 220 stored as first byte of each pixel, the red one, comes out as blue, and the 40 stored
  // as third comes out as red. JPEG is lossy, hence the tolerance of 4.
  EXPECT_NEAR(c.rgbBlue, 220, 4);
  EXPECT_NEAR(c.rgbRed, 40, 4);
  FreeImage_Unload(b);
  FreeImage_CloseMemory(m);
  std::vector<uint8_t> back;
  std::string why;
  ASSERT_TRUE(patch_preview_decode(*text, back, why)) << why;
  // Bytes 300 to 302 are one whole pixel, number 100, since 300 is a multiple of three. Decoding
  // undoes the exchange, so 220 is first again.
  EXPECT_NEAR(back[300], 220, 4);
  EXPECT_NEAR(back[301], 30, 4);
  EXPECT_NEAR(back[302], 40, 4);
}

class patch_element : public ktv::test::trackmanager_test {
 protected:
  // Parses one patch element from its attribute text and its children. The result is a deep copy,
  // because the document that owns the parsed element ends with this function.
  TiXmlElement element(const std::string& attributes, const std::string& track_body) {
    TiXmlDocument doc;
    doc.Parse(("<LumerantaPatch_V2_0 " + attributes + ">" + track_body + "</LumerantaPatch_V2_0>").c_str());
    EXPECT_NE(doc.RootElement(), nullptr);
    return *doc.RootElement();
  }
  // The stored element of one write.
  TiXmlElement written(ktv_patch& patch) {
    TiXmlDocument doc;
    // The patch is written below the document's root, so a root has to be there before the save.
    doc.InsertEndChild(TiXmlElement("LumerantaSet_V2_0"));
    EXPECT_TRUE(patch.save_to_document(doc));
    return *doc.RootElement()->FirstChildElement("LumerantaPatch_V2_0");
  }
};

TEST_F(patch_element, a_preview_that_does_not_decode_keeps_the_tile_closed) {
  const std::string grey = picture_text(FIF_PNG, FIT_BITMAP, 20, 20, 8, {90});
  struct row {
    std::string track;
    bool notice;
  };
  // Undecodable data, a picture element without data and a track without a picture element all end
  // in the same notice. Only the first row, which decodes, lets is_max start the opening, seen as
  // size_direction 1.
  const row rows[] = {
      {"<Track><PreviewPic data=\"" + grey + "\"/></Track>", false},
      {"<Track><PreviewPic data=\"" + base64("garbage") + "\"/></Track>", true},
      {"<Track><PreviewPic/></Track>", true},
      {"<Track/>", true},
  };
  for (const row& r : rows) {
    ktv_patch patch;
    ktv::test::log_capture log;
    patch.load_from_element(element("title=\"T\" is_max=\"1\"", r.track));
    // Only the first 40 characters go into the message, which keeps long base64 text out of a
    // failure report.
    EXPECT_EQ(log.contains(kNotice), r.notice) << r.track.substr(0, 40);
    EXPECT_FLOAT_EQ(patch.size_direction, r.notice ? 0.0f : 1.0f) << r.track.substr(0, 40);
    EXPECT_EQ(patch.get_title(), "T") << "what could be applied is applied";
  }
}

TEST_F(patch_element, writes_encode_the_picture_once_and_keep_is_max_once_written) {
  ktv_patch patch;
  patch.add_track_element(TiXmlElement("Track"));
  patch.add_track_element(TiXmlElement("Track"));
  patch.set_title("Wörd");
  // Fully open and not moving counts as maximized, so the first write already carries "is_max".
  patch.size_state = 1;
  const TiXmlElement first = written(patch);
  std::vector<std::string> names;
  for (const TiXmlAttribute* a = first.FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
  // The order is compared as well as the names, so an attribute added or moved in the writer fails
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"fade_in_mode", "fade_in_time", "load_patch_indexed", "keep_running",
                                             "title", "is_max"}));
  EXPECT_STREQ(first.Attribute("title"), "Wörd");
  const TiXmlElement* pic = first.FirstChildElement("Track")->FirstChildElement("PreviewPic");
  ASSERT_NE(pic, nullptr);
  // The picture belongs to the first track alone and is its last child; the second track is
  // written without one.
  EXPECT_EQ(pic->NextSiblingElement(), nullptr);
  EXPECT_EQ(first.FirstChildElement("Track")->NextSiblingElement("Track")->FirstChildElement("PreviewPic"), nullptr);
  const std::string data = pic->Attribute("data");

  struct row {
    float state, direction;
    bool is_max;
  };
  // The first write above was open: every later write keeps "is_max", minimized or not.
  for (const row r : {row{0, 0, true}, row{1, 0, true}, row{0.5f, 1, true}, row{1, -1, true}, row{0, 0, true}}) {
    patch.size_state = r.state;
    patch.size_direction = r.direction;
    const TiXmlElement again = written(patch);
    EXPECT_EQ(again.Attribute("is_max") != nullptr, r.is_max) << r.state << " " << r.direction;
    // Counting catches a write that adds a new picture beside the one already kept in the track:
    // the second write would then give 2.
    int pictures = 0;
    for (const TiXmlElement* p = again.FirstChildElement("Track")->FirstChildElement("PreviewPic"); p;
         p = p->NextSiblingElement("PreviewPic"))
      ++pictures;
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(again.FirstChildElement("Track")->FirstChildElement("PreviewPic")->Attribute("data"), data) << "reused";
  }

  // A patch never open at a write has no "is_max"; open once (also while opening), it keeps it.
  ktv_patch closed;
  closed.add_track_element(TiXmlElement("Track"));
  // The second row shows that direction counts too: at full size but closing (1, -1) is not open,
  // while half size and opening (0.5, 1) is. Row order matters, because once the third row has
  // written the attribute, the fourth keeps it.
  for (const row r : {row{0, 0, false}, row{1, -1, false}, row{0.5f, 1, true}, row{0, -1, true}}) {
    closed.size_state = r.state;
    closed.size_direction = r.direction;
    EXPECT_EQ(written(closed).Attribute("is_max") != nullptr, r.is_max) << r.state << " " << r.direction;
  }

  // A patch of no tracks is written without a picture and reads back without a notice.
  ktv_patch empty;
  const TiXmlElement none = written(empty);
  ktv_patch back;
  ktv::test::log_capture log;
  EXPECT_TRUE(back.load_from_element(none));
  EXPECT_FALSE(log.contains("LS003"));
}

TEST_F(patch_element, titles_numbers_and_load_index_suffixes) {
  struct row {
    const char* title;
    const char* numbered;  // after set_number(4)
    const char* prefixed;  // prefix_numeric_title of the title
  };
  // Numbers count from zero and titles from one, so number 4 gives "5". Only an empty title or a
  // whole integer, with or without a sign, is replaced; a lone "+" is no number. A title that
  // already starts with "#" is left alone by both calls, so prefixing twice adds nothing.
  for (const row r :
       {row{"", "5", "#"}, row{"12", "5", "#12"}, row{"-3", "5", "#-3"}, row{"+7", "5", "#+7"},
        row{"#12", "#12", "#12"}, row{"word", "word", "word"}, row{"1a", "1a", "1a"}, row{"+", "+", "+"}}) {
    ktv_patch p;
    p.set_title(r.title);
    p.set_number(4);
    EXPECT_EQ(p.get_title(), r.numbered) << r.title;
    EXPECT_EQ(p.get_number(), 4);
    std::string text = r.title;
    ktv_patch::prefix_numeric_title(text);
    EXPECT_EQ(text, r.prefixed) << r.title;
  }
  ktv_patch p;
  p.set_title("word");
  // A load index above zero shows as a suffix of the title, "word/3". Starting an edit takes it
  // off, so the user edits the bare title.
  p.set_load_index(3);
  EXPECT_EQ(p.get_title(), "word/3");
  p.begin_title_edit();
  EXPECT_EQ(p.get_title(), "word");
  // Here the suffix comes in as part of the title text, and setting the index to 0 still removes
  // it.
  p.set_title("word/3");
  p.set_load_index(0);
  EXPECT_EQ(p.get_title(), "word");
  // Too large an index is limited to 256 rather than refused.
  p.set_load_index(999);
  EXPECT_EQ(p.get_load_index(), 256);
}

TEST_F(patch_element, stop_and_pause_act_only_on_what_the_patch_made) {
  make(2);
  ktv_patch patch;
  TiXmlDocument doc;
  doc.Parse(
      "<Track><Clip movie=\"\"><InnerWidget id=\"4\"/></Clip><Layer clipid=\"000004\" positioninstack=\"0\"/>"
      "<Clip movie=\"\"><InnerWidget id=\"5\"/></Clip><Layer clipid=\"000005\" positioninstack=\"1\"/></Track>");
  patch.add_track_element(*doc.RootElement());
  patch.fade_in_time = 0;
  // A weak pointer, so the check after the stop can tell whether this layer still exists.
  const ktv_wptr<ktv_layer> own = track(1).create_layer({}, 3);  // not the patch's
  patch.play();
  ASSERT_EQ(patch.clips.size(), 2u);
  ASSERT_EQ(patch.layers.size(), 2u);
  // These raw pointers are used only before stop(), which empties the patch's clip list.
  ktv_clip* a = patch.clips[0].raw();
  ktv_clip* b = patch.clips[1].raw();
  a->set_playmode_name("loop");
  b->set_playmode_name("loop");

  // Pausing sets each clip to "stop" and remembers the mode it had. Resuming gives that mode back
  // only to a clip still at "stop": a returns to "loop", while b keeps the "bounce" set in
  // between.
  patch.toggle_pause();
  EXPECT_EQ(a->get_playmode_name(), "stop");
  EXPECT_EQ(b->get_playmode_name(), "stop");
  b->set_playmode_name("bounce");  // changed by hand while paused
  patch.play();                    // resumes, loads nothing
  EXPECT_FALSE(patch.is_paused());
  EXPECT_EQ(a->get_playmode_name(), "loop");
  EXPECT_EQ(b->get_playmode_name(), "bounce");
  // Still two layers: a play that had loaded the tracks again would have added to the list.
  EXPECT_EQ(patch.layers.size(), 2u);

  // Stopping must go by the patch's own list of layers, not by the active track, or it would miss
  // the two layers on track 0.
  manager_->select_track(1);  // another track is active when the patch stops
  patch.stop();
  EXPECT_TRUE(patch.layers.empty());
  EXPECT_TRUE(patch.clips.empty());
  EXPECT_FALSE(track(0).get_layer(0));
  EXPECT_FALSE(track(0).get_layer(1));
  EXPECT_TRUE(own) << "a layer the patch did not make stays";
  EXPECT_TRUE(track(1).get_layer(3));
  g_widgetregistry->delete_pending();
}

TEST_F(patch_element, a_pause_stops_the_patch_clips_and_brings_back_their_modes) {
  make(1);
  ktv_patch patch;
  TiXmlDocument doc;
  doc.Parse(
      "<Track><Clip movie=\"\"><InnerWidget id=\"4\"/></Clip><Layer clipid=\"000004\" positioninstack=\"0\"/></Track>");
  patch.add_track_element(*doc.RootElement());
  patch.fade_in_time = 0;
  patch.play();
  ASSERT_EQ(patch.clips.size(), 1u);
  ktv_clip& clip = *patch.clips[0].raw();
  // The mode is changed after loading, so the resume must bring back the mode found at the pause,
  // not the one the clip was loaded with.
  clip.set_playmode_name("bounce");
  patch.toggle_pause();
  EXPECT_EQ(clip.get_playmode_name(), "stop");
  patch.toggle_pause();
  EXPECT_EQ(clip.get_playmode_name(), "bounce");
  patch.stop();
  // Carries out the deletions still waiting in the registry before the fixture is taken down.
  g_widgetregistry->delete_pending();
}

}  // namespace
