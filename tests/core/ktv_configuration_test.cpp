/*
 * Checks how the settings store reads, converts, caches, binds and saves its values, and what it
 * does with a config.xml that is absent, damaged, foreign or out of bounds. A test prepares a file
 * or uses the setters, takes a config_ref, and then compares the getter's result or the attribute
 * text held in the document. The store is shared by counted references and loads the file when it
 * comes to life, so a prepared file has to be in place before the first config_ref. Where the
 * saved file is examined afterwards, an inner block releases the reference first.
 */
#include "core/ktv_configuration.h"

#include "core/ktv_log.h"
#include "platform/user_folders.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using ktv::test::read_file;
using ktv::test::write_file;

namespace {

using config_ref = ktv_singleton_ref<ktv_configuration>;

// A store left alive by an earlier test would keep its loaded document and ignore the files of the
// next one, so the fixture insists on a reference count of zero.
class configuration_test : public ::testing::Test {
 protected:
  // The count is checked before the reset. A failed ASSERT in SetUp returns at once, and
  // GoogleTest then skips the test body, so the test does not run on foreign state.
  void SetUp() override {
    ASSERT_EQ(config_ref::count(), 0) << "a store is still held by an earlier test";
    ktv::test::reset_settings();
  }
  // The file name is appended directly, so config_directory() has to end with a separator.
  static std::string config_path() { return ktv_configuration::config_directory() + "config.xml"; }
  // The attribute text as the document holds it now.
  static std::string stored(ktv_configuration& c, const char* section, const char* key) {
    // Held until the attribute text has been copied: the returned string is built before the guard
    // is destroyed, so the pointer into the document is not used unlocked.
    std::lock_guard lock(c.lock());
    const char* text = c.find_section(section)->Attribute(key);
    // The marker keeps an absent attribute apart from one stored as empty text, which the list
    // test expects to see as "".
    return text ? text : "<missing>";
  }
};

TEST_F(configuration_test, first_run_writes_defaults_and_the_file_layout) {
  {
    config_ref c;
    // Reading an absent key also stores its default in the document. These two getters alone are
    // what put framerate 30 and posx 10 into the saved file.
    EXPECT_EQ(c->get_int("/performance/", "framerate", 30), 30);
    EXPECT_EQ(c->get_int("/windows/mainV7/", "posx", 10), 10);
    EXPECT_FALSE(fs::exists(config_path())) << "only a save creates the file";
    EXPECT_TRUE(c->save());
  }
  // Parsed by TinyXML directly, without the store, so the layout on disk is checked independently
  // of the code that wrote it.
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(config_path().c_str()));
  // ToDeclaration() gives null for any other kind of node, so the assertion below also proves that
  // the declaration comes first.
  const TiXmlDeclaration* decl = doc.FirstChild()->ToDeclaration();
  ASSERT_NE(decl, nullptr);
  EXPECT_STREQ(decl->Version(), "1.0");
  EXPECT_STREQ(decl->Encoding(), "UTF-8");
  EXPECT_STREQ(decl->Standalone(), "no");
  const TiXmlElement* top = doc.FirstChildElement("LumerantaConfiguration20")->FirstChildElement("Configuration0");
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->FirstChildElement("performance")->Attribute("framerate"), "30");
  EXPECT_STREQ(top->FirstChildElement("windows")->FirstChildElement("mainV7")->Attribute("posx"), "10");
  EXPECT_EQ(top->FirstChildElement()->ValueStr(), "performance") << "elements in order of first use";
  for (const auto& entry : fs::directory_iterator(ktv_configuration::config_directory())) {
    EXPECT_EQ(entry.path().filename(), "config.xml") << "no temporary file is left behind";
  }
}

