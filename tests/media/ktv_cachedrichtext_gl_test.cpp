// Rich text media: the picture at the render width with the laid-out height over the background,
// the GL-limit clamp, the "MediaRichText" settings (colour forms, UTF-8 text, older Latin-1 text,
// damaged documents and sizes), "settext", the factory's paths, the copy, and the editor window's
// fields and formatting commands.

#include "media/ktv_cachedrichtext.h"
#include "media/ktv_dialog_richtexteditor.h"
#include "media/ktv_dialog_richtextrenderer.h"

#include "ktv_media_cache_fixture.h"
#include "ktv_texture_readback.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_modal_answer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/richtext/richtextctrl.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

using ktv::test::log_capture;

// Gives the translated text as UTF-8, the form in which the tests pass create requests and editor
// modes. Without a loaded catalogue wxWidgets returns the text unchanged.
std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// A document as the editor saves it: the given paragraphs in 20-point text of the colour.
wxString document_of(const std::vector<wxString>& paragraphs, const wxColour& colour = *wxBLACK) {
  wxRichTextBuffer buffer;
  wxRichTextAttr look;
  look.SetFont(wxFont(20, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  look.SetTextColour(colour);
  buffer.Clear();
  buffer.SetBasicStyle(look);
  for (const wxString& p : paragraphs) buffer.AddParagraph(p);
  return richtext_save_document(buffer);
}

// A copy of a rendered picture with its size, addressed from the top left although the rows are
// stored from the bottom up.
struct t_picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // bottom row first
  // Turns the row round: in a picture 300 high, y 0 is stored row 299. There is no range check, so
  // x and y must lie inside the picture. The cast keeps the product from overflowing an int.
  const uint8_t* at(int x, int y_from_top) const { return &rgb[(static_cast<size_t>(h - 1 - y_from_top) * w + x) * 3]; }
  bool is(int x, int y, uint8_t r, uint8_t g, uint8_t b) const {
    const uint8_t* p = at(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
  }
  int count_not(uint8_t r, uint8_t g, uint8_t b) const {
    int n = 0;
    // Each comparison adds 0 or 1. The condition i + 2 keeps the last read inside the buffer, and
    // an empty picture gives 0.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += !(rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b);
    return n;
  }
};

// Copies the pixels, which lets a test still compare them after the media has emptied its own
// buffer on upload.
t_picture picture_of(const ktv_cachedrichtext& media) {
  return {media.render_width(), media.render_height(), media.pixels()};
}

class richtext_test : public ktv::test::media_cache_gl_test {
 protected:
  void TearDown() override {
    // Windows the media closed are destroyed by the toolkit's idle time.
    if (wxTheApp) wxTheApp->ProcessIdle();
    // The base goes last, so the closed windows are gone before it takes down its own set-up.
    media_cache_gl_test::TearDown();
  }
};

TEST_F(richtext_test, a_document_at_two_widths_gives_pictures_of_those_widths_and_the_laid_out_heights) {
  ktv_cachedrichtext media;
  media.set_document(document_of({"One two three four five six seven eight nine ten eleven twelve"}));
  media.set_background(wxColour(200, 0, 0));
  std::vector<t_picture> pictures;
  // One media object is rendered twice, which also shows that a second render replaces the first
  // size. The picture of width 500 is the last one and therefore the one uploaded below.
  for (int width : {200, 500}) {
    media.set_render_width(width);
    ASSERT_TRUE(media.render_bitmap());
    EXPECT_EQ(media.renderer(), nullptr) << "the renderer window is closed after a render";
    pictures.push_back(picture_of(media));
    const t_picture& p = pictures.back();
    EXPECT_EQ(p.w, width);
    EXPECT_EQ(media.width(), width);
    EXPECT_EQ(media.height(), p.h);
    ASSERT_EQ(p.rgb.size(), static_cast<size_t>(p.w) * p.h * 3);
    // The last line of text is expected to end before the right edge, so the bottom right corner
    // shows plain background.
    EXPECT_TRUE(p.is(p.w - 1, p.h - 1, 200, 0, 0)) << "background in the empty corner";
    // The exact number of text pixels depends on the installed fonts, so only a lower bound is
    // checked.
    EXPECT_GT(p.count_not(200, 0, 0), 100) << "the text is drawn";
  }
  EXPECT_GT(pictures[0].h, pictures[1].h) << "the narrower picture wraps into more lines";
  EXPECT_GT(pictures[1].h, 20);

  // The first frame request uploads the pixels once; the texture holds the picture upright.
  unsigned int texture = 0;
  media.loadFrameIntoTexture(texture, {}, 0);
  ASSERT_NE(texture, 0u);
  EXPECT_TRUE(media.pixels().empty());
  const std::vector<uint8_t> bgra = ktv::test::texture_bgra(texture, pictures[1].w, pictures[1].h);
  for (int y = 0; y < pictures[1].h; y += 7)
    for (int x = 0; x < pictures[1].w; x += 5) {
      // Here the stored row order is used directly, without the turn that at() makes, because the
      // texture is read back in the same order. Only the channels differ: red is byte 0 in the
      // picture and byte 2 in the texture. Every seventh row and fifth column is enough of a
      // sample.
      const uint8_t* want = &pictures[1].rgb[(static_cast<size_t>(y) * pictures[1].w + x) * 3];
      const uint8_t* got = &bgra[(static_cast<size_t>(y) * pictures[1].w + x) * 4];
      ASSERT_TRUE(got[2] == want[0] && got[1] == want[1] && got[0] == want[2]) << x << ", " << y;
    }
}

TEST_F(richtext_test, the_render_scale_follows_the_media_and_render_sizes) {
  ktv_cachedrichtext media;
  ASSERT_TRUE(media.openVerifyInit("(ktv_richtext)1"));  // 400 x 300; the render size here is 480 x 270
  const auto [x, y] = media.get_render_scale(2.0, 0.5);
  // The scale is the mean of the scaled media size and the render size, divided by the render
  // size. For x that is (800 + 480) / 2 / 480, about 1.333, and for y (150 + 270) / 2 / 270, about
  // 0.778. The cast to float rounds the expected value as the answer is rounded, otherwise the
  // double comparison would fail.
  EXPECT_DOUBLE_EQ(x, static_cast<float>(float(400 * 2.0 + 480) * 0.5 / 480));
  EXPECT_DOUBLE_EQ(y, static_cast<float>(float(300 * 0.5 + 270) * 0.5 / 270));
}

TEST_F(richtext_test, an_empty_text_renders_the_background_alone) {
  ktv_cachedrichtext media;
  media.set_background(wxColour(0, 0, 255));
  // Neither a document nor a width was set, so the default width of 400 applies. The height comes
  // from the layout of an empty text and is only known to be above 0.
  ASSERT_TRUE(media.render_bitmap());
  const t_picture p = picture_of(media);
  EXPECT_EQ(p.w, 400);
  EXPECT_GT(p.h, 0);
  EXPECT_EQ(p.count_not(0, 0, 255), 0);
}

TEST_F(richtext_test, a_width_over_the_gl_limit_is_clamped_with_me003) {
  const int limit = gl_max_texture_size();
  ASSERT_GT(limit, 0);
  ktv_cachedrichtext media;
  media.set_document(document_of({"Wide"}));
  // The limit is asked from the running GL system, so the width is too large by 100 on whatever
  // machine the test runs.
  media.set_render_width(limit + 100);
  log_capture log;
  ASSERT_TRUE(media.render_bitmap());
  EXPECT_TRUE(log.contains(
      "ME003: Richtext: the resulting rendered text is too large for this system. Clamping size to system limit."));
  // The clamp changes the stored render width too, not just this one picture.
  EXPECT_EQ(media.render_width(), limit);
  EXPECT_EQ(picture_of(media).w, limit);
}

TEST_F(richtext_test, settings_saved_loaded_and_saved_again_are_equal_and_keep_the_alpha) {
  ktv_cachedrichtext first;
  first.set_document(document_of({"First line", "Second line"}, wxColour(0, 0, 200)));
  first.set_render_width(320);
  first.set_background(wxColour(10, 20, 30, 128));
  // Rendered before saving, because the saved RenderHeight is compared with the height this layout
  // gives.
  ASSERT_TRUE(first.render_bitmap());
  TiXmlElement saved("media");
  first.save_settings_xml(&saved);
  const TiXmlElement* element = saved.FirstChildElement("MediaRichText");
  ASSERT_NE(element, nullptr);
  // Alpha is written as a fraction with three decimals: 128 / 255 is 0.50196 and becomes 0.502.
  // Read back, 0.502 x 255 is 128.01, which gives 128 again.
  EXPECT_STREQ(element->Attribute("Background"), "rgba(10, 20, 30, 0.502)");
  EXPECT_EQ(std::stoi(element->Attribute("RenderWidth")), 320);
  EXPECT_EQ(std::stoi(element->Attribute("RenderHeight")), first.render_height());

  ktv_cachedrichtext second;
  // Loading renders by itself. The second object gets no render call, yet its pixels are compared
  // below.
  second.load_settings_xml(&saved, false);
  EXPECT_EQ(second.background(), wxColour(10, 20, 30, 128));
  EXPECT_EQ(second.text(), first.text());
  EXPECT_EQ(picture_of(second).rgb, picture_of(first).rgb) << "the same picture, opaque";
  TiXmlElement again("media");
  second.save_settings_xml(&again);
  // Both trees are printed and compared as text, so a missing, added or changed attribute is
  // noticed wherever it stands.
  TiXmlPrinter a, b;
  saved.Accept(&a);
  again.Accept(&b);
  EXPECT_EQ(a.Str(), b.Str());
}

TEST_F(richtext_test, background_forms_round_trip) {
  const struct {
    wxColour colour;
    const char* text;
  } cases[] = {
      {wxColour(255, 255, 255), "white"},        {wxColour(0, 0, 0), "black"},
      {wxColour(12, 34, 56), "rgb(12, 34, 56)"}, {wxColour(12, 34, 56, 0), "rgba(12, 34, 56, 0.000)"},
      {wxColour(255, 0, 0, 255), "red"},         {wxColour(1, 2, 3, 254), "rgba(1, 2, 3, 0.996)"},
  };
  for (const auto& c : cases) {
    // An opaque colour is written by name or as rgb, and any other alpha needs the rgba form.
    // Alpha 254 is written as 0.996, and 0.996 x 255 is 253.98, so reading has to round to the
    // nearest value: cutting off would give 253.
    EXPECT_EQ(richtext_colour_text(c.colour), c.text);
    // Starts from a colour that is not in the table, so a parse that reports success without
    // writing anything is caught.
    wxColour read(7, 7, 7);
    ASSERT_TRUE(richtext_parse_colour(c.text, read)) << c.text;
    EXPECT_EQ(read, c.colour) << c.text;
  }
  wxColour kept(7, 7, 7);
  // Each form breaks one rule: no text, a missing alpha, an alpha above 1, a channel above 255, an
  // unknown name. A refused text must leave the caller's colour alone, which is why the same
  // variable runs through the whole loop.
  for (const char* bad : {"", "rgba(1, 2, 3)", "rgba(1, 2, 3, 2.5)", "rgba(300, 2, 3, 0.5)", "no colour"}) {
    EXPECT_FALSE(richtext_parse_colour(bad, kept)) << bad;
    EXPECT_EQ(kept, wxColour(7, 7, 7));
  }
}

TEST_F(richtext_test, non_ascii_text_survives_a_round_trip_under_the_c_locale) {
  // The euro sign and the snowman do not exist in Latin-1, so neither an ASCII nor a Latin-1
  // conversion on the way could keep this text whole.
  const wxString words = wxString::FromUTF8("Grüße, € und ☃");
  ktv_cachedrichtext first;
  // The document holds the characters themselves ...
  first.set_document(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<richtext version=\"1.0.0.0\" "
      "xmlns=\"http://www.wxwidgets.org\"><paragraphlayout textcolor=\"#000000\" "
      "fontpointsize=\"20\"><paragraph><text>" +
      words +
      "</text></paragraph></paragraphlayout>"
      "</richtext>");
  // ... and is saved and loaded under a locale of plain ASCII.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // The earlier locale name is held as a std::string, because this call may overwrite the buffer
  // that setlocale returned.
  std::setlocale(LC_ALL, "C");
  TiXmlElement saved("media");
  first.save_settings_xml(&saved);
  TiXmlDocument document;
  document.InsertEndChild(saved);
  TiXmlPrinter printer;
  document.Accept(&printer);
  TiXmlDocument read;
  // The settings go through printed XML and back, as they would through a file, and not from
  // element to element. The encoding is named explicitly, so the bytes are taken as UTF-8 whatever
  // the document declares.
  read.Parse(printer.CStr(), nullptr, TIXML_ENCODING_UTF8);
  ktv_cachedrichtext second;
  second.load_settings_xml(read.RootElement(), false);
  // Restored before the first check. No assertion stands between the two locale calls, so a
  // failure cannot leave the C locale to later tests.
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_FALSE(second.text().empty());
  EXPECT_EQ(second.text(), first.text());
  wxRichTextBuffer shown;
  ASSERT_TRUE(richtext_load_document(shown, second.text()));
  EXPECT_EQ(shown.GetText(), words);
}

TEST_F(richtext_test, text_of_older_files_that_is_not_utf8_is_read_as_latin1) {
  // The bytes fc and df are the two special letters in Latin-1 and do not form valid UTF-8 here.
  // The literal is split because a hex escape takes in every hex digit that follows, and the e
  // would become part of it.
  EXPECT_EQ(richtext_text_from_bytes("Gr\xfc\xdf"
                                     "e"),
            wxString::FromUTF8("Grüße"));
  // UTF-8 has to be tried first. Every byte sequence can be read as Latin-1, so the other order
  // would turn each two-byte letter into two wrong characters.
  EXPECT_EQ(richtext_text_from_bytes("Grüße"), wxString::FromUTF8("Grüße"));
  EXPECT_EQ(richtext_text_from_bytes(""), wxString());
}

TEST_F(richtext_test, damaged_settings_give_me010_and_a_clear_picture_of_the_default_size) {
  // A sound document for the size cases, so that in each row either the text or one measure is
  // wrong, never both.
  const wxString good = document_of({"Fine"});
  // A PNG header that announces 100000 x 100000 pixels.
  const std::string huge_png = "89504E470D0A1A0A0000000D49484452000186A0000186A00806000000";
  // The announced picture would take 30 GB at three bytes a pixel, while the data holds only 29
  // bytes.
  const std::string with_huge_picture =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><richtext version=\"1.0.0.0\" xmlns=\"http://www.wxwidgets.org\">"
      "<paragraphlayout><paragraph><image imagetype=\"15\"><data>" +
      huge_png +
      "</data></image></paragraph>"
      "</paragraphlayout></richtext>";
  const struct {
    const char* name;
    std::string text;
    const char* width;
    const char* height;
  } cases[] = {
      {"a document that does not parse", "<richtext><paragraphlayout>", "300", "50"},
      {"a document of another kind", "<html/>", "300", "50"},
      {"an embedded picture too large to decode", with_huge_picture, "300", "50"},
      {"width 0", good.utf8_string(), "0", "50"},
      {"a negative width", good.utf8_string(), "-20", "50"},
      {"an absurd width", good.utf8_string(), "99999999", "50"},
      {"a width that is no number", good.utf8_string(), "wide", "50"},
      {"height 0", good.utf8_string(), "300", "0"},
      {"an absurd height", good.utf8_string(), "300", "2000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiXmlElement parent("media");
    TiXmlElement element("MediaRichText");
    // The sizes are set as text, which allows values that are no numbers at all.
    element.SetAttribute("RenderWidth", c.width);
    element.SetAttribute("RenderHeight", c.height);
    element.SetAttribute("Background", "rgb(0, 128, 0)");
    element.SetAttribute("Text", c.text);
    parent.InsertEndChild(element);
    ktv_cachedrichtext media;
    log_capture log;
    media.load_settings_xml(&parent, false);
    EXPECT_TRUE(log.contains("ME010: Cannot load Rich Text"));
    const t_picture p = picture_of(media);
    // After a failure neither the stored 300 x 50 nor the damaged size is used, but the default
    // 400 x 300. The background was readable, so it still fills the whole picture.
    EXPECT_EQ(p.w, 400);
    EXPECT_EQ(p.h, 300);
    EXPECT_EQ(p.count_not(0, 128, 0), 0);
    EXPECT_EQ(media.renderer(), nullptr);
    // Saved again, the stored text is what was read.
    TiXmlElement saved("media");
    media.save_settings_xml(&saved);
    // A document that could not be shown is still kept word for word, so saving a show again does
    // not destroy it.
    EXPECT_EQ(std::string(saved.FirstChildElement()->Attribute("Text")), c.text);
  }
}

TEST_F(richtext_test, settext_replaces_the_document_or_its_text_and_answers_whether_the_picture_changed) {
  ktv_cachedrichtext media;
  media.set_document(document_of({"Old words"}));
  media.set_render_width(300);
  media.set_background(wxColour(0, 0, 80));
  ASSERT_TRUE(media.render_bitmap());
  // A copy, needed because the next call renders anew and replaces the pixels.
  const std::vector<uint8_t> before = media.pixels();

  // Plain text: the document holds only that text; width and background stay.
  EXPECT_TRUE(media.set_text({"settext", "New words"}));
  // The document is XML and not plain words, so the test searches in it instead of comparing it
  // whole.
  EXPECT_NE(media.text().Find("New words"), wxNOT_FOUND);
  EXPECT_EQ(media.text().Find("Old words"), wxNOT_FOUND);
  EXPECT_EQ(media.render_width(), 300);
  EXPECT_EQ(media.background(), wxColour(0, 0, 80));
  EXPECT_NE(media.pixels(), before);
  // The same text again changes nothing.
  EXPECT_FALSE(media.set_text({"settext", "New words"}));

  // A whole document replaces the document.
  const wxString whole = document_of({"Whole", "document"}, wxColour(255, 255, 0));
  EXPECT_TRUE(media.set_text({"settext", whole.utf8_string()}));
  // A whole document is stored exactly as given, with no new serialisation that might change it.
  EXPECT_EQ(media.text(), whole);
  EXPECT_EQ(media.render_width(), 300);
  // Text that looks like markup but is no rich-text document is plain text.
  EXPECT_TRUE(media.set_text({"settext", "<b>bold?</b>"}));
  // The angle brackets are escaped in the stored XML, so the picture shows them as characters and
  // they never act as tags.
  EXPECT_NE(media.text().Find("&lt;b&gt;bold?&lt;/b&gt;"), wxNOT_FOUND);

  // The wrong forms are no arguments, a command without text, one argument too many, and another
  // command. Each is answered with false and logged, and the document stays.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{}, {"settext"}, {"settext", "a", "b"}, {"setcolour", "red"}}) {
    log_capture log;
    const wxString kept = media.text();
    EXPECT_FALSE(media.set_text(wrong));
    EXPECT_TRUE(log.contains("ME026"));
    EXPECT_EQ(media.text(), kept);
  }
}

TEST_F(richtext_test, the_factory_makes_rich_text_for_its_extension_its_names_and_the_create_requests) {
  // The test never creates this file: the extension alone selects the type. The path then becomes
  // part of a name that carries the rich-text prefix.
  ktv_cached_media* by_extension = cache().open("/tmp/words.KtvRichText", false, false);
  ASSERT_NE(by_extension, nullptr);
  EXPECT_EQ(by_extension->get_type(), MEDIA_TYPE_RICHTEXT);
  EXPECT_EQ(by_extension->get_filename().rfind("(ktv_richtext)/tmp/words.KtvRichText", 0), 0u)
      << by_extension->get_filename();
  EXPECT_EQ(by_extension->width(), 400);
  EXPECT_EQ(by_extension->frame_count(), 1u);

  ktv_cached_media* named = cache().open("(ktv_richtext)77", false, false);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->get_type(), MEDIA_TYPE_RICHTEXT);
  // A name that already has the prefix is taken as it stands and is not prefixed again.
  EXPECT_EQ(named->get_filename(), "(ktv_richtext)77");

  auto* hidden = dynamic_cast<ktv_cachedrichtext*>(cache().open(tr("New Richtext Do Not Show Dialog"), false, false));
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(hidden->editor(), nullptr);
  EXPECT_FALSE(hidden->editor()->IsShown());
  EXPECT_EQ(hidden->get_filename(), hidden->name());
  // The number in a new name is the running count of rich texts constructed. The check works only
  // while no other one has been constructed since this open, so it must come before the next call.
  EXPECT_EQ(hidden->name(), "(ktv_richtext)" + std::to_string(ktv_cachedrichtext::constructed()));
  EXPECT_FALSE(hidden->pixels().empty()) << "opening the editor renders";

  auto* shown = dynamic_cast<ktv_cachedrichtext*>(cache().open(tr("New Richtext"), false, false));
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->editor(), nullptr);
  EXPECT_TRUE(shown->editor()->IsShown());
  EXPECT_NE(shown->name(), hidden->name());
  // A name is never shared: shows saved in different sessions may hold the same name for two rich
  // texts, each of which keeps its own document.
  ktv_cached_media* again = cache().open("(ktv_richtext)77", false, false);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, named);
  EXPECT_EQ(again->get_type(), MEDIA_TYPE_RICHTEXT);
  const std::string path_name = by_extension->get_filename();
  // The name made from the path is opened once more, as a saved show would do it. It gives a new
  // object, and the prefix is not added a second time.
  ktv_cached_media* reopened = cache().open(path_name, false, false);
  ASSERT_NE(reopened, nullptr) << path_name;
  EXPECT_NE(reopened, by_extension);
  EXPECT_EQ(reopened->get_type(), MEDIA_TYPE_RICHTEXT);
  EXPECT_EQ(reopened->get_filename(), path_name) << "the name is kept";
  // Other modes change nothing and answer the name.
  EXPECT_EQ(shown->open_editor("Something else"), shown->name());
}

