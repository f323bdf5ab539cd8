// Mapping lines: the mapping element, the rebuilt table, de-duplication, mapping files and the
// stored form of line scripts.
#include "core/ktv_folders.h"
#include "io/ktv_iobase.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_sanitizer.h"
#include "support/ktv_test_env.h"
#include "io/io_test_support.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ktv::test {
namespace {

class mapping : public io_test {};

std::vector<std::string> receivers_of(const TiXmlElement& element) {
  std::vector<std::string> out;
  for (const TiXmlElement* c = element.FirstChildElement(); c; c = c->NextSiblingElement()) {
    out.push_back(std::string(c->Attribute("receiver") ? c->Attribute("receiver") : "") + ":" +
                  (c->Attribute("type") ? c->Attribute("type") : ""));
  }
  return out;
}

TEST_F(mapping, rebuild_reads_each_attribute_with_its_default) {
  test_device device;
  EXPECT_EQ(iobase_mappings_section_path(&device), "/midimappings/config0/");
  set_lines(device, R"(<iomapline keyA="0" keyB="7" receiver="/ktv/a" delta="0.3" time="500" type="1"/>)"
                    R"(<iomapline keyA="0" keyB="8" receiver="/ktv/b" delta="0.3" time="500" type="3"/>)"
                    R"(<iomapline keyA="1" keyB="9"/>)"
                    R"(<iomapline keyA="x" keyB="9" type="1.5" delta="y"/>)");
  struct row {
    int32_t a, b;
    int32_t type;
    double delta, time;
    std::string receiver;
  };
  const row rows[] = {
      {0, 7, 1, 0, 0, "/ktv/a"},      // pass value: delta and time dropped
      {0, 8, 3, 0.3, 500, "/ktv/b"},  // go to keeps them
      {1, 9, 1, 0, 0, ""},            // no receiver attribute: empty, not "[no receiver]"
      {-33, 9, 1, 0, 0, ""},          // unreadable numbers keep the defaults
  };
  for (const row& r : rows) {
    ASSERT_TRUE(device.has_key(r.a, r.b)) << r.a << "/" << r.b;
    const t_iomapline& line = device.mapping_table().at(r.a).at(r.b).lines.at(0);
    EXPECT_EQ(line.type, r.type) << r.b;
    EXPECT_DOUBLE_EQ(line.delta, r.delta) << r.b;
    EXPECT_DOUBLE_EQ(line.time, r.time) << r.b;
    EXPECT_EQ(line.receiver, r.receiver) << r.b;
  }
  EXPECT_EQ(t_iomapline().receiver, "[no receiver]");
  EXPECT_FLOAT_EQ(device.get_last_value(0, 7), 0);  // mapped, never sent
  EXPECT_FLOAT_EQ(device.get_last_value(5, 5), IO_NO_VALUE);
  EXPECT_DOUBLE_EQ(iobase_get_value(&device, 5, 5), 0);
  EXPECT_DOUBLE_EQ(iobase_get_value(nullptr, 0, 7), 0);
}

TEST_F(mapping, copycontainer_keeps_the_last_of_equal_key_and_receiver) {
  struct row {
    const char* lines;
    std::vector<std::string> kept;
  };
  const row rows[] = {
      {R"(<iomapline keyA="0" keyB="65" receiver="/ktv/playlist" type="1"/>)"
       R"(<iomapline keyA="0" keyB="65" receiver="/ktv/playlist" type="12"/>)",
       {"/ktv/playlist:12"}},
      {R"(<iomapline keyA="0" keyB="65" receiver="/ktv/playlist" type="1"/>)"
       R"(<iomapline keyA="0" keyB="65" receiver="/ktv/Playlist" type="12"/>)",
       {"/ktv/playlist:1", "/ktv/Playlist:12"}},
      {R"(<iomapline keyA="0" keyB="1" receiver="/a" type="1"/><iomapline keyA="0" keyB="2" receiver="/a" type="2"/>)"
       R"(<iomapline keyA="0" keyB="1" receiver="/a" type="3"/>)",
       {"/a:2", "/a:3"}},
  };
  for (const row& r : rows) {
    test_device device;
    TiXmlDocument doc;
    doc.Parse((std::string("<any>") + r.lines + "</any>").c_str());
    device.learn_list = {1, 2};
    device.apply_copycontainer(*doc.RootElement());
    EXPECT_TRUE(device.learn_list.empty());
    EXPECT_EQ(receivers_of(iobase_get_mappings_xml(&device)), r.kept) << r.lines;
  }
}

TEST_F(mapping, files_round_trip_and_a_bad_file_keeps_the_lines) {
  test_device device;
  const std::string script = iobase_script_encode("function on_trigger(v) { print_console(v); }");
  const std::string stored = R"(<iomapline keyA="0" keyB="7" receiver="/ktv/a &amp; &quot;b&quot;" script=")" + script +
                             R"(" delta="0" time="0" type="1"/>)";
  set_lines(device, stored + R"(<iomapline keyA="0" keyB="8" receiver="/ktv/c" script="not base64!" type="1"/>)");
  EXPECT_EQ(device.mapping_table().at(0).at(7).lines[0].script, "function on_trigger(v) { print_console(v); }");
  EXPECT_EQ(device.mapping_table().at(0).at(8).lines[0].script, "");  // undecodable: no script

  const std::string folder = fresh_folder("maps") + "/";
  ASSERT_TRUE(device.save_file(folder + "one.midimappings"));
  set_lines(device, "");
  EXPECT_FALSE(device.has_key(0, 9));
  ASSERT_TRUE(device.load_file(folder + "one.midimappings"));
  const TiXmlElement back = iobase_get_mappings_xml(&device);
  const TiXmlElement* first = back.FirstChildElement("iomapline");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->Attribute("script")), script);  // the attribute comes back as it was
  EXPECT_EQ(std::string(first->NextSiblingElement()->Attribute("script")), "not base64!");
  EXPECT_EQ(std::string(first->Attribute("receiver")), "/ktv/a & \"b\"");

  // A root of another name loads its children all the same.
  std::ofstream(folder + "other.xml")
      << R"(<?xml version="1.0"?><whatever><iomapline keyA="2" keyB="3" receiver="/x"/></whatever>)";
  ASSERT_TRUE(device.load_file(folder + "other.xml"));
  EXPECT_TRUE(device.has_key(2, 3));

  // A mapping document nested 100,000 deep (the parser recurses once per level) and one of a million
  // empty elements are refused before they are parsed.
  std::string deep = "<m>", wide = "<m>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 3000000; ++i) wide += "<a/>";
  wide += "</m>";
  for (const std::string& bad : {std::string("<broken"), std::string(), std::string("just text"), deep, wide}) {
    std::ofstream(folder + "bad.xml") << bad;
    log_capture log;
    EXPECT_FALSE(device.load_file(folder + "bad.xml")) << bad.substr(0, 20);
    EXPECT_TRUE(log.contains("IO011: Could not open mappings - file, possibly malformed xml")) << bad.substr(0, 20);
    EXPECT_EQ(receivers_of(iobase_get_mappings_xml(&device)), std::vector<std::string>{"/x:"}) << bad.substr(0, 20);
  }
  log_capture log;
  EXPECT_FALSE(device.load_file(folder + "missing.xml"));
  EXPECT_TRUE(log.contains("IO011"));
}

