// The show archive through the editor document: entry names and order, the file checked by unzip
// and xmllint, a round trip, a failing document save that leaves the old archive as it was, and
// damaged or hostile archives refused (or their members skipped) while the open show stays.

#include "editor/ktv_editor.h"
#include "editor/ktv_showarchive.h"

#include "controls/control_test_support.h"
#include "core/ktv_file_io.h"
#include "show_archive_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

using ktv::test::command_output;
using namespace ktv::test::show_archive;

namespace {

// The central directory entry of the first member named name.
size_t central_entry_of(const std::string& zip, const std::string& name) {
  // The scan runs over the raw bytes, so a match counts as the member's record only if the name
  // stored behind it agrees too.
  const std::string signature("PK\x01\x02", 4);
  for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
    // The name's length is a little-endian 16-bit number at offset 28 of the record, and the name
    // itself starts at 46. The casts keep a char of 0x80 or more from turning negative. For
    // "ktv_saved.kqs" the bytes 0D 00 give 13.
    const size_t length = uint8_t(zip[at + 28]) | uint8_t(zip[at + 29]) << 8;
    if (zip.compare(at + 46, length, name) == 0) return at;
  }
  // This marks the test as failed but does not stop it: the caller goes on with offset 0.
  ADD_FAILURE() << "no member " << name;
  return 0;
}

TEST_F(showarchive_test, saved_archive_lists_entries_in_order_and_passes_unzip_and_xmllint) {
  docs.fill("a-");
  const std::string path = folder + "/show.ktv";
  ASSERT_TRUE(editor->save_path(path));
  EXPECT_EQ(editor->project_base_path(), folder + "/");

  // `-Z1` prints bare names in directory order, one a line, so the comparison catches a wrong
  // order and an extra member as well as a missing one.
  const std::string listing = command_output("unzip -Z1 '" + path + "'");
  EXPECT_EQ(listing,
            "ktv_saved.kqs\nktv_saved.ktvpreload\nktv_saved.ktvplaylist\nktv_saved.ktvkeystone2\n"
            "ktv_saved.audioanalyzer\nconfig.xml\n");
  EXPECT_NE(command_output("unzip -t '" + path + "' 2>&1").find("No errors detected"), std::string::npos);
  // "Defl:N" in the method column shows that at least one member is really compressed, not just
  // stored.
  EXPECT_NE(command_output("unzip -v '" + path + "'").find("Defl:N"), std::string::npos);
  const std::string out = folder + "/x/";
  command_output("unzip -q -d '" + out + "' '" + path + "'");
  for (const char* entry : {"ktv_saved.kqs", "ktv_saved.ktvpreload", "ktv_saved.ktvplaylist", "ktv_saved.ktvkeystone2",
                            "ktv_saved.audioanalyzer", "config.xml"}) {
    // `xmllint --noout` prints no document and exits with 0 if the member is well-formed; `out`
    // already ends in a slash.
    EXPECT_EQ(std::system(("xmllint --noout '" + out + entry + "' 2>/dev/null").c_str()), 0) << entry;
  }
  EXPECT_EQ(ktv::test::read_file(out + "ktv_saved.ktvplaylist"), "<doc>a-playlist</doc>\n");
}

TEST_F(showarchive_test, round_trip_restores_every_document_and_leaves_them_untitled) {
  docs.fill("one-");
  const std::string path = folder + "/show.ktv";
  ASSERT_TRUE(editor->save_path(path));
  // Different texts go in between save and load; without them the check below would pass even if
  // the load did nothing.
  docs.fill("two-");
  ASSERT_TRUE(editor->load_path(path));
  for (text_document* d : {&docs.set, &docs.preloads, &docs.playlist, &docs.keystone, &docs.analyser}) {
    EXPECT_EQ(d->content, "one-" + d->key_name());
    // Loaded from a temporary member: a later save of the document alone asks for a file.
    EXPECT_TRUE(d->current_file().empty());
  }
  // The editor itself does take the archive's path, unlike its documents.
  EXPECT_EQ(editor->current_file(), path);
}

