// KTV_EDID_MGR without its window: the hardware tree read from DRM folders the tests build, the EDID
// bytes taken from their files, the description pane's text, the emulation answers, and the EDID and
// display-configuration files.

#include "edid_manager_fixtures.h"

#include "ktv_edid_files.h"
#include "ktv_edid_mgr_hardware.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

namespace ktv::test {
namespace {

namespace fs = std::filesystem;

// "name/depth" of every item in pre-order, with the EDID size of connectors: "Connector DP-1/1:256".
std::string tree_text(const std::vector<t_edid_tree_node>& nodes, int depth = 0) {
  // Recursion puts a node ahead of its children, and every item ends in a space, so the expected
  // strings end in one too. Hubs get a size like connectors do ("MST DP-1/1:0"); adapters get
  // none.
  std::string text;
  for (const auto& node : nodes) {
    text += std::string(node.item->name.utf8_str()) + "/" + std::to_string(depth);
    if (node.item->edid_type != kEdidTypeAdapter) text += ":" + std::to_string(node.item->connection_data.edid_size);
    text += " ";
    text += tree_text(node.children, depth + 1);
  }
  return text;
}

ktv_edid_mgr_hardware_drm drm_hardware(const std::string& root) {
  // Builds the real model over the folder-reading hardware, with root standing where the system's
  // DRM folder would be. The tests thus cover the reading and the tree building together.
  return ktv_edid_mgr_hardware_drm(platform::make_drm_display_hardware(root));
}

// A two-block EDID, so 256 is the size to expect wherever this connector appears in a tree's text.
const drm_connector_files kConnected{"card0-DP-1", "connected", "enabled", "1920x1080\n1280x720\n", make_edid(2)};
const drm_connector_files kEmpty{"card0-HDMI-A-1", "disconnected", "disabled", "", ""};

// Each case builds a folder tree on disk and compares the whole enumerated tree as one string, so
// a wrong order, depth, name or EDID size fails alike. The inputs are listed out of order on
// purpose where order matters: DP-1-2 is given before DP-1-1, and DP-10 before DP-9, while the
// expected text has them by number.
TEST(edid_manager_tree, drm_folders_give_adapters_connectors_and_branches) {
  struct tree_case {
    const char* what;
    std::map<std::string, std::string> cards;
    std::vector<drm_connector_files> connectors;
    std::string expected;
  };
  std::vector<drm_connector_files> five;
  std::map<std::string, std::string> five_cards;
  for (int i = 0; i < 5; ++i) {
    // An empty driver name makes write_drm_tree leave out the driver link, and the adapter is then
    // expected as plain "card0", without a driver in parentheses.
    five_cards["card" + std::to_string(i)] = "";
    five.push_back({"card" + std::to_string(i) + "-DP-1", "disconnected", "disabled", "", ""});
  }
  // A connector counts as a hub when another folder's name extends its own: card0-DP-1-1-1 turns
  // DP-1-1 into an MST node at depth 2 and becomes its child at depth 3. In the last case the map
  // hands over card10 before card2, since it sorts as text, yet card2 is expected first.
  const std::vector<tree_case> cases = {
      {"one card, two connectors",
       {{"card0", "amdgpu"}},
       {kConnected, kEmpty},
       "card0 (amdgpu)/0 Connector DP-1/1:256 Connector HDMI-A-1/1:0 "},
      {"a hub with two branches, one of them a hub again",
       {{"card0", ""}},
       {{"card0-DP-1", "connected", "enabled", "", ""},
        {"card0-DP-1-2", "connected", "enabled", "", make_edid(1)},
        {"card0-DP-1-1", "disconnected", "disabled", "", ""},
        {"card0-DP-1-1-1", "disconnected", "disabled", "", ""}},
       "card0/0 MST DP-1/1:0 MST DP-1-1/2:0 Connector DP-1-1-1/3:0 Connector DP-1-2/2:128 "},
      {"five cards (any number)", five_cards, five,
       "card0/0 Connector DP-1/1:0 card1/0 Connector DP-1/1:0 card2/0 Connector DP-1/1:0 card3/0 Connector DP-1/1:0 "
       "card4/0 Connector DP-1/1:0 "},
      {"cards in number order, connectors in name order",
       {{"card10", ""}, {"card2", ""}},
       {{"card10-DP-10", "disconnected", "", "", ""},
        {"card10-DP-9", "disconnected", "", "", ""},
        {"card2-VGA-1", "disconnected", "", "", ""}},
       "card2/0 Connector VGA-1/1:0 card10/0 Connector DP-9/1:0 Connector DP-10/1:0 "},
  };
  for (const auto& c : cases) {
    // All cases use the same folder name, so the expected text holds only when nothing of the
    // previous case's cards is left in it.
    const std::string root = fresh_folder("drm_tree");
    write_drm_tree(root, c.cards, c.connectors);
    // Render nodes and loose files are no cards.
    fs::create_directories(root + "/renderD128");
    write_file(root + "/version", "drm 1.1.0 20060810\n");
    EXPECT_EQ(tree_text(drm_hardware(root).enumerate()), c.expected) << c.what;
  }
}

// The size taken depends on three things: whole 128-byte blocks present, the extension count in
// byte 126, and the room in the record. With 15 extensions announced the file has 2048 bytes, of
// which eight blocks, 1024 bytes, are taken. A file of 100 bytes has no whole block and gives 0;
// 60 stray bytes after two blocks are dropped.
TEST(edid_manager_tree, edid_files_are_taken_as_far_as_they_are_valid) {
  const std::string two = make_edid(2);
  std::string long_file = make_edid(16);  // announces 15 extensions: more than the record holds
  std::string short_count = make_edid(2);
  // The checksum in byte 127 is not redone after this change, so the expected 128 bytes also show
  // that a block is taken without its sum matching.
  short_count[126] = 0;  // announces none: the second block is not taken
  std::string no_header = make_edid(1);
  // The fixed header is 00, six times FF, 00. One wrong byte in it is enough for the whole file to
  // count as no EDID.
  no_header[1] = 0;
  const std::vector<std::pair<std::string, uint32_t>> cases = {{"", 0},
                                                               {two.substr(0, 100), 0},
                                                               {two.substr(0, 128), 128},
                                                               {two, 256},
                                                               {long_file, 1024},
                                                               {short_count, 128},
                                                               {no_header, 0},
                                                               {two + std::string(60, 'x'), 256}};
  for (const auto& [bytes, taken] : cases) {
    const std::string root = fresh_folder("drm_edid");
    write_drm_tree(root, {{"card0", ""}}, {{"card0-DP-1", "connected", "enabled", "1920x1080\n", bytes}});
    const auto tree = drm_hardware(root).enumerate();
    // These size checks must stop the test, because the next lines index into the tree.
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 1u);
    const ktv_edid_item& item = *tree[0].children[0].item;
    EXPECT_EQ(item.connection_data.edid_size, taken) << bytes.size() << " bytes";
    // Compares the bytes as well as the size: what is taken must be the start of the file,
    // unchanged. With nothing taken both sides are empty strings.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.connection_data.edid), taken), bytes.substr(0, taken));
  }
}

TEST(edid_manager_tree, connectors_and_cards_that_vanish_are_gone_at_the_next_read) {
  const std::string root = fresh_folder("drm_vanish");
  write_drm_tree(root, {{"card0", ""}, {"card1", ""}},
                 {kConnected, kEmpty, {"card1-DP-1", "disconnected", "disabled", "", ""}});
  // One model object serves both reads. The second result can only be right if enumerate goes back
  // to the folders instead of keeping what it found the first time.
  auto hardware = drm_hardware(root);
  EXPECT_EQ(tree_text(hardware.enumerate()),
            "card0/0 Connector DP-1/1:256 Connector HDMI-A-1/1:0 card1/0 Connector DP-1/1:0 ");
  fs::remove_all(root + "/card0-HDMI-A-1");
  // Connector folders lie beside the card's folder, not inside it, so the card and its connector
  // have to be removed separately.
  fs::remove_all(root + "/card1");
  fs::remove_all(root + "/card1-DP-1");
  // A connector folder left without its files (removed while it is read) is gone too.
  fs::remove(root + "/card0-DP-1/status");
  EXPECT_EQ(tree_text(hardware.enumerate()), "card0/0 ");
}

TEST(edid_manager_tree, the_description_shows_state_mode_and_hex_dump) {
  const std::string root = fresh_folder("drm_text");
  write_drm_tree(root, {{"card0", ""}}, {kConnected, kEmpty});
  const auto tree = drm_hardware(root).enumerate();
  ASSERT_EQ(tree[0].children.size(), 2u);
  const wxString connected = edid_item_description(*tree[0].children[0].item);
  const wxString head =
      "Connector DP-1\n\nDisplay Index : 0\nDisplay Status : Real Display Connected\n"
      "Emulation : OFF\n\nPosition : 0, 0\nResolution : 1920, 1080\nColourDepth : 32bit\n\n";
  // Stops the test on a mismatch, since the dump below is cut off by the length of this head.
  ASSERT_TRUE(connected.StartsWith(head)) << connected;
  // 256 bytes: sixteen lines of sixteen, the last without a trailing colon or line break.
  const wxString dump = connected.Mid(head.length());
  // The first line is the 8-byte header, then maker, product and serial. "KTV" packs to 11 * 1024
  // + 20 * 32 + 22 = 11926, which is 2E96 with the high byte first; product 0x1234 is stored low
  // byte first as 34:12.
  EXPECT_TRUE(dump.StartsWith("00:FF:FF:FF:FF:FF:FF:00:2E:96:34:12:01:00:00:00\n")) << dump;
  // Two hex digits per byte and one separator between neighbours: 256 * 3 - 1 = 767 characters.
  // The 255 separators are 15 line breaks and 240 colons.
  EXPECT_EQ(dump.length(), 256u * 3 - 1);
  EXPECT_EQ(dump.Freq('\n'), 15);
  EXPECT_EQ(dump.Freq(':'), 256 - 16);
  EXPECT_EQ(edid_item_description(*tree[0].children[1].item),
            "Connector HDMI-A-1\n\nNo Display Connected\nEmulation : OFF\n\n\n");
  // The first detailed timing gives the refresh rate of the proposed file name.
  EXPECT_NEAR(tree[0].children[0].item->current_mode.refresh_rate, 60.0, 0.01);
}

TEST(edid_manager_tree, emulation_is_answered_unavailable_and_nothing_is_written) {
  const std::string root = fresh_folder("drm_emulation");
  write_drm_tree(root, {{"card0", ""}}, {kConnected, kEmpty});
  // Joins path and content of all regular files below root into one string, so a file added,
  // removed or changed by the calls below shows up when the two snapshots are compared.
  const auto before = [&] {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) all += entry.path().string() + "=" + read_file(entry.path().string()) + ";";
    }
    return all;
  };
  const std::string files = before();
  auto hardware = drm_hardware(root);
  const auto tree = hardware.enumerate();
  const ktv_edid_item& source = *tree[0].children[0].item;
  const ktv_edid_item& target = *tree[0].children[1].item;
  EXPECT_EQ(hardware.set_edid_on_connector(source, target), platform::kEmulationUnavailable);
  // The result has one answer per target, in the order of the targets. A refusal for the first
  // does not cut the list short, and the source itself may be among the targets.
  EXPECT_EQ(hardware.set_edid_on_connectors(source, {&target, &source}),
            (std::vector<int>{platform::kEmulationUnavailable, platform::kEmulationUnavailable}));
  EXPECT_EQ(hardware.remove_emulation(target), platform::kEmulationUnavailable);
  int value = -1;
  EXPECT_EQ(hardware.get_global_persistence(value), platform::kEmulationUnavailable);
  EXPECT_EQ(hardware.set_global_persistence(1), platform::kEmulationUnavailable);
  EXPECT_FALSE(hardware.emulation_unavailable_reason().empty());
  EXPECT_EQ(before(), files);
}