TEST_F(richtext_test, the_copy_has_the_same_settings_and_a_hidden_editor_of_its_own) {
  auto* source = dynamic_cast<ktv_cachedrichtext*>(cache().open(tr("New Richtext Do Not Show Dialog"), false, false));
  ASSERT_NE(source, nullptr);
  source->set_document(document_of({"Copied"}));
  source->set_render_width(250);
  source->set_background(wxColour(1, 2, 3, 100));
  ASSERT_TRUE(source->render_bitmap());
  // For rich text this call returns a copy. It goes through settings and window alike: text,
  // width, background with alpha, and an editor that is not shown.
  auto* copy = dynamic_cast<ktv_cachedrichtext*>(source->show_create_dialog());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->text(), source->text());
  EXPECT_EQ(copy->render_width(), 250);
  EXPECT_EQ(copy->background(), wxColour(1, 2, 3, 100));
  ASSERT_NE(copy->editor(), nullptr);
  EXPECT_NE(copy->editor(), source->editor());
  EXPECT_FALSE(copy->editor()->IsShown());
  // Changing one leaves the other.
  EXPECT_TRUE(copy->set_text({"settext", "Only the copy"}));
  // If both objects shared one document, the change to the copy would show in the source as well.
  EXPECT_NE(copy->text(), source->text());
}