// What the archive does not hold is not opened: neither the documents' members nor its settings
// (the show before had some, which are forgotten).
TEST_F(showarchive_test, missing_entry_keeps_that_document_and_temporary_files_are_gone) {
  const std::string with_settings = folder + "/with-settings.ktv";
  ktv::test::write_file(
      with_settings,
      make_zip({{"ktv_saved.kqs", "<doc>set</doc>\n"},
                {"config.xml", "<LumerantaConfiguration20><Configuration0/></LumerantaConfiguration20>"}}));
  ASSERT_TRUE(editor->load_path(with_settings));
  // Settings have to be present here, or their absence after the second load would prove nothing.
  ASSERT_TRUE(ktv_singleton_ref<ktv_configuration>()->has_project_config());
  const std::string path = folder + "/partial.ktv";
  ktv::test::write_file(path, make_zip({{"ktv_saved.kqs", "<doc>set-from-file</doc>\n"}}));
  // Filled after the first load, so a document the partial archive lacks can be told by its
  // "open-" text.
  docs.fill("open-");
  ktv::test::log_capture log;
  ASSERT_TRUE(editor->load_path(path));
  EXPECT_EQ(docs.set.content, "set-from-file");
  EXPECT_EQ(docs.playlist.content, "open-playlist");
  EXPECT_FALSE(ktv_singleton_ref<ktv_configuration>()->has_project_config());
  // An absent member is a normal case and must not be logged as a file that failed to open.
  for (const ktv::test::log_capture::record& r : log.records) {
    EXPECT_EQ(r.text.find("can't open"), std::string::npos) << r.text;
  }
}

TEST_F(showarchive_test, failing_document_save_fails_the_save_and_leaves_the_old_archive_identical) {
  docs.fill("good-");
  const std::string path = folder + "/show.ktv";
  ASSERT_TRUE(editor->save_path(path));
  const std::string before = ktv::test::read_file(path);
  docs.fill("new-");
  // One document refuses while the others could still be saved; the archive must not end up with
  // some "new-" members beside old ones.
  docs.keystone.fail_save = true;
  ktv::test::log_capture log;
  EXPECT_FALSE(editor->save_path(path));
  EXPECT_TRUE(log.contains("V005"));
  EXPECT_EQ(ktv::test::read_file(path), before);
}