// Mapping documents cost what their lines do: at most 65,536 lines, counted before a larger one is
// parsed, and every line copied a bounded number of times, whatever the lines share.
TEST_F(mapping, mapping_documents_are_bounded_by_their_lines_and_cost_what_they_hold) {
  const std::string folder = fresh_folder("bounded-maps") + "/";
  const auto lines = [](size_t count, bool one_key_pair) {
    std::string text = "<?xml version=\"1.0\"?>\n<config0>";
    for (size_t i = 0; i < count; ++i) {
      const size_t a = one_key_pair ? 1 : i / 128, b = one_key_pair ? 7 : i % 128;
      text += "<iomapline keyA=\"" + std::to_string(a) + "\" keyB=\"" + std::to_string(b) +
              "\" receiver=\"/ktv/track/1/layer/" + std::to_string(i) +
              "/opacity\" delta=\"0\" time=\"0\" type=\"1\"/>\n";
    }
    return text + "</config0>";
  };
  struct row {
    const char* what;
    std::string text;
    bool loads;
    size_t kept;          // lines in the settings afterwards
    uint64_t most_bytes;  // the peak may grow by at most this much
  };
  const row rows[] = {
      // A line costs about a kilobyte as TinyXML holds it, in the document read and in the settings.
      {"65,536 distinct lines, at the bound", lines(65536, false), true, 65536, 320ull << 20},
      {"65,537 lines", lines(65537, false), false, 1, 200ull << 20},
      // 17 MB: refused by its count before TinyXML holds it, within a few times its size.
      {"230,000 lines of 17 MB", lines(230000, false), false, 1, 4 * 17ull << 20},
      // Lines of one key pair: the receiver table keeps a key pair per receiver, not a copy of the
      // key pair's lines for each of them (which would hold 12.5 million lines here).
      {"5,000 lines of one key pair", lines(5000, true), true, 5000, 64ull << 20},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_device device;
    set_lines(device, R"(<iomapline keyA="9999" keyB="3" receiver="/before"/>)");
    const std::string path = folder + "lines.midimappings";
    write_file(path, r.text);
    log_capture log;
    ::malloc_trim(0);  // what earlier rows freed is not counted as held
    const uint64_t held = memory_held_bytes();
    reset_peak_memory();
    EXPECT_EQ(device.load_file(path), r.loads);
    // The sanitizer's red zones around TinyXML's many small blocks take about as much again.
    EXPECT_LT(peak_memory_bytes(), held + r.most_bytes * (kAddressSanitizerBuild ? 3 : 1));
    const TiXmlElement now = iobase_get_mappings_xml(&device);
    size_t count = 0;
    for (const TiXmlElement* c = now.FirstChildElement(); c; c = c->NextSiblingElement()) ++count;
    EXPECT_EQ(count, r.kept);
    if (r.loads) {
      EXPECT_TRUE(device.mapping_table().at(9999).at(3).lines.empty()) << "the lines before are replaced";
      device.send_named("/ktv/track/1/layer/4999/opacity", 0.5);
      ASSERT_EQ(device.sent.size(), 1u);
      EXPECT_EQ(device.sent[0],
                std::make_tuple(r.kept == 5000 ? 1 : 4999 / 128, r.kept == 5000 ? 7 : 4999 % 128, 0.5f));
    } else {
      EXPECT_TRUE(log.contains("IO011: Could not open mappings - file, possibly malformed xml"));
      EXPECT_FALSE(device.mapping_table().at(9999).at(3).lines.empty()) << "the lines before stay";
    }
  }
}