TEST_F(configuration_test, stored_value_forms) {
  config_ref c;
  // Columns: text placed in the document, default given to the getter, value returned, text left
  // behind. "fast" has no leading number, so the default 30 is returned and also written over it;
  // "25fps" yields 25 and stays as it was.
  struct {
    const char* stored_text;
    int32_t def;
    int32_t read;
    const char* after;
  } ints[] = {
      {"fast", 30, 30, "30"},
      {"25fps", 30, 25, "25fps"},
      {" -7", 0, -7, " -7"},
      {"", 4, 4, "4"},
  };
  for (const auto& row : ints) {
    c->set_string("/forms/", "i", row.stored_text);
    c->refresh_bindings();  // clears the int cache
    EXPECT_EQ(c->get_int("/forms/", "i", row.def), row.read) << row.stored_text;
    EXPECT_EQ(stored(*c, "/forms/", "i"), row.after) << row.stored_text;
  }
  // Doubles are stored with six significant digits, so precision can be lost: 1234567 becomes
  // 1.23457e+06, which stands for 1234570.
  struct {
    double value;
    const char* text;
  } doubles[] = {{30, "30"}, {0.5, "0.5"}, {0.000015, "1.5e-05"}, {1234567, "1.23457e+06"}, {-2.25, "-2.25"}};
  for (const auto& row : doubles) {
    c->set_double("/forms/", "d", row.value);
    EXPECT_EQ(stored(*c, "/forms/", "d"), row.text);
  }
  // A number written as text replaces the one read before.
  EXPECT_EQ(c->get_int("/forms/", "n", 10), 10);
  // No refresh_bindings() stands between this write and the read, so the text write itself has to
  // displace the 10 read before.
  c->set_string("/forms/", "n", "0");
  EXPECT_EQ(c->get_int("/forms/", "n", 10), 0);
  // As with ints, an unreadable double gives the caller's default, and that default replaces the
  // text in the document.
  c->set_string("/forms/", "d", "not a number");
  EXPECT_DOUBLE_EQ(c->get_double("/forms/", "d", 2.5), 2.5);
  EXPECT_EQ(stored(*c, "/forms/", "d"), "2.5");

  // The same stored -1 is false through get_bool and true through bind_bool. Moving a reader from
  // one to the other therefore changes its result for negative numbers.
  c->set_int("/forms/", "b", -1);
  EXPECT_FALSE(c->get_bool("/forms/", "b", true)) << "get_bool tests > 0";
  static std::atomic<bool> bound{false};  // bound for the rest of the program, like every binding
  EXPECT_TRUE(c->bind_bool("/forms/", "b", false, &bound)) << "a bound bool tests != 0";

  // An empty text counts as unset: the read returns the default and writes it back.
  c->set_string("/forms/", "s", "");
  EXPECT_EQ(c->get_string("/forms/", "s", "x"), "x");
  EXPECT_EQ(stored(*c, "/forms/", "s"), "x");
  c->set_string("/forms/", "u", "Показ ü");
  EXPECT_EQ(c->get_string("/forms/", "u", "default"), "Показ ü") << "texts outside Latin-1 survive";
}

TEST_F(configuration_test, int_cache_is_cleared_only_by_int_and_bool_writes) {
  config_ref c;
  EXPECT_EQ(c->get_int("/a/", "k", 1), 1);
  // The document now holds 7, but a double write leaves the int cache alone, so the next get_int
  // still answers with the cached 1.
  c->set_double("/a/", "k", 7.0);
  EXPECT_EQ(c->get_int("/a/", "k", 1), 1);
  // A bool write to an unrelated key drops the cached ints as a whole, not just its own, and the
  // following read finds the 7 in the document.
  c->set_bool("/other/", "x", true);
  EXPECT_EQ(c->get_int("/a/", "k", 1), 7);
}

TEST_F(configuration_test, section_paths_name_one_element) {
  config_ref c;
  // Empty path parts are ignored, so leading, trailing and doubled slashes make no difference:
  // these spellings all lead to the element live inside media.
  c->set_int("/media/live", "n", 3);
  EXPECT_EQ(c->get_int("/media/live/", "n", 0), 3);
  EXPECT_EQ(c->get_int("media/live", "n", 0), 3);
  c->set_int("media//live/", "n", 4);
  EXPECT_EQ(c->get_int("/media/live", "n", 0), 4);
}