TEST_F(richtext_test, font_faces_the_system_lacks_are_reported_after_loading_only) {
  // Boxes are off for the first part, so the missing faces are reported in the log alone.
  config().set_int("/stability/", "open_error_message_boxes", 0);
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><richtext version=\"1.0.0.0\" xmlns=\"http://www.wxwidgets.org\">"
      "<paragraphlayout fontface=\"Zz Missing Face\"><paragraph><text fontface=\"Aa Absent Face\">x</text>"
      "</paragraph></paragraphlayout></richtext>";
  TiXmlElement parent("media");
  TiXmlElement element("MediaRichText");
  // Only the text is given. Width, height and background are left out, and the load still gets as
  // far as the font check.
  element.SetAttribute("Text", document);
  parent.InsertEndChild(element);
  ktv_cachedrichtext media;
  {
    log_capture log;
    media.load_settings_xml(&parent, false);
    EXPECT_TRUE(log.contains("ME004 Fonts for Rich Text missing  Aa Absent Face Zz Missing Face")) << "sorted";
  }
  // A new capture, since the one in the block above has already seen the notice from loading.
  log_capture log;
  // The added space makes this a different text with the same missing faces, so the silence about
  // them cannot come from an unchanged document.
  EXPECT_TRUE(media.set_text({"settext", document + " "}));
  EXPECT_TRUE(media.render_bitmap());
  EXPECT_FALSE(log.contains("ME004"));

  // With boxes on the load goes on at once: the notice stands in a box that waits for nobody.
  config().set_int("/stability/", "open_error_message_boxes", 1);
  int modal = 0;
  // Counts modal dialogs and answers them at once, so a box that waits by mistake fails the count
  // below and does not block the run.
  ktv::test::modal_answer hook([&](wxDialog*) {
    ++modal;
    return wxID_OK;
  });
  ktv_cachedrichtext loaded;
  loaded.load_settings_xml(&parent, false);
  EXPECT_EQ(modal, 0);
  wxDialog* box = nullptr;
  // Loading hands out no pointer to the box, so it is looked for by title among the open windows.
  // Hidden ones are passed over, as they may only be waiting to be destroyed.
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsShown() && d->GetTitle() == "Lumeranta: Error") box = d;
  }
  ASSERT_NE(box, nullptr) << "the notice's box";
  EXPECT_FALSE(box->IsModal());
  box->Close();
  // Handles what closing the box has queued, so it does not linger into the next test.
  wxTheApp->ProcessPendingEvents();
}