TEST_F(showarchive_test, hash_in_the_path_gives_v004_and_writes_nothing) {
  ktv::test::log_capture log;
  const std::string path = folder + "/bad#name.ktv";
  EXPECT_FALSE(editor->save_path(path));
  EXPECT_TRUE(log.contains("V004: Filename / filepath contains '#', cannot store to this location."));
  struct stat st {};
  // A non-zero result means that not even an empty file was left at the refused path.
  EXPECT_NE(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(editor->project_base_path().empty());
}

// Every damaged or hostile archive: refused ones keep the open show; skipped members land nowhere.
TEST_F(showarchive_test, damaged_and_hostile_archives) {
  const std::string good = make_zip({{"ktv_saved.kqs", "<doc>new-set</doc>\n"}, {"config.xml", "<a/>"}});
  std::string crc = good;
  // Offset 16 of the directory record holds the CRC-32. One flipped bit makes it disagree with the
  // data, which stays intact.
  crc[central_entry_of(crc, "ktv_saved.kqs") + 16] ^= 0x01;
  std::string huge = good;
  const size_t entry = central_entry_of(huge, "ktv_saved.kqs");
  // Offset 24 holds the unpacked size, here made 0xF0F0F0F0, about 4 GB for a document of 19
  // bytes.
  for (int i = 0; i < 4; ++i) huge[entry + 24 + i] = char(0xF0);
  // Within the bound, but far more than its few packed bytes hold: refused as damaged, at the cost
  // of what really unpacks (the claim is never allocated first).
  std::string overclaimed = good;
  const size_t claimed = central_entry_of(overclaimed, "ktv_saved.kqs") + 24;
  // Written lowest byte first: 200,000,000 is 0x0BEBC200, so the bytes are 00 C2 EB 0B.
  for (int i = 0; i < 4; ++i) overclaimed[claimed + i] = char((200000000u >> (8 * i)) & 0xFF);
  // Each member carries its own text, so the set's content afterwards tells which one was taken.
  // Of the two with the plain name the first must win: "inside", not "second".
  const std::string escape = make_zip({{"../ktv_saved.kqs", "<doc>out</doc>\n"},
                                       {"/tmp/ktv_saved.kqs", "<doc>abs</doc>\n"},
                                       {"sub/../../ktv_saved.kqs", "<doc>up</doc>\n"},
                                       {"C:ktv_saved.kqs", "<doc>drive</doc>\n"},
                                       {"sub\\..\\..\\ktv_saved.kqs", "<doc>back</doc>\n"},
                                       {"sub/", ""},
                                       {"ktv_saved.kqs", "<doc>inside</doc>\n"},
                                       {"ktv_saved.kqs", "<doc>second</doc>\n"}});
  // The end record: its two member counts and the directory's size.
  const size_t end = good.rfind(std::string("PK\x05\x06", 4));
  const auto set16 = [](std::string& zip, size_t at, uint32_t v) {
    zip[at] = char(v & 0xFF), zip[at + 1] = char(v >> 8);
  };
  std::string undercounted = good;
  // The end record holds the count twice, at offsets 8 and 10. Both go from 2 to 1, so that they
  // still agree with each other.
  set16(undercounted, end + 8, 1), set16(undercounted, end + 10, 1);
  // Counting one member and sized for its record alone: the second record lies between the
  // directory and the end record.
  std::string short_directory = undercounted;
  // Offsets found in `good` hold for the altered copy too, since the changes overwrite bytes and
  // never move them.
  const size_t first = central_entry_of(good, "ktv_saved.kqs"), second = central_entry_of(good, "config.xml");
  // The directory's size is a 32-bit field at offset 12. Setting its low half is enough, as the
  // high half is zero in so small an archive.
  set16(short_directory, end + 12, uint32_t(second - first));
  // An end record without a comment takes 22 bytes: the signature's 4 and 18 zeros, which give
  // counts, size and offset of 0.
  const std::string bare_end = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct row {
    const char* what;
    std::string bytes;
    bool loads;
    // A part of the expected log text, not the whole line.
    const char* message;
    const char* set_after;
  };
  const row rows[] = {
      {"truncated", good.substr(0, good.size() / 2), false, "LS104", "open-set"},
      {"flipped CRC", crc, false, "CRC", "open-set"},
      {"huge claimed size", huge, false, "LS104", "open-set"},
      {"claims more than it holds", overclaimed, false, "does not unpack to its size", "open-set"},
      {"not a zip", "just some text, no archive at all", false, "not a zip archive", "open-set"},
      {"empty file", "", false, "LS104", "open-set"},
      {"empty archive", make_zip({}), false, "LS104: The show archive", "open-set"},
      {"bare end record", bare_end, false, "holds no members", "open-set"},
      {"directory counts fewer members than it holds", undercounted, false, "more than the 1 members", "open-set"},
      {"directory stops short of its end record", short_directory, false, "does not end at its end record", "open-set"},
      {"path, folder and duplicate members", escape, true, "LS105", "inside"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string sandbox = ktv::test::fresh_folder("hostile");
    // The archive lies one folder down, so a member "../ktv_saved.kqs" unpacked beside it would
    // land in the sandbox itself, where the last check looks.
    const std::string path = sandbox + "/in/show.ktv";
    ktv::test::write_file(path, r.bytes);
    docs.fill("open-");
    // A new capture for each row keeps an earlier row's message from satisfying this one.
    ktv::test::log_capture log;
    EXPECT_EQ(editor->load_path(path), r.loads);
    EXPECT_TRUE(log.contains(r.message));
    EXPECT_EQ(docs.set.content, r.set_after);
    // This holds for the row that loads as well, because its archive has no playlist member.
    EXPECT_EQ(docs.playlist.content, "open-playlist");
    struct stat st {};
    EXPECT_NE(::stat((sandbox + "/ktv_saved.kqs").c_str(), &st), 0);
  }
}

TEST(showarchive_names, entry_name_is_ktv_saved_and_the_text_after_the_last_star) {
  EXPECT_EQ(show_archive_entry_name("*.kqs"), "ktv_saved.kqs");
  EXPECT_EQ(show_archive_entry_name("*.dmxmappings"), "ktv_saved.dmxmappings");
  // The last star is at index 4, so ".b" is appended and the first pattern is ignored.
  EXPECT_EQ(show_archive_entry_name("*.a;*.b"), "ktv_saved.b");
}

TEST_F(showarchive_test, a_load_empties_the_set_and_rebuilds_the_script_heap_before_any_document_reads) {
  docs.fill("a-");
  const std::string path = folder + "/show.ktv";
  ASSERT_TRUE(editor->save_path(path));
  std::vector<std::string> steps;
  const auto loads = [&] { return docs.set.loads + docs.preloads.loads + docs.playlist.loads + docs.keystone.loads; };
  // The count is taken at the moment of the call, so "after 0" proves that none of the counted
  // documents had been read yet.
  editor->links.clear_set = [&] { steps.push_back("clear set after " + std::to_string(loads())); };
  editor->links.recreate_script_heap = [&] { steps.push_back("heap after " + std::to_string(loads())); };
  ASSERT_TRUE(editor->load_path(path));
  // Comparing the whole list also fixes the order of the two steps and that each runs once.
  EXPECT_EQ(steps, (std::vector<std::string>{"clear set after 0", "heap after 0"}));
  // The analyser is not in the sum, so 4 stands for one load of each of the other documents.
  EXPECT_EQ(loads(), 4);
}

}  // namespace