TEST_F(mapping, script_codec_round_trips_every_text_and_refuses_damage) {
  std::string long_utf8;
  for (int i = 0; i < 400; ++i) long_utf8 += "// Grüße aus Köln 日本語 " + std::to_string(i * 7919 % 1000) + "\n";
  for (const std::string& text : {std::string("function on_trigger(v) { print_console(v); }"), std::string("x"),
                                  std::string("ääääääääääääääää"), long_utf8}) {
    const std::string encoded = iobase_script_encode(text);
    EXPECT_FALSE(encoded.empty());
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(iobase_script_decode(encoded), text) << text.substr(0, 20);
  }
  EXPECT_EQ(iobase_script_encode(""), "");
  const std::string good = iobase_script_encode("function on_always() {}");
  for (const std::string& damaged : {good.substr(0, 8) + "\n" + good.substr(8), std::string("%%%%"),
                                     std::string("AAAA"), good.substr(0, good.size() / 2), std::string()}) {
    EXPECT_EQ(iobase_script_decode(damaged), "") << damaged;
  }
}

TEST_F(mapping, removing_a_key_pair_drops_its_lines_everywhere) {
  test_device device;
  set_lines(device, R"(<iomapline keyA="0" keyB="65" receiver="/a"/><iomapline keyA="0" keyB="66" receiver="/b"/>)"
                    R"(<iomapline keyA="0" keyB="65" receiver="/c"/>)");
  device.remove_key_mappings(0, 65);
  EXPECT_EQ(receivers_of(iobase_get_mappings_xml(&device)), std::vector<std::string>{"/b:"});
  EXPECT_TRUE(device.mapping_table().at(0).at(65).lines.empty());
  EXPECT_FALSE(device.is_mapped(0, 65));
  EXPECT_TRUE(device.is_mapped(0, 66));
}