// ---- the editor window ----

class richtext_editor_test : public richtext_test {
 protected:
  void SetUp() override {
    richtext_test::SetUp();
    // A fatal assertion in the base set-up only returns from that function. Without this check the
    // code would go on to use a cache that may not be ready.
    if (HasFatalFailure()) return;
    media = dynamic_cast<ktv_cachedrichtext*>(cache().open(tr("New Richtext Do Not Show Dialog"), false, false));
    ASSERT_NE(media, nullptr);
    editor = media->editor();
    ASSERT_NE(editor, nullptr);
  }
  void enter_width(const wxString& text) {
    // ChangeValue sets the text without sending a text event, so the value takes effect only
    // through the explicit apply call, once per entry.
    editor->width_field()->ChangeValue(text);
    editor->apply_width_field();
  }
  void enter_opacity(const wxString& text) {
    editor->opacity_field()->ChangeValue(text);
    editor->apply_opacity_field();
  }
  ktv_cachedrichtext* media = nullptr;
  // Fetched once at set-up and not updated. After the window has closed this pointer must not be
  // used, and media->editor() gives the current state, which is then null.
  ktv_dialog_richtexteditor* editor = nullptr;
};

TEST_F(richtext_editor_test, the_width_field_takes_only_new_widths_above_zero) {
  enter_width("300");
  ASSERT_EQ(editor->render_width(), 300);
  // The whole entry must be a whole number above zero: 12px and 3.5 are not read as 12 and 3. The
  // entry 300 is the current width and so changes nothing either.
  for (const char* ignored : {"0", "-5", "wide", "300", "", "12px", "3.5"}) {
    enter_width(ignored);
    EXPECT_EQ(editor->render_width(), 300) << ignored;
  }
  enter_width("900");
  EXPECT_EQ(editor->render_width(), 900);
  EXPECT_EQ(editor->width_field()->GetValue(), "900");
  // The window is at least as wide as the render width and never less than 700 wide at its minimum.
  EXPECT_GE(editor->GetSize().GetWidth(), 900);
  EXPECT_GE(editor->GetMinSize().GetWidth(), 900);
  // The minimum is the larger of render width and 700, so it shrinks again from 900 but stops at
  // 700 and does not follow down to 100.
  enter_width("100");
  EXPECT_EQ(editor->GetMinSize().GetWidth(), 700);
}