TEST_F(configuration_test, lists_and_arrays) {
  config_ref c;
  // Each number is followed by a semicolon, the last one included, and duplicates keep their
  // place.
  c->set_int_list("/l/", "k", {1, 1, 2, 2});
  EXPECT_EQ(stored(*c, "/l/", "k"), "1;1;2;2;");
  EXPECT_EQ(c->get_int_list("/l/", "k", {9}), (std::vector<int>{1, 1, 2, 2}));
  // An empty list is stored as empty text, which the next read takes as unset. A caller with a
  // non-empty default therefore cannot store "no entries": the read below gives 5, 6.
  c->set_int_list("/l/", "k", {});
  EXPECT_EQ(stored(*c, "/l/", "k"), "");
  EXPECT_EQ(c->get_int_list("/l/", "k", {5, 6}), (std::vector<int>{5, 6}));
  // A part without a leading number becomes 0 instead of being dropped, so positions are kept:
  // "1", "", "x3", "4" read as 1, 0, 0, 4. The last part needs no closing semicolon.
  c->set_string("/l/", "k", "1;;x3;4");
  EXPECT_EQ(c->get_int_list("/l/", "k", {5}), (std::vector<int>{1, 0, 0, 4}));

  EXPECT_TRUE(c->get_string_array("/arr/", "names").empty());
  {
    std::lock_guard lock(c->lock());
    EXPECT_EQ(c->find_section("/arr/")->FirstChildElement("names"), nullptr) << "reading writes nothing";
  }
  c->set_string_array("/arr/", "names", {"a", "", "c d"});
  // The second write is shorter than the first, so a name left over from the three earlier ones
  // would show up in the read below.
  c->set_string_array("/arr/", "names", {"x", "y"});
  EXPECT_EQ(c->get_string_array("/arr/", "names"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(configuration_test, sections_copy_replace_and_remove) {
  config_ref c;
  c->set_int("/tree/", "keep", 1);
  // Only the children of this element are taken over. Its own name "any" plays no part, and the
  // section's attribute keep survives the replacement.
  TiXmlElement replacement("any");
  TiXmlElement child("Device");
  child.SetAttribute("name", "cam 1");
  replacement.InsertEndChild(child);
  c->replace_section_children("/tree/", replacement);
  // Returned by value, so the copy can be examined without holding the store's lock.
  TiXmlElement copy = c->get_section_copy("/tree/");
  EXPECT_STREQ(copy.Attribute("keep"), "1");
  ASSERT_NE(copy.FirstChildElement("Device"), nullptr);
  EXPECT_STREQ(copy.FirstChildElement("Device")->Attribute("name"), "cam 1");
  c->remove_section("/tree/");
  c->refresh_bindings();
  EXPECT_EQ(c->get_int("/tree/", "keep", 5), 5);
}

TEST_F(configuration_test, bindings_follow_writes_and_keep_their_own_default) {
  // Static because the binding keeps this address and writes to it later; a local variable would
  // be gone while the binding still stood.
  static std::atomic<int32_t> framerate{0};
  config_ref c;
  EXPECT_EQ(c->bind_int("/bind/", "framerate", 30, &framerate), 30);
  c->set_int("/bind/", "framerate", 60);
  EXPECT_EQ(framerate.load(), 60);
  c->remove_section("/bind/");
  // The value is checked after a write to a different section. By then the bound variable has to
  // have gone from 60 to 30, the default given to bind_int.
  c->set_int("/elsewhere/", "x", 1);
  EXPECT_EQ(framerate.load(), 30) << "a vanished bound key comes back with its default, not 0";
}

TEST_F(configuration_test, a_missing_file_is_told_once_however_often_the_store_is_loaded_again) {
  ktv::log_detail::reset_run_state();  // a fresh run: no earlier test of this process told it
  ktv::test::log_capture log;
  // KTV_ENCODER holds no store: every access loads the file again.
  for (int access = 0; access < 3; ++access) {
    // The reference ends with each pass, the store goes with it, and the next pass loads again.
    // Three loads must still yield a single notice.
    config_ref c;
    EXPECT_TRUE(c->first_start());
    EXPECT_EQ(c->get_int("/performance/", "framerate", 30), 30);
  }
  size_t told = 0;
  // rfind with position 0 matches only at the start of the text; the comparison adds 1 or 0 to the
  // count.
  for (const std::string& notice : log.notices()) told += notice.rfind("C103: No configuration file yet", 0) == 0;
  EXPECT_EQ(told, 1u);
}

TEST_F(configuration_test, damaged_files_start_with_defaults_and_are_kept) {
  // A file cut off inside an attribute, a file of no bytes, and binary data. The explicit length 9
  // is needed because the third begins with a zero byte, at which a plain literal would end.
  const std::string cases[] = {"<LumerantaConfiguration20><Configuration0><performance framerate=\"", "",
                               std::string("\x00\x01garbage", 9)};
  for (const std::string& bytes : cases) {
    // Reset for each case, otherwise the file set aside by the previous one would be counted too
    // and the expected number of 1 would fail.
    ktv::test::reset_settings();
    write_file(config_path(), bytes);
    {
      config_ref c;
      EXPECT_EQ(c->get_int("/performance/", "framerate", 30), 30);
      EXPECT_TRUE(c->save());
    }
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(ktv_configuration::config_directory())) {
      if (entry.path().filename().string().rfind("config.xml.damaged-", 0) == 0) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u) << "the damaged file is kept beside the new one";
    EXPECT_EQ(read_file(kept[0].string()), bytes);
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(config_path().c_str())) << "the new file is whole";
  }
}

// Every form a hostile or careless hand can leave in config.xml: the store starts with defaults, keeps
// the file beside as damaged, and a later save writes a whole new file.
TEST_F(configuration_test, files_past_the_bounds_or_not_files_at_all_are_set_aside) {
  // The foreign file is a valid configuration with framerate 7. If the store followed the link,
  // the read would give 7 instead of the default 30.
  const std::string outside = ktv::test::fresh_folder("config-outside") + "/foreign.xml";
  write_file(outside,
             "<LumerantaConfiguration20><Configuration0><performance framerate=\"7\"/>"
             "</Configuration0></LumerantaConfiguration20>");
  std::string deep = "<LumerantaConfiguration20><Configuration0>";
  // 100000 opened and never closed elements make only about 300 kB, far less than the 17 MiB of
  // the oversize row, so it is the structure that sets this file aside and not its size.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  struct {
    const char* name;
    std::function<void(const std::string& path)> make;
  } rows[] = {
      {"deep nesting", [&](const std::string& p) { write_file(p, deep); }},
      {"oversize", [&](const std::string& p) { write_file(p, "<x>" + std::string(17u << 20, ' ') + "</x>"); }},
      {"binary",
       [&](const std::string& p) {
         // The literal is split after \x7f because a hex escape takes in the hex digits that
         // follow, and E is one. The length 8 keeps the two zero bytes at the end.
         write_file(p, std::string("\x7f"
                                   "ELF\x02\x01\x00\x00",
                                   8));
       }},
      {"empty", [&](const std::string& p) { write_file(p, ""); }},
      {"a folder", [&](const std::string& p) { fs::create_directories(p); }},
      {"a link out of the folder", [&](const std::string& p) { fs::create_symlink(outside, p); }},
  };
  for (const auto& row : rows) {
    ktv::test::reset_settings();
    // The folder has to exist before the row runs, since create_symlink does not create missing
    // parent folders.
    fs::create_directories(ktv_configuration::config_directory());
    row.make(config_path());
    {
      config_ref c;
      EXPECT_EQ(c->get_int("/performance/", "framerate", 30), 30) << row.name << ": defaults";
      EXPECT_TRUE(c->save()) << row.name;
    }
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(ktv_configuration::config_directory())) {
      if (entry.path().filename().string().rfind("config.xml.damaged-", 0) == 0) ++kept;
    }
    EXPECT_EQ(kept, 1) << row.name << ": the damaged file is kept beside";
    // symlink_status looks at the path itself and not at its target, so a link still in place
    // would fail here although it leads to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config_path()))) << row.name;
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(config_path().c_str())) << row.name << ": the new file is whole";
  }
  EXPECT_NE(read_file(outside).find("framerate=\"7\""), std::string::npos) << "the linked file is untouched";

  // A document of another kind is no damage: its content stays in the file beside the settings.
  ktv::test::reset_settings();
  write_file(config_path(), "<Playlist><item file=\"a.mp4\"/></Playlist>");
  {
    config_ref c;
    EXPECT_EQ(c->get_int("/performance/", "framerate", 30), 30) << "wrong root: defaults";
    EXPECT_TRUE(c->save());
  }
  EXPECT_NE(read_file(config_path()).find("a.mp4"), std::string::npos);
}

