/*
 * Turns EDID blocks and display snapshots into files and reads them back. A typed name goes
 * through edid_file_name_ok and then edid_folder_file to become a path. For a snapshot, the
 * display server's active outputs pass through display_config_encode to an atomic write; applying
 * one runs a bounded read and display_config_decode before the server is asked to change anything.
 * Encoder and decoder share the offsets written out in both, so a layout change has to be made in
 * the two together.
 */
#include "ktv_edid_files.h"

#include "core/ktv_file_io.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using ktv::platform::randr_output_config;

// Writes in place without growing the string, so the caller must have sized it to at least at + 4
// bytes.
void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint32_t get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The step through uint8_t keeps a byte of 0x80 or more from being sign-extended, which would
  // set all the higher bits of the result.
  for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

constexpr uint32_t kModeSource = 1, kModeTarget = 2;
constexpr size_t kNameAt = 40, kNameBytes = kDisplayPathBytes - kNameAt;

}  // namespace

std::string edid_folder() { return ktv::platform::data_folder() + "/edid_manager"; }

bool edid_file_name_ok(const wxString& name) {
  if (name.empty() || name == "." || name == ".." || name[0] == '.') return false;
  for (wxUniChar c : name) {
    const auto value = c.GetValue();
    if (value == '/' || value < 0x20 || value == 0x7F) return false;
  }
  // The limit counts UTF-8 bytes, not characters: 100 two-byte letters just pass, 101 do not. The
  // extension is added later and is not part of the count.
  return name.utf8_str().length() <= 200;
}

std::string edid_folder_file(const wxString& name, const char* extension) {
  return edid_folder() + "/" + std::string(name.utf8_str()) + extension;
}

bool edid_folder_names(const char* extension, std::vector<wxString>& names) {
  names.clear();
  const std::string folder = edid_folder();
  if (!ktv::platform::folder_exists(folder) && !ktv::platform::make_folders(folder)) return false;
  std::error_code ec;
  const std::string ext = extension;
  // The error_code forms keep a folder that cannot be listed from throwing; an error ends the loop
  // with the names gathered so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so that an entry whose type cannot be read is only skipped and does not end
    // the loop through ec.
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    const std::string file = it->path().filename().string();
    // The length test comes first because the subtraction after it would wrap for a shorter name.
    // It also drops a file called just ".edid", which would give an empty name.
    if (file.size() <= ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0) continue;
    names.push_back(wxString::FromUTF8(file.substr(0, file.size() - ext.size())));
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool edid_file_write(const t_edid_connection_data& data, const std::string& path) {
  // Capped so that a wrong edid_size cannot make the write run past the array. A size of 0 gives
  // an empty file, which edid_file_read takes back as a record without an EDID.
  const uint32_t size = std::min<uint32_t>(data.edid_size, kEdidAreaBytes);
  return ktv::write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(data.edid), size));
}

bool edid_file_read(t_edid_connection_data& data, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte more than the area shows a file that is too long without reading all of it.
  char bytes[kEdidAreaBytes + 1];
  in.read(bytes, sizeof bytes);
  const size_t size = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
  // A short read sets the stream's fail bit as a matter of course, so only bad() counts as an
  // error. 256 bytes pass; 200 are no whole blocks and 1025 are too many.
  if (in.bad() || size > kEdidAreaBytes || size % kEdidBlockBytes != 0) return false;
  std::memcpy(data.edid, bytes, size);
  data.edid_size = static_cast<uint32_t>(size);
  return true;
}

std::string display_config_encode(const std::vector<randr_output_config>& active) {
  const size_t paths = std::min<size_t>(active.size(), kDisplayConfigMaxPaths);
  const size_t modes = 2 * paths;
  // One output takes 8 + 72 + 2 × 64 = 208 bytes. Starting from zeros fills the adapters, the
  // unused fields and the padding of the name, so none of them is written below.
  std::string bytes(8 + paths * kDisplayPathBytes + modes * kDisplayModeBytes, '\0');
  put32(bytes, 0, static_cast<uint32_t>(paths));
  const size_t modes_at = 4 + paths * kDisplayPathBytes;
  put32(bytes, modes_at, static_cast<uint32_t>(modes));
  for (size_t i = 0; i < paths; ++i) {
    const randr_output_config& c = active[i];
    const size_t p = 4 + i * kDisplayPathBytes;
    put32(bytes, p + 8, c.crtc_id);
    // Path i owns mode records 2i (source) and 2i + 1 (target); the offsets s and t below follow
    // the same numbering.
    put32(bytes, p + 12, static_cast<uint32_t>(2 * i));
    put32(bytes, p + 16, 1);
    put32(bytes, p + 28, c.output_id);
    put32(bytes, p + 32, static_cast<uint32_t>(2 * i + 1));
    put32(bytes, p + 36, c.rotation);
    // Copies at most 31 bytes, so the last byte of the field stays NUL; the decoder refuses a name
    // without one.
    std::memcpy(&bytes[p + kNameAt], c.output.data(), std::min(c.output.size(), kNameBytes - 1));
    const size_t s = modes_at + 4 + 2 * i * kDisplayModeBytes, t = s + kDisplayModeBytes;
    put32(bytes, s, kModeSource);
    put32(bytes, s + 4, c.crtc_id);
    // Bits 2 and 8 are RandR's quarter turns (90 and 270 degrees). A 1920x1080 mode turned this
    // way covers 1080x1920 of the screen, while the target record keeps the mode's own size.
    const bool sideways = (c.rotation & (2 | 8)) != 0;
    put32(bytes, s + 16, sideways ? c.mode_height : c.mode_width);
    put32(bytes, s + 20, sideways ? c.mode_width : c.mode_height);
    // A position left of or above the origin is stored as its two's complement, -1920 as
    // 0xFFFFF880, and cast back when decoded.
    put32(bytes, s + 24, static_cast<uint32_t>(c.x));
    put32(bytes, s + 28, static_cast<uint32_t>(c.y));
    put32(bytes, t, kModeTarget);
    put32(bytes, t + 4, c.output_id);
    put32(bytes, t + 16, c.mode_width);
    put32(bytes, t + 20, c.mode_height);
    put32(bytes, t + 24, c.refresh_mhz);
    put32(bytes, t + 28, c.mode_id);
  }
  return bytes;
}