TEST_F(richtext_editor_test, the_opacity_field_reads_percent_forms_and_ignores_values_outside_0_to_100) {
  // Percent becomes alpha by rounding to the nearest step: 50 % of 255 is 127.5 and gives 128,
  // 25.5 % is 65.025 and gives 65. The percent sign and the space before it are optional.
  const struct {
    const char* text;
    int alpha;  // -1: ignored
  } cases[] = {{"50 %", 128}, {"50%", 128}, {"50", 128},  {"0", 0}, {"100", 255},
               {"101", -1},   {"-1", -1},   {"half", -1}, {"", -1}, {"25.5 %", 65}};
  for (const auto& c : cases) {
    // Set again for every row. No accepted entry in the table gives an alpha of 200, so finding
    // 200 afterwards proves that the entry was ignored.
    editor->set_background_colour(wxColour(10, 20, 30, 200));
    enter_opacity(c.text);
    const wxColour now = editor->get_background_colour();
    EXPECT_EQ(now.Alpha(), c.alpha < 0 ? 200 : c.alpha) << c.text;
    EXPECT_EQ(wxColour(now.Red(), now.Green(), now.Blue()), wxColour(10, 20, 30)) << c.text;
  }
  enter_opacity("50%");
  EXPECT_EQ(editor->opacity_field()->GetValue(), "50 %");
  wxCommandEvent none;
  editor->on_white_on_black(none);
  EXPECT_EQ(editor->opacity_field()->GetValue(), "100 %");
  EXPECT_EQ(editor->get_background_colour(), wxColour(0, 0, 0, 255));
  // Opacity is lowered first, so the check shows that the colour preset itself brings both field
  // and alpha back to full.
  enter_opacity("20");
  editor->on_black_on_white(none);
  EXPECT_EQ(editor->opacity_field()->GetValue(), "100 %");
  EXPECT_EQ(editor->get_background_colour(), wxColour(255, 255, 255, 255));
}