TEST(edid_manager_tree, the_model_passes_the_sources_edid_to_each_target_in_order) {
  auto fake = std::make_unique<fake_display_hardware>();
  // The model takes ownership of the fake below, so this plain pointer is kept to read what was
  // written. It is valid as long as the model lives.
  fake_display_hardware* table = fake.get();
  const std::string edid = make_edid(1);
  platform::drm_connector with_edid{"DP-1", "card0-DP-1", "connected", true, {"1280x720"}, {edid.begin(), edid.end()},
                                    {}};
  platform::drm_connector hub{"DP-2", "card0-DP-2", "connected", true, {}, {}, {}};
  // The branch makes DP-2 a hub. It carries modes but no EDID, hence the size 0 in the expected
  // text.
  hub.branches.push_back({"DP-2-1", "card0-DP-2-1", "connected", true, {"800x600"}, {}, {}});
  table->cards = {{"card0", "", {with_edid, hub}},
                  {"card1", "", {{"HDMI-A-1", "card1-HDMI-A-1", "connected", false, {}, {}, {}}}}};
  ktv_edid_mgr_hardware_drm hardware(std::move(fake));
  const auto tree = hardware.enumerate();
  EXPECT_EQ(tree_text(tree),
            "card0/0 Connector DP-1/1:128 MST DP-2/1:0 Connector DP-2-1/2:0 card1/0 Connector HDMI-A-1/1:0 ");
  // Display indexes count the connected connectors over all cards; a disabled one has no mode.
  const ktv_edid_item& branch = *tree[0].children[1].children[0].item;
  const ktv_edid_item& hdmi = *tree[1].children[0].item;
  EXPECT_EQ(tree[0].children[1].item->connection_data.number_of_ports, 1);
  // Counting runs in tree order and includes the hub: DP-1 is 0, DP-2 is 1, its branch DP-2-1 is 2
  // and HDMI-A-1 on the second card is 3.
  EXPECT_EQ(branch.connection_state.display_index, 2);
  EXPECT_EQ(branch.mode_count, 1);
  EXPECT_EQ(hdmi.connection_state.display_index, 3);
  EXPECT_EQ(hdmi.mode_count, 0);
  const ktv_edid_item& source = *tree[0].children[0].item;
  // The targets are given against the tree's order, so the writes recorded below prove that the
  // caller's order is followed. They are addressed by folder name ("card1-HDMI-A-1"), not by the
  // shorter name shown in the tree.
  hardware.set_edid_on_connectors(source, {&hdmi, &branch});
  ASSERT_EQ(table->written.size(), 2u);
  EXPECT_EQ(table->written[0].first, "card1-HDMI-A-1");
  EXPECT_EQ(table->written[1].first, "card0-DP-2-1");
  EXPECT_EQ(std::string(table->written[1].second.begin(), table->written[1].second.end()), edid);
}