std::optional<std::vector<randr_output_config>> display_config_decode(const std::string& bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const uint32_t paths = get32(bytes, 0);
  // The 8 covers both counts, so the mode count can be read next: with one path at least 80 bytes
  // are there and the count sits at 76 to 79. The limit on paths is tested before the product is
  // used.
  if (paths > kDisplayConfigMaxPaths || bytes.size() < 8 + paths * kDisplayPathBytes) return std::nullopt;
  const size_t modes_at = 4 + paths * kDisplayPathBytes;
  const uint32_t modes = get32(bytes, modes_at);
  if (modes > kDisplayConfigMaxModes || bytes.size() != 8 + paths * kDisplayPathBytes + modes * kDisplayModeBytes) {
    return std::nullopt;
  }
  std::vector<randr_output_config> active;
  for (uint32_t i = 0; i < paths; ++i) {
    const size_t p = 4 + i * kDisplayPathBytes;
    const uint32_t source = get32(bytes, p + 12), target = get32(bytes, p + 32);
    // The file may pair records in another order than the encoder does, but an index must be below
    // the count before it becomes an offset, since get32 checks no bounds.
    if (source >= modes || target >= modes) return std::nullopt;
    const size_t s = modes_at + 4 + source * kDisplayModeBytes, t = modes_at + 4 + target * kDisplayModeBytes;
    if (get32(bytes, s) != kModeSource || get32(bytes, t) != kModeTarget) return std::nullopt;
    // An inactive path is left out of the result, yet its mode records have already had to be
    // valid.
    if (!(get32(bytes, p + 16) & 1)) continue;
    randr_output_config c;
    const char* name = &bytes[p + kNameAt];
    c.output.assign(name, strnlen(name, kNameBytes));
    // A length of 32 means that no NUL was found in the field.
    if (c.output.empty() || c.output.size() == kNameBytes) return std::nullopt;
    c.crtc_id = get32(bytes, p + 8);
    c.output_id = get32(bytes, p + 28);
    c.rotation = static_cast<uint16_t>(get32(bytes, p + 36));
    c.x = static_cast<int32_t>(get32(bytes, s + 24));
    c.y = static_cast<int32_t>(get32(bytes, s + 28));
    // The size comes from the target record, unturned; of the source record only type and position
    // are used.
    c.mode_width = get32(bytes, t + 16);
    c.mode_height = get32(bytes, t + 20);
    c.refresh_mhz = get32(bytes, t + 24);
    c.mode_id = get32(bytes, t + 28);
    active.push_back(std::move(c));
  }
  return active;
}

bool display_config_load_functions() {
  std::vector<randr_output_config> active;
  // Does a full read as the test and drops the result. Failures other than a missing display still
  // count as able to answer.
  return ktv::platform::read_randr_configuration(active) != ktv::platform::kRandrNoDisplay;
}

int display_config_save(const std::string& path) {
  std::vector<randr_output_config> active;
  // The server is asked first, so a failure here leaves an earlier snapshot at this path as it
  // was.
  if (const int result = ktv::platform::read_randr_configuration(active); result != ktv::platform::kRandrDone) {
    return result;
  }
  return ktv::write_file_atomically(path, display_config_encode(active)) ? 0 : -1;
}

int display_config_apply(const std::string& path) {
  // No valid file is larger than its largest counts allow: the read stops there.
  constexpr size_t kLargest =
      8 + kDisplayConfigMaxPaths * kDisplayPathBytes + kDisplayConfigMaxModes * kDisplayModeBytes;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  // The largest valid file has 8 + 64 × 72 + 128 × 64 = 12808 bytes. The extra byte makes a longer
  // file fail the decoder's exact length test instead of passing as its cut-off beginning.
  std::string bytes(kLargest + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  const auto active = display_config_decode(bytes);
  if (!active) return -1;
  return ktv::platform::apply_randr_configuration(*active);
}
