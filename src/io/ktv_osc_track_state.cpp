// The track state blob of the OSC state updates: packing the active track's element for sending and
// unpacking a received one.

#include "io/ktv_osc.h"

#include "core/ktv_xml_reader.h"

#include <lzf.h>
#include <tinyxml.h>

#include <vector>

namespace {

// Bounds the unpacked text twice: as the size of the buffer LZF unpacks into, and as a limit
// handed to the XML reader.
constexpr size_t kTrackStateTextBytes = 32768;
constexpr const char* kTrackStateRoot = "LumerantaPatch_V2_0";

}  // namespace

t_osc_track_state& osc_track_state() {
  static t_osc_track_state hooks;
  return hooks;
}

std::string osc_track_state_blob(const TiXmlElement& track) {
  TiXmlDocument document;
  TiXmlElement root(kTrackStateRoot);
  // InsertEndChild stores a copy, so the caller's element stays in its own tree, unchanged.
  root.InsertEndChild(track);
  document.InsertEndChild(root);
  TiXmlPrinter printer;
  printer.SetStreamPrinting();  // no indentation, no line breaks
  document.Accept(&printer);
  const std::string text = printer.Str();
  // Text that LZF cannot shrink comes out slightly larger, hence the spare room; if it still does
  // not fit, lzf_compress returns 0 and the blob is empty.
  std::string packed(text.size() * 2, '\0');
  const unsigned n = text.empty() ? 0u
                                  : lzf_compress(text.data(), static_cast<unsigned>(text.size()), packed.data(),
                                                 static_cast<unsigned>(packed.size()));
  packed.resize(n);
  return packed;
}

// The load hook runs only after the text has unpacked, parsed and yielded a Track element, so
// false means that nothing was loaded.
bool osc_apply_track_state_blob(const void* data, size_t size) {
  if (!data || size == 0 || size > 0x7FFFFFFFu) return false;
  std::vector<char> text(kTrackStateTextBytes);
  const unsigned n = lzf_decompress(data, static_cast<unsigned>(size), text.data(), static_cast<unsigned>(text.size()));
  if (n == 0) return false;
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.limits = {kTrackStateTextBytes, 64};
  options.root = kTrackStateRoot;
  if (!ktv::parse_xml_text(std::string_view(text.data(), n), document, options).ok()) return false;
  const TiXmlElement* track = document.RootElement()->FirstChildElement("Track");
  if (!track || !osc_track_state().load) return false;
  osc_track_state().load(*track);
  return true;
}