TEST(edid_manager_files, a_saved_edid_is_the_connectors_bytes_and_passes_edid_decode) {
  const std::string folder = fresh_folder("edid_files");
  const std::string edid = make_edid(2);
  t_edid_connection_data data;
  std::copy(edid.begin(), edid.end(), data.edid);
  data.edid_size = static_cast<uint32_t>(edid.size());
  const std::string path = folder + "/monitor.edid";
  ASSERT_TRUE(edid_file_write(data, path));
  EXPECT_EQ(read_file(path), edid);
  // Needs edid-decode on the path; the shell's exit status is also nonzero when the program is not
  // found.
  EXPECT_EQ(std::system(("edid-decode --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  t_edid_connection_data back;
  // A marker value: reading a file replaces the EDID and its size and must leave the other fields
  // of the record alone.
  back.connection_type = 7;
  ASSERT_TRUE(edid_file_read(back, path));
  EXPECT_EQ(back.edid_size, 256u);
  EXPECT_EQ(back.connection_type, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.edid), 256), edid);
  // Bad files leave the record as it was.
  for (const std::string& bad : {make_edid(8) + make_edid(1), edid.substr(0, 200), edid + "x"}) {
    // The three bad sizes are 1152 bytes (nine blocks, over the 1024 the record takes), 200 and
    // 257 (no multiple of 128). Unlike a connector's file, a saved file is refused as a whole and
    // not shortened to its valid part.
    write_file(folder + "/bad.edid", bad);
    EXPECT_FALSE(edid_file_read(back, folder + "/bad.edid")) << bad.size();
    EXPECT_EQ(back.edid_size, 256u);
  }
  EXPECT_FALSE(edid_file_read(back, folder + "/missing.edid"));
}

TEST(edid_manager_files, typed_names_stay_in_the_folder) {
  // Refused are empty names, a leading dot, slashes and control characters. Spaces and letters
  // beyond ASCII pass, as the good names show.
  for (const char* bad : {"", ".", "..", "../up", "a/b", "/abs", "tab\tname", "line\nbreak", ".hidden"}) {
    EXPECT_FALSE(edid_file_name_ok(wxString::FromUTF8(bad))) << bad;
  }
  for (const char* good : {"EDID 1920x1080 32bit 60FPS", "Display Configuration 2", "Bühne links"}) {
    EXPECT_TRUE(edid_file_name_ok(wxString::FromUTF8(good))) << good;
  }
  EXPECT_FALSE(edid_file_name_ok(wxString(wxUniChar('x'), 201)));
}

TEST(edid_manager_files, display_configurations_round_trip_and_bad_containers_are_refused) {
  // The values differ between the two outputs in nearly all fields, and one y is negative, so
  // swapped fields or a lost sign would show after the round trip.
  std::vector<platform::randr_output_config> active(2);
  active[0] = {"HDMI-1", 70, 60, 0, 0, 1920, 1080, 60000, 90, 1};
  active[1] = {"DP-2", 71, 61, 1920, -10, 1280, 1024, 75025, 91, 2};
  const std::string bytes = display_config_encode(active);
  // Two 4-byte counts, one 72-byte path per output and two 64-byte modes per output (source and
  // target): 8 + 144 + 256 = 408 bytes.
  ASSERT_EQ(bytes.size(), 8u + 2 * 72 + 4 * 64);
  const auto back = display_config_decode(bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& a = active[i];
    const auto& b = (*back)[i];
    EXPECT_EQ(std::tie(a.output, a.output_id, a.crtc_id, a.x, a.y, a.mode_width, a.mode_height, a.refresh_mhz,
                       a.mode_id, a.rotation),
              std::tie(b.output, b.output_id, b.crtc_id, b.x, b.y, b.mode_width, b.mode_height, b.refresh_mhz,
                       b.mode_id, b.rotation));
  }
  // Returns a copy of the valid bytes with four of them overwritten, low byte first; with32(0, 3)
  // puts 03 00 00 00 over the path count.
  auto with32 = [&](size_t at, uint32_t value) {
    std::string b = bytes;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
    return b;
  };
  // The mode count follows the path count and both paths: 4 + 144 = 148. The huge counts in the
  // cases would wrap if multiplied by the entry size in 32 bits, so they test the length check
  // itself. With four modes, valid indexes are 0 to 3, so 4 is just past the end.
  const size_t modes_at = 4 + 2 * 72;
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"empty", ""},
      {"cut in a path", bytes.substr(0, 50)},
      {"cut in a mode", bytes.substr(0, bytes.size() - 1)},
      {"longer than its counts", bytes + "x"},
      {"path count past the end", with32(0, 3)},
      {"huge path count", with32(0, 0xFFFFFFFF)},
      {"huge mode count", with32(modes_at, 0x7FFFFFFF)},
      {"mode index past the modes", with32(4 + 12, 4)},
      {"source index names a target mode", with32(4 + 12, 1)},
      {"output name without its end",
       [&] {
         std::string b = bytes;
         // The name field is 32 bytes at offset 40 of a path, and the 4 skips the path count.
         // Filling it leaves no terminating zero for the decoder to find.
         for (size_t i = 40; i < 72; ++i) b[4 + i] = 'n';
         return b;
       }()},
  };
  for (const auto& [what, b] : bad) EXPECT_FALSE(display_config_decode(b).has_value()) << what;
  // Through the apply step: refused before the display is asked (-1, the file's message).
  const std::string folder = fresh_folder("display_files");
  for (const auto& [what, b] : bad) {
    write_file(folder + "/bad.display", b);
    // No X display is set up in this test, so the file has to be rejected by its content alone. A
    // missing file gives the same -1.
    EXPECT_EQ(display_config_apply(folder + "/bad.display"), -1) << what;
  }
  EXPECT_EQ(display_config_apply(folder + "/missing.display"), -1);
}

}  // namespace
}  // namespace ktv::test