// A stored value that is no number of its key's kind gives the default and one notice naming the
// key; the decimal forms, scientific notation included, read as their value.
TEST_F(configuration_test, number_forms) {
  // Captures the notices of the whole test; the loops clear the records per row, so that each
  // count belongs to one text.
  ktv::test::log_capture log;
  config_ref c;
  // A fraction is dropped (2.9 gives 2) and a value too large is clamped (1e99 gives INT32_MAX),
  // both silently. Text without a leading number gives 30 with a notice, while empty text gives 30
  // without one because it counts as unset.
  struct {
    const char* text;
    int32_t read;
    bool notice;
  } ints[] = {
      {"1e3", 1000, false}, {"1.5E2", 150, false},      {"2.9", 2, false}, {"-4e1", -40, false},
      {"25fps", 25, false}, {"1e99", INT32_MAX, false}, {"NaN", 30, true}, {"abc", 30, true},
      {"inf", 30, true},    {"e5", 30, true},           {"-", 30, true},   {"", 30, false},
  };
  for (const auto& row : ints) {
    log.records.clear();
    c->set_string("/forms/", "i", row.text);
    c->refresh_bindings();
    EXPECT_EQ(c->get_int("/forms/", "i", 30), row.read) << row.text;
    // The repeated read must give the same value and must not add a second notice, which the count
    // of 1 below verifies.
    EXPECT_EQ(c->get_int("/forms/", "i", 30), row.read) << row.text;
    const bool named = log.contains("/forms/i");
    EXPECT_EQ(named, row.notice) << row.text;
    if (row.notice) EXPECT_EQ(log.notices().size(), 1u) << row.text << ": one notice";
  }
  // Unlike the ints, a number beyond the range is not clamped: 1e400 gives the default and a
  // notice. "0x10" reads as 0, since only the decimal digit before the x counts.
  struct {
    const char* text;
    double read;
    bool notice;
  } doubles[] = {{"1e3", 1000, false}, {"2.5", 2.5, false},   {".5", 0.5, false}, {"NaN", 0.25, true},
                 {"-inf", 0.25, true}, {"1e400", 0.25, true}, {"0x10", 0, false}, {"abc", 0.25, true}};
  for (const auto& row : doubles) {
    log.records.clear();
    c->set_string("/forms/", "d", row.text);
    EXPECT_DOUBLE_EQ(c->get_double("/forms/", "d", 0.25), row.read) << row.text;
    EXPECT_EQ(log.contains("/forms/d"), row.notice) << row.text;
  }
}

