/*
 * Keeps a formatted document as XML text and turns it into a still picture for a GL texture. The
 * document comes in through settings, "settext" or the editor's Apply, and render_bitmap then
 * checks it, lays it out to learn its height and draws it into pixels_. loadFrameIntoTexture later
 * uploads those pixels and frees them, so pixels_, the render size and the texture have to agree
 * at that moment. upload_size_changed keeps size and texture in step and therefore runs before new
 * pixels are stored. The free functions load, save and colour documents for this class as well as
 * for other callers, and the helpers above them check outside input before the toolkit decodes it.
 */
#include "media/ktv_cachedrichtext.h"

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_reader.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_noticebox.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_dialog_richtexteditor.h"
#include "media/ktv_dialog_richtextrenderer.h"
#include "media/ktv_globalmediacache.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextxml.h>
#include <wx/sstream.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>

static constexpr ktv_logger logger{"rich text"};

namespace {

// A rich-text document (a show's text, so outside input) parsed through the program's XML text
// reader, within the bounds of a show's documents: its nesting is bounded before TinyXML, which
// recurses once per level, sees it.
bool parse_richtext_xml(const std::string& bytes, TiXmlDocument& document) {
  ktv::xml_read_options options;
  options.limits = ktv::kDocumentXmlLimits;
  return ktv::parse_xml_text(bytes, document, options).ok();
}

constexpr const char* kNoRichtext = "(ktv_no_richtext)";
constexpr const char* kPrefix = "(ktv_richtext)";
constexpr const char* kCannotLoad = "ME010: Cannot load Rich Text";
constexpr int32_t kDefaultWidth = 400, kDefaultHeight = 300;
// Sizes a stored document may ask for; beyond them the settings are refused as damaged. The
// picture itself is still clamped to what GL takes.
constexpr int32_t kMaxStoredSide = 65536;
// A picture larger than this is refused like one that finds no memory.
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;
// Embedded pictures larger than this a side are not decoded.
constexpr uint32_t kMaxEmbeddedSide = 16384;

// Appended by openVerifyInit to names that lack the prefix, so that two texts opened under the
// same name still get different file names.
uint32_t g_name_counter = 0;

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// Runs from the constructor and again before loading and saving, since a buffer may be used before
// a media exists. The lookups make repeated calls harmless: a handler is added when none of its
// kind is registered, and the toolkit owns it from then on.
void register_xml_handler() {
  if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_XML))
    wxRichTextBuffer::AddHandler(new wxRichTextXMLHandler("XML", "xml", wxRICHTEXT_TYPE_XML));
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

