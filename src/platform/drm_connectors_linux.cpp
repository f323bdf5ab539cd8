/*
 * Reads graphics cards and their connectors from a folder tree laid out like sysfs, and turns down
 * every EDID emulation request. read_cards lists the root once, picks the cards out of that list
 * and matches the connector folders to each card by name prefix. read_connector loads the files of
 * one folder, and nest_branches turns the flat result into a tree by name. Nothing is cached, so
 * each call shows the files as they are then.
 */
#include "platform/drm_connectors.h"

#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace ktv::platform {
namespace {

namespace fs = std::filesystem;

// At most this many bytes of a text file (status, enabled, modes) are read.
constexpr size_t kTextLimit = 64 * 1024;

// The size is bounded by limit instead of asked from the file system, since sysfs does not report
// reliable sizes. A short read sets the stream's fail state, which is expected here; gcount gives
// the real length.
std::string read_bytes(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

std::string first_line(const std::string& text) {
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// "DP-10" after "DP-9": runs of digits compare by value.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text, so no conversion can overflow. For "10" and "9" the lengths 2 and 1
      // decide; "01" and "1" count as equal.
      const size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
      const std::string va = za == std::string::npos ? "" : na.substr(za);
      const std::string vb = zb == std::string::npos ? "" : nb.substr(zb);
      if (va.size() != vb.size()) return va.size() < vb.size();
      if (va != vb) return va < vb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // Here at least one name is used up, and the one with nothing left comes first: "DP-1" before
  // "DP-1-2".
  return a.size() - i < b.size() - j;
}

// "card12" → true with the number; the render nodes and connector folders are not cards.
bool is_card_name(const std::string& name) {
  // Five characters are the least, "card" and one digit; without this check a bare "card" would
  // pass, as all_of is true for an empty range.
  if (name.size() < 5 || name.compare(0, 4, "card") != 0) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The connector's files, or false when its folder is gone (no status file).
bool read_connector(const fs::path& folder, drm_connector& out) {
  std::error_code ec;
  // The status file decides whether the connector exists. The other files may be missing and then
  // leave their fields empty or false.
  if (!fs::is_regular_file(folder / "status", ec)) return false;
  out.status = first_line(read_bytes(folder / "status", kTextLimit));
  out.enabled = first_line(read_bytes(folder / "enabled", kTextLimit)) == "enabled";
  const std::string modes = read_bytes(folder / "modes", kTextLimit);
  size_t start = 0;
  // A last line without a line break counts too: "1920x1080\n1280x720" gives two modes, the second
  // ending at the end of the text.
  while (start < modes.size()) {
    size_t end = modes.find('\n', start);
    if (end == std::string::npos) end = modes.size();
    const std::string line = first_line(modes.substr(start, end - start));
    if (!line.empty()) out.modes.push_back(line);
    start = end + 1;
  }
  const std::string edid = read_bytes(folder / "edid", kDrmEdidReadLimit);
  out.edid.assign(edid.begin(), edid.end());
  return true;
}

// Puts every connector whose name continues another's with "-<port>" below that one, to any depth.
std::vector<drm_connector> nest_branches(std::vector<drm_connector> flat) {
  std::map<std::string, drm_connector> by_name;
  // The key is copied before the connector is moved from, because a pair initialises its first
  // member first.
  for (auto& c : flat) by_name.emplace(c.name, std::move(c));
  std::vector<std::string> names;
  for (const auto& [name, c] : by_name) names.push_back(name);
  // Longest names first: each finds its hub among the shorter ones still in the map.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : natural_less(a, b);
  });
  for (const std::string& name : names) {
    const size_t dash = name.rfind('-');
    // Only a name ending in "-" and digits can be a branch. "DP-1" passes this test as well, but
    // stays on top because no connector is called "DP".
    if (dash == std::string::npos || dash + 1 >= name.size()) continue;
    if (!std::all_of(name.begin() + dash + 1, name.end(),
                     [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
      continue;
    const auto hub = by_name.find(name.substr(0, dash));
    if (hub == by_name.end()) continue;
    auto self = by_name.find(name);
    // Longest first means the branch already holds its own branches when it moves: "DP-1-2-3" goes
    // below "DP-1-2", which then goes below "DP-1". If the direct hub is absent, the connector
    // stays on top.
    hub->second.branches.push_back(std::move(self->second));
    by_name.erase(self);
  }
  std::vector<drm_connector> top;
  for (auto& [name, c] : by_name) top.push_back(std::move(c));
  auto order = [](const drm_connector& a, const drm_connector& b) { return natural_less(a.name, b.name); };
  std::sort(top.begin(), top.end(), order);
  // The tree is walked with a stack instead of recursion. A branch list is sorted before pointers
  // into it are stored, and no list changes afterwards, so the pointers stay valid.
  std::vector<drm_connector*> pending;
  for (auto& c : top) pending.push_back(&c);
  while (!pending.empty()) {
    drm_connector* c = pending.back();
    pending.pop_back();
    std::sort(c->branches.begin(), c->branches.end(), order);
    for (auto& b : c->branches) pending.push_back(&b);
  }
  return top;
}

class drm_display_hardware : public display_hardware {
 public:
  explicit drm_display_hardware(std::string root) : root_(std::move(root)) {}

  std::vector<drm_card> read_cards() override {
    std::error_code ec;
    std::vector<std::string> entries;
    // With the error code overload a missing or unreadable root does not throw; it gives no
    // entries and so no cards.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path().filename().string());
    }
    std::vector<drm_card> cards;
    for (const std::string& name : entries) {
      if (!is_card_name(name)) continue;
      drm_card card;
      card.name = name;
      std::error_code link_error;
      // The link is read and not followed, since only the last part of its target matters: a
      // target ending in "drivers/amdgpu" gives "amdgpu".
      const fs::path driver = fs::read_symlink(fs::path(root_) / name / "device" / "driver", link_error);
      if (!link_error) card.driver = driver.filename().string();
      std::vector<drm_connector> flat;
      // The dash keeps the cards apart: "card1-" does not match "card10-DP-1".
      const std::string prefix = name + "-";
      for (const std::string& entry : entries) {
        if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
        drm_connector c;
        c.name = entry.substr(prefix.size());
        c.folder = entry;
        if (read_connector(fs::path(root_) / entry, c)) flat.push_back(std::move(c));
      }
      card.connectors = nest_branches(std::move(flat));
      cards.push_back(std::move(card));
    }
    std::sort(cards.begin(), cards.end(),
              [](const drm_card& a, const drm_card& b) { return natural_less(a.name, b.name); });
    return cards;
  }

  std::string description() const override { return "DRM display connectors (" + root_ + ")"; }

  int write_edid(const std::string& connector_folder, const std::vector<uint8_t>&) override {
    return unavailable("writing an EDID to " + connector_folder);
  }
  int remove_edid(const std::string& connector_folder) override {
    return unavailable("removing the EDID of " + connector_folder);
  }
  int get_global_persistence(int& value) override {
    // Set although the answer is unavailable, so the caller's variable holds off and not an old
    // value.
    value = 0;
    return kEmulationUnavailable;
  }
  int set_global_persistence(int) override { return unavailable("switching the global EDID persistence"); }

  std::string emulation_unavailable_reason() const override {
    return "the kernel offers no supported run-time switch for EDID emulation (its override needs debugfs and "
           "root, a boot parameter keeps it across starts)";
  }

 private:
  // The shared answer of the operations that would change something: it logs what was asked
  // together with the reason and touches no file.
  int unavailable(const std::string& what) const {
    wxLogMessage("EDID emulation: %s is not available: %s", what, emulation_unavailable_reason());
    return kEmulationUnavailable;
  }

  std::string root_;
};

}  // namespace

std::unique_ptr<display_hardware> make_drm_display_hardware(const std::string& root) {
  return std::make_unique<drm_display_hardware>(root);
}

}  // namespace ktv::platform