TEST_F(configuration_test, other_content_of_the_file_is_kept) {
  // There is a declaration, an element and a comment, but no settings root. TinyXML accepts
  // several top-level elements, so the store can put its own beside Other, while the declared
  // encoding becomes UTF-8.
  write_file(config_path(), "<?xml version=\"1.0\" encoding=\"WINDOWS-1252\" ?><Other a=\"1\"/><!-- note -->");
  {
    config_ref c;
    c->set_int("/x/", "y", 2);
    c->save();
  }
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(config_path().c_str()));
  EXPECT_STREQ(doc.FirstChild()->ToDeclaration()->Encoding(), "UTF-8");
  EXPECT_STREQ(doc.FirstChildElement("Other")->Attribute("a"), "1");
  EXPECT_STREQ(doc.FirstChildElement("LumerantaConfiguration20")
                   ->FirstChildElement("Configuration0")
                   ->FirstChildElement("x")
                   ->Attribute("y"),
               "2");
}

// Writes a zip with a playlist entry and, unless config_xml is null, a config.xml entry holding
// exactly those bytes.
void make_show_archive(const std::string& path, const std::string* config_xml) {
  wxFFileOutputStream file(wxString::FromUTF8(path));
  wxZipOutputStream zip(file);
  zip.PutNextEntry("playlist.xml");
  zip.Write("<Playlist/>", 11);
  if (config_xml) {
    zip.PutNextEntry("config.xml");
    zip.Write(config_xml->data(), config_xml->size());
  }
  // Close writes the archive's directory and needs the file stream, which is declared first and
  // therefore still open.
  zip.Close();
}

