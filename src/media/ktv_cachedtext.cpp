/*
 * Draws subtitle text with light markup into an RGBA picture and lays it over a background in one
 * GL texture shared by all instances. A change of text runs render, which measures and draws the
 * lines, sets the alpha and leaves the result in pixels_. The next loadFrameIntoTexture refills
 * the shared texture with the background, uploads the text and records that upload in a display
 * list, which later frames replay until render drops it. Line breaks are kept as ";" in text_.
 * Fonts, colours and layout come from the configuration each time they are needed, not from the
 * object.
 */
#include "media/ktv_cachedtext.h"

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_pooled_texture.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <regex>

namespace {

constexpr const char* kSection = "/media/text/";
constexpr const char* kNoMemory = "ME007: No memory left for text creation ";
// A text bitmap larger than this is refused like one that finds no memory: no GL texture takes it.
constexpr int kMaxBitmapSide = 16384;
// The side limit alone would still allow 16384 by 16384, four times this area.
constexpr int64_t kMaxBitmapPixels = int64_t{8192} * 8192;

// One set of GL objects serves all instances. The constructor and destructor count instances, the
// first draw fills the rest, and the last instance to go releases it.
struct t_shared_texture {
  int instances = 0;
  GLuint texture = 0;         // the pooled one, or own without a media cache
  ktv_pooled_texture pooled;  // lent by the media cache's pool
  ktv_gl_texture own;         // made here without a media cache
  ktv_gl_buffer background;   // pixel-unpack buffer of the background colour
  int width = 0, height = 0;
};
t_shared_texture& shared() {
  static t_shared_texture& s = *new t_shared_texture;  // kept until the process ends, when GL is gone
  return s;
}

// Raised before use, so the first generated name ends in 1.
unsigned int g_text_counter = 0;
// Holds the replacement for the entry dialog. While it is empty, ask_text shows the toolkit's own
// dialog.
ktv_cachedtext::t_text_entry& text_entry() {
  static ktv_cachedtext::t_text_entry entry;
  return entry;
}

// The render size; without a running program the output window's default size.
void render_size(int& width, int& height) {
  width = 480;
  height = 270;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(width, height);
  // At least 1 each way, so a host that reports 0 still yields a texture that can be created.
  width = std::max(width, 1);
  height = std::max(height, 1);
}

// The smallest power of two not below v: 480 and 270 both give 512, 512 stays 512, and 1 or less
// gives 1.
int next_power_of_two(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Each channel falls back on its own, so a section with just one stored channel takes the other
// two from the fallback. The cast keeps the low eight bits of a stored number.
wxColour read_colour(const char* name, const wxColour& fallback) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = std::string(kSection) + name;
  return wxColour(static_cast<unsigned char>(config->get_int(section, "col_r", fallback.Red())),
                  static_cast<unsigned char>(config->get_int(section, "col_g", fallback.Green())),
                  static_cast<unsigned char>(config->get_int(section, "col_b", fallback.Blue())));
}

void write_colour(const char* name, const wxColour& colour) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = std::string(kSection) + name;
  config->set_int(section, "col_r", colour.Red());
  config->set_int(section, "col_g", colour.Green());
  config->set_int(section, "col_b", colour.Blue());
}

// Read from the configuration at each call without caching, so a changed setting counts from the
// next time the text is rendered.
int text_int(const char* key, int fallback) {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_int(kSection, key, fallback);
}

bool text_bool(const char* key, bool fallback) {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool(kSection, key, fallback);
}

// Compiled once and kept, because building a regular expression is costly next to using it on
// short words.
const std::regex& colour_tag() {
  static const std::regex tag("#[0-9a-fA-F]{6}");
  return tag;
}

std::string without_apostrophes(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\'') out += c;
  return out;
}

// What is measured of a text: no apostrophes, no colour tags, ";" as line breaks.
std::string measured_text(const std::string& text) {
  // Must remove the same markup that draw_line does not draw, or the bitmap would not match its
  // text: "'''Hi''' #ff0000you;there" is measured as "Hi you" over "there".
  std::string out = std::regex_replace(without_apostrophes(text), colour_tag(), "");
  std::replace(out.begin(), out.end(), ';', '\n');
  return out;
}

// Empty parts are kept, so n separators give n + 1 parts: "a;;b" gives "a", "" and "b", and the
// blank line in between still takes up its height. An empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The four cuts of the configured font, made once per rendering and picked word by word.
struct t_fonts {
  wxFont regular, bold, italic, bold_italic;
};