TEST_F(richtext_editor_test, indent_and_spacing_steps_stop_at_their_limits) {
  wxRichTextCtrl* text = editor->text_control();
  text->WriteText("Paragraph");
  // Reads the style anew at each call, because every step changes it. The flags name the
  // attributes that are asked for.
  const auto paragraph = [&] {
    wxRichTextAttr attr;
    attr.SetFlags(wxTEXT_ATTR_LEFT_INDENT | wxTEXT_ATTR_PARA_SPACING_AFTER | wxTEXT_ATTR_LINE_SPACING);
    text->GetStyle(text->GetInsertionPoint(), attr);
    return attr;
  };
  // At indent 0 a step back must not go negative. The unit is a tenth of a millimetre, so the step
  // of 100 below is one centimetre.
  editor->indent_less();
  EXPECT_EQ(paragraph().GetLeftIndent(), 0);
  editor->indent_more();
  EXPECT_EQ(paragraph().GetLeftIndent(), 100);
  editor->indent_more();
  EXPECT_EQ(paragraph().GetLeftIndent(), 200);
  editor->indent_less();
  editor->indent_less();
  EXPECT_EQ(paragraph().GetLeftIndent(), 0);
  editor->indent_less();
  EXPECT_EQ(paragraph().GetLeftIndent(), 0);

  // The control's paragraphs start with 10 after them: below 20, decreasing changes nothing.
  ASSERT_EQ(paragraph().GetParagraphSpacingAfter(), 10);
  editor->spacing_less();
  EXPECT_EQ(paragraph().GetParagraphSpacingAfter(), 10);
  // One step is 20: 10 becomes 30 and then 10 again. A further step down would give -10, so it is
  // left out.
  editor->spacing_more();
  EXPECT_EQ(paragraph().GetParagraphSpacingAfter(), 30);
  editor->spacing_less();
  EXPECT_EQ(paragraph().GetParagraphSpacingAfter(), 10);
  editor->spacing_less();
  EXPECT_EQ(paragraph().GetParagraphSpacingAfter(), 10);

  // Line spacing counts in tenths of a line, so 15 is one and a half lines.
  editor->set_line_spacing(15);
  EXPECT_EQ(paragraph().GetLineSpacing(), 15);
  editor->set_line_spacing(0);
  EXPECT_EQ(paragraph().GetLineSpacing(), 0);
}