TEST_F(mapping, double_precision_marks_the_pair_and_its_low_byte) {
  test_device device;
  set_lines(device,
            R"(<iomapline keyA="1" keyB="10" receiver="/a" type="11"/><iomapline keyA="1" keyB="20" receiver="/b"/>)");
  EXPECT_TRUE(device.is_double_precision(1, 10));
  EXPECT_TRUE(device.is_double_precision_low_byte(1, 11));
  EXPECT_FALSE(device.is_double_precision(1, 20));
  EXPECT_TRUE(device.is_mapped(1, 11));  // the low byte counts as mapped
  set_lines(device, "");
  EXPECT_FALSE(device.is_double_precision(1, 10));  // the cache goes with every rebuild
}

TEST_F(mapping, named_sends_use_the_lower_case_receiver_and_missing_devices_send_nothing) {
  test_device device;
  set_lines(device, R"(<iomapline keyA="2" keyB="5" receiver="/ktv/Layer/1"/>)");
  device.send_named("/ktv/Layer/1", 0.5);
  EXPECT_TRUE(device.sent.empty());
  device.send_named("/ktv/layer/1", 0.5);
  ASSERT_EQ(device.sent.size(), 1u);
  EXPECT_EQ(device.sent[0], std::make_tuple(2, 5, 0.5f));
  EXPECT_FALSE(io_send_dmx(3, 1));
  g_iomidi = &device;
  EXPECT_TRUE(io_send_midi(4.9, 7.2, 0, 0.25));
  g_iomidi = nullptr;
  EXPECT_EQ(device.sent.back(), std::make_tuple(4, 7, 0.25f));
  EXPECT_FALSE(io_send_midi(1, 2, 0, 1));
}

TEST_F(mapping, preset_maps_are_the_xml_names_of_the_kind_folder) {
  test_device device;
  std::vector<std::string> names{"stale"};
  const std::string folder = app_relative_path("./skin/") + "io/midi/";
  if (std::filesystem::exists(folder)) GTEST_SKIP() << "a preset folder of the program is in the way";
  device.list_preset_maps(names);
  EXPECT_TRUE(names.empty());  // no folder: nothing, and no log line
  std::filesystem::create_directories(folder + "sub");
  for (const char* f : {"Midimap_Standard.xml", "notes.txt", "sub/Deeper.xml", "Second.xml"})
    std::ofstream(folder + f) << "<x/>";
  device.list_preset_maps(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Midimap_Standard", "Second"}));
  // Only what the test made goes; folders above it only when left empty.
  std::filesystem::remove_all(folder);
  std::error_code ec;
  std::filesystem::remove(app_relative_path("./skin/") + "io", ec);
  std::filesystem::remove(app_relative_path("./skin"), ec);
}

}  // namespace
}  // namespace ktv::test