// Draws one line word by word from (x, y); run tells whether a font run is open across words.
void draw_line(wxMemoryDC& dc, const t_fonts& fonts, const std::string& line, int x, int y, bool& run) {
  const bool outline = text_bool("create_outline", false);
  const bool fast = text_bool("create_outline_fast", false);
  const int outline_width = text_int("outline_width", 3);
  const wxColour fg = ktv_cachedtext_default_fg_colour();
  const wxColour outline_colour = ktv_cachedtext_default_outline_colour();
  static const std::regex tagged("(#[0-9a-fA-F]{6})(.*)");
  for (const std::string& raw : split(line, ' ')) {
    // Counts the apostrophes anywhere in the word, before and after it alike; the sum tells
    // whether the word opens a run, closes one or is marked up by itself.
    const auto c = static_cast<int>(std::count(raw.begin(), raw.end(), '\''));
    bool opened_here = false;
    // Inside an open run the font stays as it is. In "''two words''" the first word has 2
    // apostrophes and opens an italic run; the second also has 2, is drawn in italics and then
    // closes the run.
    if (!run) {
      switch (c) {
        case 2:
          dc.SetFont(fonts.italic);
          run = opened_here = true;
          break;
        case 3:
          dc.SetFont(fonts.bold);
          run = opened_here = true;
          break;
        case 5:
          dc.SetFont(fonts.bold_italic);
          run = opened_here = true;
          break;
        // 4, 6 and 10 are twice 2, 3 and 5: the word carries both its opening and closing marks,
        // so it gets the font for itself and no run is opened.
        case 4:
          dc.SetFont(fonts.italic);
          break;
        case 6:
          dc.SetFont(fonts.bold);
          break;
        case 10:
          dc.SetFont(fonts.bold_italic);
          break;
        default:
          dc.SetFont(fonts.regular);
          break;
      }
    }
    // The blank removed by the split is put back, so the text extent below includes the gap to the
    // next word.
    std::string word = without_apostrophes(raw) + " ";
    std::smatch match;
    if (std::regex_search(word, match, tagged)) {
      const wxColour colour(wxString::FromUTF8(match[1].str()));
      // Without an outline this colour stays in the context until the next tag, so it carries on
      // into later words and lines.
      if (colour.IsOk()) dc.SetTextForeground(colour);
      word = match[2].str();
    }
    const wxString drawn = wxString::FromUTF8(word);
    // The outline is the word itself drawn repeatedly at small offsets in the outline colour. It
    // has to come before the final DrawText, which then covers its middle.
    if (outline) {
      dc.SetTextForeground(outline_colour);
      if (fast) {
        // The fast form draws only the four diagonals at each distance: a width of 3 costs 12
        // extra draws per word.
        for (int m = 1; m <= outline_width; ++m) {
          dc.DrawText(drawn, x - m, y - m);
          dc.DrawText(drawn, x - m, y + m);
          dc.DrawText(drawn, x + m, y - m);
          dc.DrawText(drawn, x + m, y + m);
        }
      } else {
        std::vector<int> drawn_keys;
        for (int r = 1; r <= outline_width; ++r) {
          // Ring r is sampled at 4 * r angles, so wider rings get more points: r = 3 gives 12
          // angles, 30 degrees apart. The factor 0.01745 turns degrees into radians.
          const int n = static_cast<int>(r * 4.0);
          const int step = 360 / n;
          for (int k = 0; k < n; ++k) {
            const double angle = k * step * 0.01745;
            const int dx = static_cast<int>(std::sin(angle) * r);
            const int dy = static_cast<int>(std::cos(angle) * r);
            const int key = 100 * dx + 1000 * dy;
            // Cutting the offsets to whole pixels makes several angles fall on the same spot; the
            // list skips offsets already used for this word.
            if (std::find(drawn_keys.begin(), drawn_keys.end(), key) != drawn_keys.end()) continue;
            drawn_keys.push_back(key);
            dc.DrawText(drawn, x + dx, y + dy);
          }
        }
      }
      dc.SetTextForeground(fg);
    }
    dc.DrawText(drawn, x, y);
    // The run is closed after the word is drawn, since the closing word still belongs to it.
    // opened_here keeps the opening word from closing its own run.
    if (run && !opened_here && (c == 2 || c == 3 || c == 5)) {
      dc.SetFont(fonts.regular);
      run = false;
    }
    x += dc.GetTextExtent(drawn).GetWidth();
  }
}