TEST_F(richtext_editor_test, menu_and_tool_commands_reach_the_text_once) {
  wxRichTextCtrl* text = editor->text_control();
  text->WriteText("Some words");
  // Sends the command as an event to the window, the way a menu entry or a tool does, and returns
  // whether a handler took it.
  const auto command = [&](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(editor);
    return editor->ProcessEvent(event);
  };
  EXPECT_TRUE(command(wxID_SELECTALL));
  EXPECT_TRUE(text->HasSelection());
  // The state is remembered and not assumed, since the default font may already be bold. A command
  // handled twice would end in this same state.
  const bool bold = text->IsSelectionBold();
  EXPECT_TRUE(command(ktv_dialog_richtexteditor::ID_BOLD));
  EXPECT_NE(text->IsSelectionBold(), bold) << "toggled once, not twice";
  EXPECT_TRUE(command(ktv_dialog_richtexteditor::ID_ITALIC));
  EXPECT_TRUE(text->IsSelectionItalics());
  EXPECT_TRUE(command(ktv_dialog_richtexteditor::ID_ALIGN_CENTRE));
  EXPECT_TRUE(text->IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE));
  // The centring was the last command, so a single undo has to remove it.
  EXPECT_TRUE(command(wxID_UNDO));
  EXPECT_FALSE(text->IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE));
}

