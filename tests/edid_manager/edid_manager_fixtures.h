#pragma once
// Fixtures of the EDID manager's tests: EDIDs that edid-decode passes, DRM folder trees made in a
// test's folder, and a fake of the display hardware driven by a table of cards.

#include "platform/drm_connectors.h"

#include "support/ktv_test_env.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ktv::test {

// A base block for 1920x1080 at 60 Hz ("KTV TEST"), followed by extension blocks (CTA-861 with a
// video capability block). blocks: 1 + extensions.
inline std::string make_edid(int blocks = 2) {
  std::vector<uint8_t> b(128, 0);
  const uint8_t head[] = {0, 255, 255, 255, 255, 255, 255, 0};
  std::copy(std::begin(head), std::end(head), b.begin());
  const int maker = (11 << 10) | (20 << 5) | 22;  // "KTV"
  // Maker, product 0x1234, serial 1, week 1 of 2022, version 1.4, digital, 60 x 34 cm, gamma 2.2,
  // continuous frequencies.
  const uint8_t ids[] = {
      uint8_t(maker >> 8), uint8_t(maker & 255), 0x34, 0x12, 1, 0, 0, 0, 1, 32, 1, 4, 0xA5, 60, 34, 120, 0x3B};
  std::copy(std::begin(ids), std::end(ids), b.begin() + 8);
  const uint8_t colour[] = {0xFC, 0x81, 0xA4, 0x55, 0x4D, 0x9D, 0x25, 0x12, 0x50, 0x54, 0x21, 0x08, 0x00, 0xD1, 0xC0};
  std::copy(std::begin(colour), std::end(colour), b.begin() + 25);
  for (int i = 40; i < 54; ++i) b[i] = 1;
  const uint8_t timing[] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                            0x2C, 0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1E};
  std::copy(std::begin(timing), std::end(timing), b.begin() + 54);
  const uint8_t range[] = {0, 0, 0, 0xFD, 0, 50, 75, 30, 81, 21, 0, 10, 32, 32, 32, 32, 32, 32};
  std::copy(std::begin(range), std::end(range), b.begin() + 72);
  const std::string name = "KTV TEST\n    ";
  b[93] = 0xFC;
  std::copy(name.begin(), name.end(), b.begin() + 95);
  b[111] = 0x10;
  b[126] = static_cast<uint8_t>(blocks - 1);
  std::vector<uint8_t> all;
  auto close_block = [](std::vector<uint8_t>& block) {
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += block[i];
    block[127] = static_cast<uint8_t>(-sum & 255);
  };
  close_block(b);
  all = b;
  for (int e = 1; e < blocks; ++e) {
    std::vector<uint8_t> x(128, 0);
    const uint8_t cta[] = {2, 3, 7, 0x80, 0xE2, 0, 0x40};
    std::copy(std::begin(cta), std::end(cta), x.begin());
    close_block(x);
    all.insert(all.end(), x.begin(), x.end());
  }
  return std::string(all.begin(), all.end());
}

// One connector folder of a DRM tree.
struct drm_connector_files {
  std::string folder;  // "card0-DP-1"
  std::string status = "disconnected";
  std::string enabled = "disabled";
  std::string modes;
  std::string edid;
};

// Writes the cards ("card0" folders, with a driver link when named) and connectors below root.
inline void write_drm_tree(const std::string& root, const std::map<std::string, std::string>& cards,
                           const std::vector<drm_connector_files>& connectors) {
  namespace fs = std::filesystem;
  for (const auto& [card, driver] : cards) {
    fs::create_directories(root + "/" + card + "/device");
    write_file(root + "/" + card + "/dev", "226:0\n");
    if (!driver.empty()) {
      fs::create_directories(root + "/drivers/" + driver);
      fs::create_symlink("../../drivers/" + driver, root + "/" + card + "/device/driver");
    }
  }
  for (const auto& c : connectors) {
    const std::string folder = root + "/" + c.folder;
    write_file(folder + "/status", c.status + "\n");
    write_file(folder + "/enabled", c.enabled + "\n");
    write_file(folder + "/modes", c.modes);
    write_file(folder + "/edid", c.edid);
  }
}

// The display hardware from a table: the cards as given, the emulation answering as told, every
// EDID written kept.
class fake_display_hardware : public platform::display_hardware {
 public:
  std::vector<platform::drm_card> cards;
  int answer = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> written;

  std::vector<platform::drm_card> read_cards() override { return cards; }
  std::string description() const override { return "fake"; }
  int write_edid(const std::string& folder, const std::vector<uint8_t>& edid) override {
    written.emplace_back(folder, edid);
    return answer;
  }
  int remove_edid(const std::string& folder) override {
    written.emplace_back(folder, std::vector<uint8_t>());
    return answer;
  }
  int get_global_persistence(int& value) override {
    value = 1;
    return answer;
  }
  int set_global_persistence(int) override { return answer; }
  std::string emulation_unavailable_reason() const override { return {}; }
};

}  // namespace ktv::test