// The shared texture and its background buffer, made at the first draw (GUI thread).
void make_shared_texture() {
  t_shared_texture& s = shared();
  // Later calls return here, so the size and background colour of the first draw stay in force
  // until the last instance is gone and the texture is released.
  if (s.texture) return;
  render_size(s.width, s.height);
  if (g_globalmediacache) {
    s.pooled = g_globalmediacache->lend_kept_texture(s.width, s.height, t_pool_kind::uncompressed, GL_RGBA8);
    // Just a copy of the id for quick use; s.pooled or s.own remains the owner.
    s.texture = s.pooled.get();
  } else {
    s.texture = s.own.create();
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.width, s.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  const wxColour bg = ktv_cachedtext_default_bg_colour();
  // Limited to 0 to 255 before the cast, which would otherwise wrap a value such as 256 to 0.
  const auto alpha = static_cast<uint8_t>(std::clamp(text_int("text_bg_alpha", 255), 0, 255));
  // The buffer is at least as large as the texture needs. For 480 by 270 it holds 512 * 512 * 4 =
  // 1048576 bytes, of which an upload reads 518400.
  const size_t pixels = static_cast<size_t>(next_power_of_two(s.width)) * next_power_of_two(s.height);
  std::vector<uint8_t> fill(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    fill[i * 4 + 0] = bg.Blue();
    fill[i * 4 + 1] = bg.Green();
    fill[i * 4 + 2] = bg.Red();
    fill[i * 4 + 3] = alpha;
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.background.create());
  glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(fill.size()), fill.data(), GL_STATIC_DRAW);
  // Unbinding matters: while a buffer is bound here, GL takes the pointer given to a texture
  // upload as an offset into that buffer, and uploads from ordinary memory would go wrong.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Wipes whatever text the last draw left in the shared texture. The pixels come from the buffer
// kept by GL, so no client memory is sent per frame. Needs make_shared_texture to have run.
void refill_shared_texture() {
  const t_shared_texture& s = shared();
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.background.get());
  glBindTexture(GL_TEXTURE_2D, s.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The null pointer means offset 0 in the bound buffer, not "no data".
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width, s.height, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void release_shared_texture() {
  t_shared_texture& s = shared();
  s.background.reset();
  s.own.reset();
  s.pooled.reset();
  // Starting over from a fresh value sets texture to 0, which lets make_shared_texture build
  // everything again if another text is created later.
  s = t_shared_texture{};
}

}  // namespace

// ---- settings ----

wxFont ktv_cachedtext_default_font() {
  ktv_singleton_ref<ktv_configuration> config;
  const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  const std::string description =
      config->get_string(kSection, "font_string", system.GetNativeFontInfoDesc().utf8_string());
  wxFont font;
  // A stored description is used only if it is not empty, can be parsed and gives a valid font;
  // otherwise the system's interface font is returned, so callers need no check of their own.
  if (!description.empty() && font.SetNativeFontInfo(wxString::FromUTF8(description)) && font.IsOk()) return font;
  return system;
}

void ktv_cachedtext_set_default_font(const wxFont& font) {
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string(kSection, "font_string", font.GetNativeFontInfoDesc().utf8_string());
}

wxColour ktv_cachedtext_default_bg_colour() { return read_colour("textBG", wxColour(0, 0, 0)); }
wxColour ktv_cachedtext_default_fg_colour() { return read_colour("textFG", wxColour(255, 255, 255)); }
wxColour ktv_cachedtext_default_outline_colour() { return read_colour("textOutline", wxColour(192, 192, 192)); }
void ktv_cachedtext_set_default_bg_colour(const wxColour& colour) { write_colour("textBG", colour); }
void ktv_cachedtext_set_default_fg_colour(const wxColour& colour) { write_colour("textFG", colour); }
void ktv_cachedtext_set_default_outline_colour(const wxColour& colour) { write_colour("textOutline", colour); }

// ---- the media ----

ktv_cachedtext::ktv_cachedtext() { ++shared().instances; }

// The display list belongs to this instance and goes first; the shared objects go with the last
// instance.
ktv_cachedtext::~ktv_cachedtext() {
  drop_display_list();
  if (--shared().instances == 0) release_shared_texture();
}

void ktv_cachedtext::set_text_entry(t_text_entry entry) { text_entry() = std::move(entry); }

std::string ktv_cachedtext::newlines_to_separators(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The "\r" of a "\r\n" pair is skipped so that the pair becomes one separator: "a\r\nb" gives
    // "a;b". A "\r" or "\n" on its own also becomes ";".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' || text[i] == '\r' ? ';' : text[i];
  }
  return out;
}