TEST_F(configuration_test, project_configuration_comparison) {
  const std::string folder = ktv::test::fresh_folder("project");
  const std::string with = folder + "/with.ktv", without = folder + "/without.ktv", broken = folder + "/broken.ktv";
  const std::string project_xml =
      "<?xml version=\"1.0\" ?><LumerantaConfiguration20><Configuration0><performance framerate=\"25\" "
      "scale=\"0.75\" name=\"show\"/></Configuration0></LumerantaConfiguration20>";
  const std::string bad_xml = "<LumerantaConfiguration20><Configuration0";
  make_show_archive(with, &project_xml);
  make_show_archive(without, nullptr);
  make_show_archive(broken, &bad_xml);

  config_ref c;
  int32_t sys = -1, proj = -1;
  // Without a project configuration the comparison returns false and leaves both outputs alone,
  // hence the -1 checked next.
  EXPECT_FALSE(c->compare_int("/performance/", "framerate", 30, sys, proj));
  EXPECT_EQ(sys, -1);

  EXPECT_TRUE(c->load_project_config(with));
  EXPECT_TRUE(c->has_project_config());
  EXPECT_TRUE(c->compare_int("/performance/", "framerate", 30, sys, proj));
  EXPECT_EQ(sys, 30);
  EXPECT_EQ(proj, 25);
  double dsys, dproj;
  EXPECT_TRUE(c->compare_double("/performance/", "scale", 1.0, dsys, dproj));
  EXPECT_DOUBLE_EQ(dproj, 0.75);
  std::string ssys, sproj;
  // The system document has no name, so its side of the comparison is the default "none".
  EXPECT_TRUE(c->compare_string("/performance/", "name", "none", ssys, sproj));
  EXPECT_EQ(ssys, "none");
  EXPECT_EQ(sproj, "show");
  // The default 0 differs from both 30 and 25, so the result reveals which document answered.
  EXPECT_EQ(c->get_int("/performance/", "framerate", 0), 30) << "reads go to the system document again";

  // A failed load does not keep the previous project: the configuration read from the first
  // archive is gone afterwards.
  EXPECT_FALSE(c->load_project_config(broken));
  EXPECT_FALSE(c->has_project_config());
  // Loaded again so that the next call has something to discard. An archive without config.xml
  // loads successfully, so its true result says nothing about a configuration being there.
  EXPECT_TRUE(c->load_project_config(with));
  EXPECT_TRUE(c->load_project_config(without));
  EXPECT_FALSE(c->has_project_config()) << "a show without configuration is never compared with another show's";
}

TEST_F(configuration_test, key_from_text) {
  // Letters become lower case, and the space and the # each turn into an underscore without being
  // merged. Different texts can therefore share a key: "Out 2" and "Out#2" both give out_2.
  EXPECT_EQ(ktv_configuration::config_key_from_text("My Camera #1"), "my_camera__1");
  EXPECT_EQ(ktv_configuration::config_key_from_text("Out 2"), "out_2");
  EXPECT_EQ(ktv_configuration::config_key_from_text("Ü"), "__") << "each byte of a non-ASCII letter";
}

TEST_F(configuration_test, concurrent_use_from_threads) {
  // Held for the whole test, so the threads' short-lived references share one store instead of
  // releasing and loading it again.
  config_ref c;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) {
        config_ref local;
        // Each thread has its own key, k0 to k5, and must read back what it just wrote, although
        // the int writes of the others keep clearing the shared cache.
        local->set_int("/threads/", "k" + std::to_string(t), i);
        ASSERT_EQ(local->get_int("/threads/", "k" + std::to_string(t), -1), i);
        // This key is common to the six threads, and whichever reads it first also writes the
        // default into the document.
        local->get_string("/threads/", "s", "text");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(c->get_int("/threads/", "k0", -1), 299);
}

}  // namespace