// The value 0 to 15 of a hexadecimal digit in either case; -1 for another character, which
// hex_head takes as the end of the data.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first bytes of an embedded picture's hexadecimal data.
std::vector<uint8_t> hex_head(const char* hex, size_t limit) {
  // Stops at the limit, at a character that is no digit, or at a lone last digit: "FFD8F" gives
  // the two bytes 255 and 216. A null pointer gives an empty result, which embedded_picture_size
  // then refuses.
  std::vector<uint8_t> out;
  for (const char* p = hex; p && p[0] && p[1] && out.size() < limit; p += 2) {
    const int hi = hex_value(p[0]), lo = hex_value(p[1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

// PNG and JPEG store numbers with the high byte first, GIF with the low byte first, hence both
// orders. Callers check the length beforehand.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

// The size a picture's header announces; false when it is none of the kinds the editor embeds.
bool embedded_picture_size(const std::vector<uint8_t>& d, uint32_t& w, uint32_t& h) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // Eight signature bytes, a four-byte chunk length and the four-byte chunk type come before the
  // width, which puts it at 16 and the height at 20; 24 bytes are needed to read both.
  if (d.size() >= 24 && std::equal(png, png + 8, d.begin())) {
    w = be32(&d[16]);
    h = be32(&d[20]);
    return true;
  }
  if (d.size() >= 10 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F') {
    w = le16(&d[6]);
    h = le16(&d[8]);
    return true;
  }
  if (d.size() >= 26 && d[0] == 'B' && d[1] == 'M') {
    const auto s32 = [&](size_t at) {
      return static_cast<int32_t>(uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
                                  uint32_t{d[at + 3]} << 24);
    };
    // BMP sizes are signed, and a negative height marks rows stored from the top. The sign is
    // dropped in 64 bits because -2147483648 has no positive counterpart in 32 bits.
    const int32_t bw = s32(18), bh = s32(22);
    w = static_cast<uint32_t>(bw < 0 ? -static_cast<int64_t>(bw) : bw);
    h = static_cast<uint32_t>(bh < 0 ? -static_cast<int64_t>(bh) : bh);
    return true;
  }
  if (d.size() >= 4 && d[0] == 0xff && d[1] == 0xd8) {
    // Walks the JPEG segments that follow the two start bytes until one describes a frame. If the
    // data ends first, the size stays unknown and the picture is refused.
    size_t at = 2;
    // The furthest byte read below is at + 8, the second byte of the width, so this bound covers
    // the reads in the loop.
    while (at + 9 < d.size()) {
      if (d[at] != 0xff) return false;
      const uint8_t marker = d[at + 1];
      // Extra 0xff bytes may pad the space before a marker; moving on by one byte lets the last of
      // them pair with the real marker code.
      if (marker == 0xff) {
        ++at;
        continue;
      }
      // Frame headers use the codes 0xc0 to 0xcf except 0xc4, 0xc8 and 0xcc, which mean other
      // things and hold no size where one would be read.
      const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
      if (sof) {
        // Marker (2 bytes), segment length (2) and sample precision (1) come first, so the height
        // is at offset 5 and the width after it at 7.
        h = be16(&d[at + 5]);
        w = be16(&d[at + 7]);
        return true;
      }
      // The stored length counts its own two bytes but not the marker's: a segment with length 16
      // moves the position by 18. Even a length of 0 moves it by 2, so the loop ends.
      at += 2 + be16(&d[at + 2]);
    }
  }
  return false;
}

// Every embedded picture of the document is of a known kind and a size that may be decoded.
bool embedded_pictures_fit(const TiXmlElement* element) {
  // Siblings are handled by the loop and children by recursion, so the stack grows with the
  // nesting depth alone, which the parser has already bounded. A null element, as for a node
  // without children, counts as fitting.
  for (; element; element = element->NextSiblingElement()) {
    if (element->ValueStr() == "image") {
      const TiXmlElement* data = element->FirstChildElement("data");
      const char* hex = data ? data->GetText() : nullptr;
      uint32_t w = 0, h = 0;
      // The header may follow a long run of JPEG segments: 64 KB of the data are looked at.
      if (!hex || !embedded_picture_size(hex_head(hex, 65536), w, h)) return false;
      if (w == 0 || h == 0 || w > kMaxEmbeddedSide || h > kMaxEmbeddedSide) return false;
    }
    if (!embedded_pictures_fit(element->FirstChildElement())) return false;
  }
  return true;
}

// Gathers the names from the whole tree below and beside the element. The set drops repeats and
// sorts, so check_fonts names a missing face once, in a steady order.
void collect_font_faces(const TiXmlElement* element, std::set<std::string>& faces) {
  for (; element; element = element->NextSiblingElement()) {
    if (const char* face = element->Attribute("fontface")) faces.insert(face);
    collect_font_faces(element->FirstChildElement(), faces);
  }
}

// Fragments are tidied and the ranges renumbered first, because the layout works on those ranges.
// The available height of 1 is a mere start: with variable height the buffer grows to what its
// text needs, and the caller reads that from the cached size.
void lay_out(wxRichTextBuffer& buffer, wxDC& dc, int width) {
  wxRichTextDrawingContext context(&buffer);
  buffer.Defragment(context);
  buffer.UpdateRanges();
  const wxRect available(0, 0, std::max(width, 1), 1);
  buffer.Layout(dc, context, available, available, wxRICHTEXT_FIXED_WIDTH | wxRICHTEXT_VARIABLE_HEIGHT);
}

}  // namespace

std::string richtext_colour_text(const wxColour& colour) {
  if (colour.Alpha() == wxALPHA_OPAQUE) return colour.GetAsString(wxC2S_NAME | wxC2S_CSS_SYNTAX).Lower().utf8_string();
  char text[64];
  // FromCDouble writes a point as decimal separator whatever the locale, which the reader relies
  // on. An alpha of 128 becomes 128 / 255 = "0.502".
  std::snprintf(text, sizeof text, "rgba(%d, %d, %d, %s)", colour.Red(), colour.Green(), colour.Blue(),
                wxString::FromCDouble(colour.Alpha() / 255.0, 3).utf8_string().c_str());
  return text;
}

bool richtext_parse_colour(const std::string& text, wxColour& colour) {
  int r = 0, g = 0, b = 0;
  if (text.rfind("rgba(", 0) == 0) {
    // The alpha in the "C" form, whatever the locale.
    const size_t last = text.rfind(',');
    const size_t close = text.rfind(')');
    double a = 0;
    char tail = 0;
    // Four conversions mean three numbers and at least one character after the third comma. That
    // character only proves that something follows; the alpha itself is cut out between the last
    // comma and the closing bracket.
    if (last == std::string::npos || close == std::string::npos || close < last ||
        std::sscanf(text.c_str(), "rgba(%d ,%d ,%d ,%c", &r, &g, &b, &tail) != 4 ||
        !wxString::FromUTF8(text.substr(last + 1, close - last - 1)).Trim().Trim(false).ToCDouble(&a))
      return false;
    // The alpha test is written as a negated range so that a NaN, which fails both comparisons, is
    // refused too.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255 || !(a >= 0 && a <= 1)) return false;
    // Adding 0.5 rounds to the nearest step, which brings back the value that was saved: 0.502 *
    // 255 + 0.5 = 128.51 gives 128.
    colour.Set(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
               static_cast<unsigned char>(a * 255 + 0.5));
    return true;
  }
  // Parsed into a colour of its own, so that a text the toolkit cannot read leaves the caller's
  // colour as it was.
  wxColour parsed;
  if (text.empty() || !parsed.Set(wxString::FromUTF8(text))) return false;
  colour = parsed;
  return true;
}

wxString richtext_text_from_bytes(const std::string& bytes) {
  if (bytes.empty()) return wxString();
  const wxString utf8 = wxString::FromUTF8(bytes.data(), bytes.size());
  // FromUTF8 answers an empty string for invalid bytes. As empty input has already returned, empty
  // here can only mean "not UTF-8", and Latin-1 then maps each byte to one character: the single
  // byte 0xE9 becomes "é".
  if (!utf8.empty()) return utf8;
  return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
}

// The text is parsed twice: first by the bounded reader, to check the root element and the
// embedded pictures, then by the toolkit, which fills the buffer and decodes the pictures. A text
// refused by the first pass leaves the buffer untouched.
bool richtext_load_document(wxRichTextBuffer& buffer, const wxString& text) {
  register_xml_handler();
  if (text.empty()) {
    buffer.ResetAndClearCommands();
    buffer.Invalidate(wxRICHTEXT_ALL);
    return true;
  }
  const std::string bytes = text.utf8_string();
  TiXmlDocument document;
  const TiXmlElement* root = parse_richtext_xml(bytes, document) ? document.RootElement() : nullptr;
  if (!root || root->ValueStr() != "richtext" || !embedded_pictures_fit(root)) return false;
  // The stream reads straight from bytes without a copy, so bytes has to live until LoadFile is
  // done.
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  if (!buffer.LoadFile(stream, wxRICHTEXT_TYPE_XML)) return false;
  buffer.Invalidate(wxRICHTEXT_ALL);
  return true;
}

wxString richtext_save_document(wxRichTextBuffer& buffer) {
  register_xml_handler();
  wxStringOutputStream stream(nullptr, wxConvUTF8);
  buffer.SaveFile(stream, wxRICHTEXT_TYPE_XML);
  return stream.GetString();
}

// With a media cache a texture of the default size is borrowed at once. Without one no texture
// exists until a picture is made or the first frame is requested.
ktv_cachedrichtext::ktv_cachedrichtext() {
  register_xml_handler();
  if (g_globalmediacache)
    pooled_texture_ =
        g_globalmediacache->lend_kept_texture(kDefaultWidth, kDefaultHeight, t_pool_kind::uncompressed, GL_RGBA8);
}

ktv_cachedrichtext::~ktv_cachedrichtext() {
  // A top-level window is destroyed with a delay and may outlive this object, so its pointer back
  // to the media is cleared first. The weak references read as null if a window has already gone.
  if (editor_) {
    editor_->set_media(nullptr);
    editor_->Destroy();
  }
  editor_ = nullptr;
  if (renderer_) renderer_->Destroy();
  renderer_ = nullptr;
  own_texture_.reset();
  pooled_texture_.reset();
}

// Gives back the texture held so far before taking the next, so at most one of the two holders is
// filled and current_texture has one answer. The new texture has no defined content until the
// pixels are uploaded.
void ktv_cachedrichtext::take_texture(int32_t width, int32_t height) {
  own_texture_.reset();
  pooled_texture_.reset();
  if (g_globalmediacache) {
    pooled_texture_ = g_globalmediacache->lend_kept_texture(width, height, t_pool_kind::uncompressed, GL_RGBA8);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, own_texture_.create());
  // The default minifying filter expects mipmaps, and a texture with just one level would be
  // incomplete under it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// The one place that changes size, media description and texture together. Pixels uploaded later
// must have exactly this width and height.
void ktv_cachedrichtext::upload_size_changed(int32_t width, int32_t height) {
  render_width_ = width;
  render_height_ = height;
  open_media(width, height, 1, 1000.0f, false);
  take_texture(width, height);
}

bool ktv_cachedrichtext::openVerifyInit(const std::string& path_in) {
  std::string path = path_in;
  // A name with the prefix is kept as given, so a name handed out earlier stays the same.
  // Otherwise prefix, name and counter are joined: "New Richtext" as the first one becomes
  // "(ktv_richtext)New Richtext0".
  if (path.rfind(kPrefix, 0) != 0) path = kPrefix + path + std::to_string(g_name_counter++);
  set_file_name(path);
  open_media(render_width_, render_height_, 1, 1000.0f, false);
  return true;
}

// Fills 400 * 300 * 3 = 360000 bytes with the background. text_ is not touched, so the document
// that failed can still be saved.
void ktv_cachedrichtext::render_blank() {
  close_renderer();
  upload_size_changed(kDefaultWidth, kDefaultHeight);
  pixels_.assign(static_cast<size_t>(kDefaultWidth) * kDefaultHeight * 3, 0);
  for (size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = background_.Red();
    pixels_[i + 1] = background_.Green();
    pixels_[i + 2] = background_.Blue();
  }
}

// Works in two passes, as the height is known only after a layout: one on a tiny bitmap to
// measure, one on the real bitmap to draw. The text, width and background must be set before the
// call. A document that does not load yields the blank picture and false.
bool ktv_cachedrichtext::render_bitmap() {
  if (!renderer_) {
    renderer_ =
        new ktv_dialog_richtextrenderer(ktv_host_main_window(), wxID_ANY, "Rich Text", wxPoint(0, 0), wxSize(700, 600));
    const wxSize size = renderer_->GetSize();
    // At a width of 700 the left edge lands at -699, which leaves a single pixel column of the
    // dialog on the screen.
    renderer_->Move(1 - size.GetWidth(), 100);
    renderer_->ShowWithoutActivating();
  }
  renderer_->set_render_width(render_width_);
  wxRichTextCtrl* control = renderer_->text_control();
  wxRichTextBuffer& buffer = control->GetBuffer();
  if (!richtext_load_document(buffer, text_)) {
    KTV_INFO(kCannotLoad);
    render_blank();
    return false;
  }
  // The layout and the picture are made in memory contexts of their own, at the render width: where
  // the dialog really is on the screen, or how wide the toolkit made its control, does not matter.
  wxBitmap probe(1, 1, 24);
  int32_t height = 0;
  {
    // A memory context needs a bitmap selected before it can measure text; one pixel is enough,
    // since nothing is drawn here.
    wxMemoryDC dc(probe);
    lay_out(buffer, dc, render_width_);
    height = std::max(1, buffer.GetCachedSize().GetHeight());
  }
  // Kept apart because upload_size_changed overwrites render_width_ with the clamped width, while
  // the drawing pass must break lines as the measuring pass did. With 20000 requested and a limit
  // of 16384, the layout uses 20000 and the bitmap 16384.
  const int32_t requested = render_width_;
  int32_t width = requested;
  const int limit = gl_max_texture_size();
  // A limit of 0 or less is taken as unknown and clamps nothing.
  if (limit > 0 && (width > limit || height > limit)) {
    KTV_INFO(
        "ME003: Richtext: the resulting rendered text is too large for this system. Clamping size to system limit.");
    width = std::min(width, limit);
    height = std::min(height, limit);
  }
  // Multiplied in 64 bits so that two large sides cannot overflow. 16384 by 4096 is exactly the
  // maximum of 67108864 pixels and passes; one more row is refused, and the former size and
  // texture stay in use.
  if (int64_t{width} * height > kMaxPixels) {
    KTV_INFO("ME007: No memory left for text creation ");
    return false;
  }
  wxBitmap bitmap;
  if (!bitmap.Create(width, height, 24)) {
    KTV_INFO("ME007: No memory left for text creation ");
    return false;
  }
  upload_size_changed(width, height);
  {
    wxMemoryDC dc(bitmap);
    // The bitmap has 24 bits and no alpha channel, so the background goes in as plain RGB and its
    // alpha plays no part in the picture.
    dc.SetBackground(wxBrush(wxColour(background_.Red(), background_.Green(), background_.Blue())));
    dc.Clear();
    // A clamped picture shows the left part of the document laid out at the requested width.
    lay_out(buffer, dc, requested);
    wxRichTextDrawingContext context(&buffer);
    buffer.Draw(dc, context, buffer.GetOwnRange(), wxRichTextSelection(), wxRect(0, 0, width, height), 0,
                wxRICHTEXT_DRAW_IGNORE_CACHE | wxRICHTEXT_DRAW_PRINT);
    // The bitmap must be free of the context before it is converted, as a selected bitmap may not
    // be used elsewhere.
    dc.SelectObject(wxNullBitmap);
  }
  // Flipped top to bottom, because GL takes the first row of an upload as the lowest. wxImage
  // holds three bytes per pixel without row padding, which gives the byte count that follows.
  const wxImage image = bitmap.ConvertToImage().Mirror(false);
  const size_t bytes = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3;
  try {
    pixels_.assign(image.GetData(), image.GetData() + bytes);
  } catch (const std::bad_alloc&) {
    KTV_INFO("ME007: No memory left for text creation ");
    return false;
  }
  close_renderer();
  return true;
}

// The reference is dropped at once, though the window may go later, so the next render_bitmap
// makes a new dialog. Calling this without a dialog does nothing.
void ktv_cachedrichtext::close_renderer() {
  if (renderer_) renderer_->Close(false);
  renderer_ = nullptr;
}

void ktv_cachedrichtext::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) {
  if (!current_texture()) take_texture(render_width_, render_height_);
  texture = current_texture();
  // Without waiting pixels the texture already holds the picture, so repeated frame requests
  // merely answer its id.
  if (pixels_.empty()) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // RGB rows are packed without padding. At a width of 401 a row has 1203 bytes, and the usual
  // alignment of 4 would make GL step 1204 and slant the picture. The former value is put back
  // after the upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, render_width_, render_height_, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // Swapping with an empty vector frees the memory, which clear() would keep reserved. The
  // emptiness also marks the upload as done.
  std::vector<uint8_t>().swap(pixels_);
}

// Answers (size * scale + render size) / 2 / render size for each axis. A width of 400 at scale 1
// on a render width of 480 gives 880 * 0.5 / 480, about 0.917; a picture as wide as the render
// size gives 1.
std::pair<double, double> ktv_cachedrichtext::get_render_scale(double sx, double sy) {
  int W = 480, H = 270;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(W, H);
  // Guards the divisions below against a host that reports a size of 0.
  W = std::max(W, 1);
  H = std::max(H, 1);
  // Each rounding to single precision is kept in memory: g++ 12 at -O2 vectorises the two sides
  // and drops the roundings of plain float temporaries.
  const volatile float sum_x = static_cast<float>(width() * sx + W);
  const volatile float sum_y = static_cast<float>(height() * sy + H);
  const volatile float x = static_cast<float>(sum_x * 0.5 / W);
  const volatile float y = static_cast<float>(sum_y * 0.5 / H);
  return {static_cast<double>(x), static_cast<double>(y)};
}

void ktv_cachedrichtext::edit(double, double, int pointer_state) {
  if (pointer_state == 2) open_editor(tr("New Richtext"));
}

// Modes are compared in the current translation, so callers must pass translated texts. An
// existing editor window is reused and loaded afresh from text_.
std::string ktv_cachedrichtext::open_editor(const std::string& mode) {
  const bool new_text = mode == tr("New Richtext");
  const bool hidden = mode == tr("New Richtext Do Not Show Dialog");
  if (!new_text && !hidden && mode != tr("Edit Richtext")) return name_;
  if (!editor_) {
    try {
      editor_ = new ktv_dialog_richtexteditor(ktv_host_main_window(), wxGetTranslation("Text Editor"), wxID_ANY,
                                              wxDefaultPosition, wxSize(800, 600), wxDEFAULT_FRAME_STYLE);
    } catch (...) {
      logger.caught("opening the text editor");
      editor_ = nullptr;
    }
    if (!editor_) {
      KTV_ERROR("ME002: Cannot create rich text editor");
      return kNoRichtext;
    }
  }
  editor_->set_media(this);
  wxRichTextCtrl* control = editor_->text_control();
  // A stored text that cannot be loaded opens as an empty document; text_ itself changes only with
  // Apply.
  if (!richtext_load_document(control->GetBuffer(), text_)) control->GetBuffer().ResetAndClearCommands();
  control->LayoutContent();
  control->Refresh();
  editor_->Refresh();
  editor_->Update();
  editor_->set_render_width(render_width_);
  // A new text starts on the configured background; an edited one keeps its own, so that opening
  // the editor and closing it without Apply leaves the picture as it was.
  ktv_singleton_ref<ktv_configuration> config;
  const std::string configured =
      config->get_string("/media/richtext/", "default_background_of_richtext", richtext_colour_text(background_));
  // The result is not needed: a configured colour that cannot be read leaves the present
  // background in place.
  if (new_text || hidden) richtext_parse_colour(configured, background_);
  editor_->set_background_colour(background_);
  // The picture is made even for a hidden editor, so the media has something to show before Apply
  // is pressed.
  render_bitmap();
  if (!hidden) {
    editor_->Show();
    editor_->Raise();
    control->SetFocus();
  }
  // Starting with the prefix, this name passes through openVerifyInit unchanged.
  name_ = kPrefix + std::to_string(constructed());
  return name_;
}

void ktv_cachedrichtext::on_editor_event(int kind) {
  if (!editor_) return;
  // Closing saves nothing, so edits since the last Apply are lost. The media pointer is cleared
  // before the delayed destruction, as in the destructor.
  if (kind == 31) {
    editor_->set_media(nullptr);
    editor_->Destroy();
    editor_ = nullptr;
  } else if (kind == 32) {
    // Text, size and background are all fetched before render_bitmap, which reads them from the
    // members. The height is provisional: a successful rendering replaces it with the laid-out
    // one.
    text_ = richtext_save_document(editor_->text_control()->GetBuffer());
    const wxSize size = editor_->get_text_virtual_size();
    render_width_ = size.GetWidth();
    render_height_ = size.GetHeight();
    background_ = editor_->get_background_colour();
    render_bitmap();
  }
}

void ktv_cachedrichtext::save_settings_xml(TiXmlElement* parent) {
  if (!parent) return;
  TiXmlElement element("MediaRichText");
  element.SetAttribute("RenderWidth", render_width_);
  element.SetAttribute("RenderHeight", render_height_);
  element.SetAttribute("Background", richtext_colour_text(background_));
  element.SetAttribute("Text", text_.utf8_string());
  // InsertEndChild stores a copy, so the local element may go out of scope.
  parent->InsertEndChild(element);
}

void ktv_cachedrichtext::load_settings_xml(TiXmlElement* parent, bool) {
  if (!parent) return;
  TiXmlElement* element = parent->FirstChildElement("MediaRichText");
  if (!element) return;
  try {
    // Text and background are taken over before the size is judged, so a document with a damaged
    // size still keeps its text. Missing attributes leave the present values.
    if (const char* text = element->Attribute("Text")) text_ = richtext_text_from_bytes(text);
    int width = render_width_, height = render_height_;
    const int width_read = element->QueryIntAttribute("RenderWidth", &width);
    const int height_read = element->QueryIntAttribute("RenderHeight", &height);
    if (const char* background = element->Attribute("Background")) richtext_parse_colour(background, background_);
    // A missing size keeps the current one, while one that is present must be a whole number from
    // 1 to 65536: "abc", "0" and "65537" are refused.
    const auto usable = [](int read, int v) {
      return read == TIXML_NO_ATTRIBUTE || (read == TIXML_SUCCESS && v > 0 && v <= kMaxStoredSide);
    };
    if (!usable(width_read, width) || !usable(height_read, height)) {
      KTV_INFO(kCannotLoad);
      render_blank();
      return;
    }
    render_width_ = width;
    render_height_ = height;
    if (render_bitmap()) check_fonts();
    // render_bitmap leaves the dialog open when it gives up for lack of memory, so it is closed
    // here for that case as well.
    close_renderer();
  } catch (...) {
    KTV_INFO(kCannotLoad);
  }
}

ktv_cached_media* ktv_cachedrichtext::show_create_dialog() {
  if (!g_globalmediacache) return nullptr;
  ktv_cached_media* copy = g_globalmediacache->open(tr("New Richtext Do Not Show Dialog"), false, false);
  if (!copy) return nullptr;
  // A throwaway parent: saving adds a "MediaRichText" child to it and loading looks for that
  // child, so the copy gets its settings the same way as from a stored show.
  TiXmlElement dummy("dummy");
  save_settings_xml(&dummy);
  copy->load_settings_xml(&dummy, false);
  return copy;
}

bool ktv_cachedrichtext::set_text(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2 || arguments[0] != "settext") {
    KTV_INFO("ME026: Rich text takes \"settext\" with one text");
    return false;
  }
  const wxString given = wxString::FromUTF8(arguments[1]);
  wxRichTextBuffer buffer;
  wxString document;
  // A scratch buffer decides whether the argument is a document, so the stored text is untouched
  // while testing. An empty argument also loads, and thus empties the document.
  if (richtext_load_document(buffer, given)) {
    document = given;
  } else {
    // Plain text: the document keeps its look (its own attributes) and holds only this text.
    wxRichTextBuffer current;
    wxRichTextAttr look;
    if (!text_.empty() && richtext_load_document(current, text_)) look = current.GetAttributes();
    if (!look.HasFont()) {
      // A rich text without a document yet: the editor's own look, black.
      look.SetFont(wxFont(24, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
      look.SetTextColour(wxColour(0, 0, 0));
    }
    buffer.Clear();
    // The look is set before the paragraphs are added, so the saved XML carries it and the next
    // "settext" can read it back from the stored document.
    buffer.SetBasicStyle(look);
    buffer.AddParagraphs(given);
    document = richtext_save_document(buffer);
  }
  // The same document again would give the same picture, so rendering is skipped and the answer is
  // false.
  if (document == text_) return false;
  text_ = document;
  return render_bitmap();
}

void ktv_cachedrichtext::check_fonts() {
  if (text_.empty()) return;
  std::set<std::string> installed;
  for (const wxString& face : wxRichTextCtrl::GetAvailableFontNames()) installed.insert(face.utf8_string());
  TiXmlDocument document;
  const std::string bytes = text_.utf8_string();
  // The stored text is parsed again because the toolkit's buffer is not kept after rendering. A
  // text that does not parse has no faces to report.
  if (!parse_richtext_xml(bytes, document)) return;
  std::set<std::string> used;
  collect_font_faces(document.RootElement(), used);
  std::string missing;
  for (const std::string& face : used)
    if (!installed.count(face)) missing += "\n" + face;
  if (missing.empty()) return;
  // Found while a show loads: the notice waits for nobody.
  const std::string text = "ME004 Fonts for Rich Text missing\n" + missing;
  std::string line = text;  // the log's line names the faces side by side
  std::replace(line.begin(), line.end(), '\n', ' ');
  KTV_INFO(line);
  if (ktv_host* host = ktv_get_host()) host->host_show_notice("ME004 Fonts for Rich Text missing");
  ktv_show_notice_box(wxString::FromUTF8(text), "Lumeranta: Error");
}