// A ";" that was typed as such cannot be told from a line break, so it comes back as a newline
// too.
std::string ktv_cachedtext::separators_to_newlines(const std::string& text) {
  std::string out = text;
  std::replace(out.begin(), out.end(), ';', '\n');
  return out;
}

bool ktv_cachedtext::openVerifyInit(const std::string& path) {
  std::string name = path;
  if (name.rfind("(ktv_text)", 0) != 0) name = "(ktv_text)" + path + std::to_string(++g_text_counter);
  set_file_name(name);
  int width = 0, height = 0;
  render_size(width, height);
  // Width in the low 32 bits and height in the high 32 bits: 480 by 270 is packed as 270 * 2^32 +
  // 480. The casts to unsigned come before the widening, so no sign bits spill into the other
  // half.
  const auto size =
      static_cast<uint64_t>(static_cast<uint32_t>(width)) | static_cast<uint64_t>(static_cast<uint32_t>(height)) << 32;
  open_media_with_rate(size, 1, static_cast<float>(text_int("text_standard_time", 10000)), false);
  return true;
}

void ktv_cachedtext::save_settings_xml(TiXmlElement* parent) {
  if (!parent) return;
  TiXmlElement element("MediaText");
  xml_attr_write_string(element, "Text", text_);
  parent->InsertEndChild(element);
}

void ktv_cachedtext::load_settings_xml(TiXmlElement* element, bool) {
  const TiXmlElement* child = element ? element->FirstChildElement("MediaText") : nullptr;
  std::string text;
  // Without the element or its attribute the present text and picture stay. The stored text
  // already has ";" for line breaks, so it is not converted again.
  if (child && xml_attr_read_string(*child, "Text", text)) {
    text_ = text;
    render();
  }
}

bool ktv_cachedtext::set_text(const std::vector<std::string>& arguments) {
  // Arguments after the second are ignored. The answer tells that the command was understood, not
  // that a bitmap could be made.
  if (arguments.size() < 2 || arguments[0] != "settext") return false;
  set_text_string(arguments[1]);
  return true;
}

void ktv_cachedtext::set_text_string(const std::string& text) {
  text_ = newlines_to_separators(text);
  render();
}

void ktv_cachedtext::edit(double, double, int pointer_state) {
  if (pointer_state == 2) ask_text(wxGetTranslation("New Subtitle").utf8_string());
}

// Asks for a text and blocks until the dialog is answered. Another caption than the translated
// "New Subtitle" asks nothing and returns the current text.
std::string ktv_cachedtext::ask_text(const std::string& caption) {
  if (caption != wxGetTranslation("New Subtitle").utf8_string()) return text_;
  std::string entered = separators_to_newlines(text_);
  bool ok = false;
  if (text_entry()) {
    ok = text_entry()(caption, entered);
  } else {
    const wxString title = wxGetTranslation("New Text");
    wxTextEntryDialog dialog(ktv_host_main_window(), title, title, wxString::FromUTF8(entered),
                             wxOK | wxCANCEL | wxCENTRE | wxTE_MULTILINE | wxTE_PROCESS_TAB);
    dialog.SetSize(400, 200);
    dialog.Centre();
    ok = dialog.ShowModal() == wxID_OK;
    if (ok) entered = dialog.GetValue().utf8_string();
  }
  // Cancelling does not keep the former text: "(ktv_no_text)" takes its place, is rendered like
  // other text and is what the caller gets back.
  set_text_string(ok ? entered : std::string("(ktv_no_text)"));
  return text_;
}