TEST_F(richtext_editor_test, apply_hands_the_document_over_and_closing_without_apply_changes_nothing) {
  // Black differs from the white the editor holds, so the white found after Apply can only have
  // come from the editor.
  media->set_background(wxColour(0, 0, 0));
  ASSERT_TRUE(media->render_bitmap());
  wxRichTextCtrl* text = editor->text_control();
  text->WriteText("Applied words");
  text->SelectAll();
  text->ApplyBoldToSelection();
  enter_width("260");
  wxCommandEvent none;
  // Apply hands over text, width and background together. Until then the edits above exist in the
  // window alone.
  editor->on_apply(none);
  EXPECT_NE(media->text().Find("Applied words"), wxNOT_FOUND);
  EXPECT_EQ(media->render_width(), 260);
  EXPECT_EQ(media->background(), wxColour(255, 255, 255, 255)) << "the editor's background";
  const wxString applied = media->text();
  const std::vector<uint8_t> picture = media->pixels();

  // Edited again and closed without Apply: text and picture stay.
  EXPECT_EQ(media->open_editor(tr("Edit Richtext")), media->name());
  EXPECT_EQ(media->editor(), editor) << "the window is reused";
  EXPECT_NE(text->GetValue().Find("Applied words"), wxNOT_FOUND) << "the editor shows the media's text";
  text->WriteText(" and more");
  // Changes the background as well as the text, so the checks below show that both are dropped.
  enter_opacity("10");
  // The forced close cannot be refused by the window. From here on the editor and its text control
  // count as gone, and everything is read from the media.
  editor->Close(true);
  EXPECT_EQ(media->editor(), nullptr);
  EXPECT_EQ(media->text(), applied);
  EXPECT_EQ(media->pixels(), picture);
  EXPECT_EQ(media->background(), wxColour(255, 255, 255, 255));
}

// Emptied by the operator, the text control starts again from an empty buffer once the window
// paints: the next words take none of the deleted paragraph's style.
TEST_F(richtext_editor_test, an_emptied_text_starts_again_without_the_old_style) {
  wxRichTextCtrl* text = editor->text_control();
  const auto centred_and_indented = [&] {
    wxRichTextAttr attr;
    attr.SetFlags(wxTEXT_ATTR_ALIGNMENT | wxTEXT_ATTR_LEFT_INDENT);
    text->GetStyle(0, attr);
    // Either attribute alone counts as old style, so the final check passes only when both are
    // gone.
    return attr.GetAlignment() == wxTEXT_ALIGNMENT_CENTRE || attr.GetLeftIndent() > 0;
  };
  text->WriteText("Centred words");
  text->SelectAll();
  wxCommandEvent centre(wxEVT_MENU, ktv_dialog_richtexteditor::ID_ALIGN_CENTRE);
  centre.SetEventObject(editor);
  editor->ProcessEvent(centre);
  editor->indent_more();
  ASSERT_TRUE(centred_and_indented());
  text->SelectAll();
  text->DeleteSelection();
  ASSERT_TRUE(text->IsEmpty());
  // Confirms the starting point: deleting the text alone does not reset the style, so the change
  // seen later must come from the painting in between.
  ASSERT_TRUE(centred_and_indented()) << "the empty paragraph keeps the style";
  // The editor was opened hidden, and a hidden window is not painted. It has to be shown before
  // Refresh and Update can bring a paint.
  editor->Show();
  editor->Refresh();
  editor->Update();
  // Several rounds let the paint and the events that follow from it be handled before new text
  // goes in. With true, the call returns quietly if a yield is already running.
  for (int i = 0; i < 5; ++i) wxTheApp->Yield(true);
  text->WriteText("next");
  EXPECT_FALSE(centred_and_indented()) << "the deleted paragraph's style is gone";
  editor->Hide();
}

}  // namespace