wxBitmap ktv_cachedtext::render_text_bitmap(wxMemoryDC& dc, const std::string& text_in, wxSize& size,
                                            int& pixel_count) {
  // An empty text becomes one blank, since an extent of zero would be refused below as if there
  // were no memory.
  const std::string text = text_in.empty() ? std::string(" ") : text_in;
  t_fonts fonts;
  fonts.regular = ktv_cachedtext_default_font();
  fonts.bold = fonts.regular;
  fonts.bold.SetWeight(wxFONTWEIGHT_BOLD);
  fonts.italic = fonts.regular;
  fonts.italic.SetStyle(wxFONTSTYLE_ITALIC);
  fonts.bold_italic = fonts.bold;
  fonts.bold_italic.SetStyle(wxFONTSTYLE_ITALIC);
  const int spacing = text_int("line_spacing", 110);

  // The measuring font follows the apostrophe count of the whole text (a later rule wins).
  const auto a = static_cast<int>(std::count(text.begin(), text.end(), '\''));
  const wxFont* measuring = &fonts.regular;
  // A text without apostrophes counts 0, passes all three tests and is measured in bold italic. A
  // count of 4 ends at bold, 12 at italic and 20 at bold italic, while 5 stays regular.
  if (a % 4 == 0) measuring = &fonts.bold;
  if (a % 6 == 0) measuring = &fonts.italic;
  if (a % 10 == 0) measuring = &fonts.bold_italic;
  // Measured with the font selected: a memory context without a font of its own ignores the font
  // passed to the multi-line measure.
  dc.SetFont(*measuring);
  wxCoord width = 0, height = 0;
  dc.GetMultiLineTextExtent(wxString::FromUTF8(measured_text(text)), &width, &height);
  // The spacing is a percentage: at 110, a measured height of 40 becomes 44. The step between
  // lines is scaled by the same setting further down.
  height = static_cast<wxCoord>(height * spacing * 0.01);
  size = wxSize(width, height);
  pixel_count = width * height;
  // 16384 by 4096 is exactly the permitted area and passes, while 16384 by 16384 passes the side
  // test but fails on area. The product is formed in 64 bits so it cannot overflow here.
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      int64_t{width} * height > kMaxBitmapPixels) {
    KTV_INFO(kNoMemory);
    return wxBitmap();
  }
  wxBitmap bitmap;
  if (!bitmap.Create(width, height, 24) || !bitmap.IsOk()) {
    KTV_INFO(kNoMemory);
    return wxBitmap();
  }
  // The bitmap is still selected in the caller's context on return, so the caller has to deselect
  // it before converting it.
  dc.SelectObject(bitmap);
  dc.SetBackground(wxBrush(ktv_cachedtext_default_bg_colour()));
  dc.Clear();
  // Letters are drawn without a filled box behind them; otherwise each outline copy would paint
  // over the copies and words already there.
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(ktv_cachedtext_default_fg_colour());
  dc.SetFont(fonts.regular);
  const int line_step = static_cast<int>(dc.GetCharHeight() * spacing * 0.01);
  const int alignment = text_int("text_Halignment", 1);
  // Declared outside the loop, so bold or italics opened in one line carries on into the next
  // until it is closed.
  bool run = false;
  int y = 0;
  for (const std::string& line : split(text, ';')) {
    // Aligned by the visible text alone, without apostrophes and colour tags.
    const std::string plain = std::regex_replace(without_apostrophes(line), colour_tag(), "");
    const int line_width = dc.GetTextExtent(wxString::FromUTF8(plain)).GetWidth();
    int x = 0;
    // 2 aligns right, 0 left, and other values centre. In a bitmap 200 wide, a line of 80 starts
    // at 120, 0 or 60.
    if (alignment == 2) {
      x = width - line_width;
    } else if (alignment != 0) {
      x = width / 2 - line_width / 2;
    }
    draw_line(dc, fonts, line, x, y, run);
    y += line_step;
  }
  return bitmap;
}

void ktv_cachedtext::drop_display_list() { display_list_.reset(); }

void ktv_cachedtext::render() {
  // Dropping the list is what makes the next frame upload the new picture. Size and pixels are
  // cleared as well, so when a step below fails the frame shows the background alone.
  drop_display_list();
  pixels_.clear();
  text_width_ = text_height_ = 0;
  wxMemoryDC dc;
  wxSize size;
  int count = 0;
  wxBitmap bitmap = render_text_bitmap(dc, text_, size, count);
  // Conversion needs a bitmap that is no longer selected in a context.
  dc.SelectObject(wxNullBitmap);
  if (!bitmap.IsOk()) return;
  // Turned upside down because GL takes the first row of an upload as the lowest.
  const wxImage image = bitmap.ConvertToImage().Mirror(false);
  if (!image.IsOk()) return;
  const int w = image.GetWidth(), h = image.GetHeight();
  try {
    pixels_.resize(static_cast<size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    pixels_.clear();
    KTV_INFO(kNoMemory);
    return;
  }
  const wxColour fg = ktv_cachedtext_default_fg_colour();
  const wxColour outline = ktv_cachedtext_default_outline_colour();
  const auto bg_alpha = static_cast<uint8_t>(std::clamp(text_int("text_bg_alpha", 255), 0, 255));
  const unsigned char* rgb = image.GetData();
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    const unsigned char r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    // The bitmap has no alpha, so it is derived from the colour: exact matches with the text or
    // outline colour become opaque, and other pixels, the background among them, get bg_alpha. At
    // the default of 255 the whole picture is opaque.
    const bool solid = (r == fg.Red() && g == fg.Green() && b == fg.Blue()) ||
                       (r == outline.Red() && g == outline.Green() && b == outline.Blue());
    pixels_[i * 4] = r;
    pixels_[i * 4 + 1] = g;
    pixels_[i * 4 + 2] = b;
    pixels_[i * 4 + 3] = solid ? 255 : bg_alpha;
  }
  // Set last, so a size other than zero goes together with filled pixels.
  text_width_ = w;
  text_height_ = h;
}

// The texture is shared, so what it shows lasts until another text is loaded into it; the caller
// must use it before then. The background is therefore refilled on each call, and the instance's
// own text goes on top.
void ktv_cachedtext::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) {
  make_shared_texture();
  const t_shared_texture& s = shared();
  texture = s.texture;
  refill_shared_texture();
  // The list contains the texture upload with its pixels, so replaying it needs neither pixels_
  // nor the settings. New layout settings take effect once render has dropped the list.
  if (display_list_) {
    glCallList(display_list_.get());
    return;
  }
  if (!display_list_.create()) return;
  // Compiled and executed in one go, so this first frame already shows the text.
  glNewList(display_list_.get(), GL_COMPILE_AND_EXECUTE);
  const int h_align = text_int("text_Halignment", 1);
  const int v_align = text_int("text_Valignment", 1);
  const int anchor_h = text_int("text_anchorH", 0);
  const int anchor_v = text_int("text_anchorV", 0);
  int render_w = 0, render_h = 0;
  render_size(render_w, render_h);
  // y counts from the bottom edge. With a render height of 270, a text 40 high and an anchor of
  // 10, alignment 0 puts it at the top with y = 220, 2 in the middle with y = 125, and other
  // values at y = 10.
  int y = anchor_v;
  if (v_align == 0) {
    y = render_h - text_height_ - anchor_v;
  } else if (v_align == 2) {
    y = render_h / 2 + anchor_v - text_height_ / 2;
  }
  // On a texture 480 wide, a text of 100 without an anchor starts at 190 when centred (1), at 380
  // when aligned right (2), and otherwise at 0.
  int x = anchor_h;
  if (h_align == 1) {
    x = s.width / 2 + anchor_h - text_width_ / 2;
  } else if (h_align == 2) {
    x = s.width + anchor_h - text_width_;
  }
  // GL refuses an upload that reaches outside the texture, so the overhang is skipped in the
  // source instead. With x = -20 the first 20 columns are skipped and the upload starts at 0. For
  // a negative y the bottom rows are the ones skipped, as they come first.
  int skip_pixels = 0, skip_rows = 0, rows = text_height_;
  if (x < 0) {
    skip_pixels = -x;
    x = 0;
  }
  if (y < 0) {
    skip_rows = -y;
    rows -= skip_rows;
    y = 0;
  }
  rows = std::min(rows, s.height - y);
  // Cut at both edges of the texture: nothing is uploaded past its right edge.
  const int columns = std::min(text_width_ - skip_pixels, s.width - x);
  // After clipping, a text wholly outside the texture has no rows or columns left, and nothing is
  // uploaded.
  if (!pixels_.empty() && rows > 0 && columns > 0) {
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length stays the full text width even when fewer columns are uploaded, so GL finds
    // the start of each next row. These settings act at once and are not recorded; the list keeps
    // the pixels as already cut out.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, text_width_);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    // Back to GL's defaults, as leftover skips or a row length would distort the next upload made
    // elsewhere.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  glEndList();
  x_ = x;
  y_ = y;
  // The list now has its own copy of the pixels, so this one is released; shrink_to_fit asks for
  // the memory back, which clear() alone does not do.
  pixels_.clear();
  pixels_.shrink_to_fit();
}
