// Loading a show archive whole or not at all: members unpacking past the archive's bound are
// refused before they are unpacked, a load that fails on the way (a damaged member, no memory)
// leaves every document, the show's folder and its file as they were, members this program has no
// document for (also those in subfolders) come back byte for byte at the next save, the show counts
// as changed exactly when a save would write otherwise, and the temporary folders a crashed run left
// are removed.

#include "editor/ktv_editor.h"
#include "editor/ktv_showarchive.h"
#include "core/ktv_frame_clock.h"

#include "show_archive_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using ktv::test::command_output;
using namespace ktv::test::show_archive;

namespace {

TEST_F(showarchive_test, members_unpacking_past_the_archive_bound_are_refused_before_they_are_unpacked) {
  // Six members of 250 MiB of zeros (each within the member bound), packed to a few hundred kB:
  // together far past the 512 MiB the archive may unpack to.
  const t_raw_member zeros = deflated_zeros("", 250u << 20);
  std::vector<t_raw_member> members;
  for (const char* name : {"ktv_saved.kqs", "ktv_saved.ktvpreload", "ktv_saved.ktvplaylist", "ktv_saved.ktvkeystone2",
                           "ktv_saved.audioanalyzer", "config.xml"}) {
    members.push_back(zeros);
    members.back().name = name;
  }
  const std::string path = folder + "/bomb.ktv";
  ktv::test::write_file(path, zip_of_raw_members(members));
  ASSERT_LT(fs::file_size(path), 4u << 20);
  docs.fill("open-");
  ktv::test::log_capture log;
  ktv::test::reset_peak_memory();
  const uint64_t held = ktv::test::memory_held_bytes();
  EXPECT_FALSE(editor->load_path(path));
  EXPECT_LT(ktv::test::peak_memory_bytes() - held, uint64_t(128) << 20) << "refused before a member is unpacked";
  EXPECT_LT(ktv::test::peak_memory_bytes(), ktv::test::kHostileInputMemoryBound);
  EXPECT_TRUE(log.contains("LS104"));
  EXPECT_TRUE(log.contains("bytes together"));
  EXPECT_EQ(docs.set.content, "open-set");

  // The bound is a setting: 1 MiB refuses an archive of two 600 kB members.
  ktv_singleton_ref<ktv_configuration>()->set_int("/filesaving/", "showarchive_max_unpacked_mb", 1);
  const std::string small = folder + "/small.ktv";
  ktv::test::write_file(small, make_zip({{"ktv_saved.kqs", "<doc>" + std::string(600000, 's') + "</doc>\n"},
                                         {"ktv_saved.ktvplaylist", "<doc>" + std::string(600000, 'p') + "</doc>\n"}}));
  EXPECT_FALSE(editor->load_path(small));
  ktv_singleton_ref<ktv_configuration>()->set_int("/filesaving/", "showarchive_max_unpacked_mb", 512);
  EXPECT_TRUE(editor->load_path(small));
}

// A show B whose playlist member cannot be loaded, or whose load runs out of memory, after the set
// and the preloads of B have already loaded: the open show A stays whole, with its file.
TEST_F(showarchive_test, a_load_that_fails_on_the_way_leaves_the_open_show_and_its_file_as_they_were) {
  std::string title = "none";
  editor->links.set_current_file = [&](const std::string& file) { title = file; };
  editor->links.current_file = [&] { return title; };
  docs.fill("a-");
  const std::string a = folder + "/a.ktv";
  ASSERT_TRUE(editor->save_path(a));
  ASSERT_TRUE(editor->load_path(a));
  docs.playlist.content = "a-playlist-edited";
  for (const std::string& playlist : {std::string("<x"), std::string("<doc>no memory</doc>\n")}) {
    SCOPED_TRACE(playlist);
    const std::string b = folder + "/b.ktv";
    ktv::test::write_file(b, make_zip({{"ktv_saved.kqs", "<doc>b-set</doc>\n"},
                                       {"ktv_saved.ktvpreload", "<doc>b-preload</doc>\n"},
                                       {"ktv_saved.ktvplaylist", playlist},
                                       {"ktv_saved.ktvkeystone2", "<doc>b-keystone</doc>\n"}}));
    ktv::test::log_capture log;
    EXPECT_FALSE(editor->load_path(b));
    EXPECT_TRUE(log.contains("LS107: The show archive " + b + " was not loaded"));
    EXPECT_EQ(docs.set.content, "a-set");
    EXPECT_EQ(docs.preloads.content, "a-preload");
    EXPECT_EQ(docs.playlist.content, "a-playlist-edited");
    EXPECT_EQ(docs.keystone.content, "a-keystone2");
    EXPECT_EQ(title, a) << "the title bar keeps the open show's file";
    EXPECT_EQ(editor->current_file(), a);
    EXPECT_EQ(editor->project_base_path(), folder + "/");
    EXPECT_TRUE(docs.set.current_file().empty());
  }
  // Saving now writes show A, never a mix.
  ASSERT_TRUE(editor->save(false));
  EXPECT_EQ(command_output("unzip -p '" + a + "' ktv_saved.ktvplaylist"), "<doc>a-playlist-edited</doc>\n");
  EXPECT_EQ(command_output("unzip -p '" + a + "' ktv_saved.kqs"), "<doc>a-set</doc>\n");
}

TEST_F(showarchive_test, members_without_a_document_here_are_saved_again_byte_for_byte) {
  docs.fill("a-");
  const std::vector<std::pair<std::string, std::string>> members = {
      {"ktv_saved.kqs", "<doc>set</doc>\n"},
      {"ktv_saved.ktvpreload", "<doc>preload</doc>\n"},
      {"ktv_saved.ktvplaylist", "<doc>playlist</doc>\n"},
      {"ktv_saved.ktvkeystone2", "<doc>keystone</doc>\n"},
      {"ktv_saved.audioanalyzer", "<doc>analyser</doc>\n"},
      {"ktv_saved.dmxmappings", "<dmx>\x01\x02 bytes of the DMX lines\r\n</dmx>"},
      {"ktv_saved.midimappings", std::string("MIDI\0lines", 10)},
      {"ktv_saved.keyboardmappings", "<iomappings><iomapline keyA=\"1\"/></iomappings>"},
      {"ktv_saved.wiimappings", "wii"},
      {"ktv_saved.timermappings", "timer"},
      {"ktv_saved.tuiomappings", "tuio"},
      {"config.xml", "<LumerantaConfiguration20/>"},
      {"notes.txt", "a member of a later version"},
      // Members in subfolders, whatever their names, are kept where they lie; none is loaded.
      {"later/", ""},
      {"later/extra.bin", std::string("\x00\xff extra bytes\n", 15)},
      {"later/deeper/ktv_saved.kqs", "<doc>not the set</doc>\n"},
      {"sp\xc3\xa4ter/notes.txt", "named in UTF-8"},
  };
  const std::string path = folder + "/every.ktv";
  ktv::test::write_file(path, make_zip(members));
  ASSERT_TRUE(editor->load_path(path));
  docs.playlist.content = "changed";
  const std::string saved = folder + "/saved.ktv";
  ASSERT_TRUE(editor->save_path(saved));
  // Every member read back as the archive holds it: names (the UTF-8 one too, which unzip would
  // show in its locale) and bytes.
  t_show_archive_contents contents;
  std::string error;
  ASSERT_TRUE(show_archive_read(saved, {}, {}, contents, error)) << error;
  std::vector<std::string> names;
  for (const t_show_archive_member& m : contents.others) names.push_back(m.name);
  std::vector<std::string> expected_names;
  for (const auto& [name, bytes] : members) expected_names.push_back(name);
  ASSERT_EQ(names, expected_names);
  for (const t_show_archive_member& m : contents.others) {
    if (m.name == "config.xml") continue;
    const auto it =
        std::find_if(members.begin(), members.end(), [&](const auto& member) { return member.first == m.name; });
    EXPECT_EQ(m.bytes, m.name == "ktv_saved.ktvplaylist" ? "<doc>changed</doc>\n" : it->second) << m.name;
  }
  EXPECT_EQ(docs.set.content, "set") << "a member in a subfolder is no document";
  EXPECT_NE(command_output("unzip -t '" + saved + "' 2>&1").find("No errors detected"), std::string::npos);
}

// The show is changed exactly when a save would write otherwise than when it was loaded or saved:
// the mark of a load is taken once a frame has passed and the preload places are in, an edit made
// and taken back is no change, the settings the show carries count, a document that cannot be
// written counts as changed, and a save marks what it wrote.
TEST_F(showarchive_test, the_show_is_changed_when_a_save_would_write_otherwise) {
  std::string settings = "/performance/ framerate 30\n";
  editor->links.show_settings = [&] { return settings; };
  bool preloads_pending = false;
  editor->links.preload_loading_pending = [&] { return preloads_pending; };
  const auto next_frame = [] { ++g_frame_counter; };
  docs.fill("a-");
  const std::string a = folder + "/a.ktv";
  ASSERT_TRUE(editor->save_path(a));
  ASSERT_TRUE(editor->load_path(a));
  EXPECT_FALSE(editor->settle_show_mark()) << "the frame of the load is not over";
  next_frame();
  preloads_pending = true;
  EXPECT_FALSE(editor->settle_show_mark()) << "the preload places are still to fill";
  docs.preloads.content = "a-preload-filled";
  EXPECT_TRUE(editor->changed_show_parts().empty()) << "no mark yet: the show is still arriving";
  preloads_pending = false;
  ASSERT_TRUE(editor->settle_show_mark());
  EXPECT_FALSE(editor->settle_show_mark()) << "taken once";
  using parts = std::vector<std::string>;
  EXPECT_EQ(editor->changed_show_parts(), parts{});

  docs.playlist.content = "a-playlist-edited";
  EXPECT_EQ(editor->changed_show_parts(), parts{"playlist"});
  docs.playlist.content = "a-playlist";
  EXPECT_EQ(editor->changed_show_parts(), parts{}) << "an edit taken back";
  settings = "/performance/ framerate 25\n";
  docs.keystone.content = "moved";
  EXPECT_EQ(editor->changed_show_parts(), (parts{"mapping", "settings"}));
  docs.keystone.content = "a-keystone2";
  settings = "/performance/ framerate 30\n";
  docs.set.fail_save = true;
  EXPECT_EQ(editor->changed_show_parts(), parts{"set"}) << "what cannot be written may differ";
  docs.set.fail_save = false;

  // A save marks what it wrote, at once.
  docs.analyser.content = "new-analyser";
  ASSERT_TRUE(editor->save(false));
  EXPECT_EQ(editor->changed_show_parts(), parts{});
  docs.analyser.content = "newer-analyser";
  EXPECT_EQ(editor->changed_show_parts(), parts{"audio analyzer"});
}

TEST(showarchive_temp_folders, those_of_ended_runs_are_removed_and_those_of_running_ones_stay) {
  std::string base = wxFileName::GetTempDir().utf8_string();
  if (base.empty()) base = "/tmp";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // its process id now belongs to no running program
  const std::string ended = base + "/ktv_show_" + std::to_string(child) + "_Ab12Cd";
  const std::string running = base + "/ktv_show_" + std::to_string(::getpid()) + "_Ef34Gh";
  const std::string other = base + "/ktv_show_notes";
  for (const std::string& f : {ended, running, other}) {
    fs::create_directories(f);
    ktv::test::write_file(f + "/ktv_saved.kqs", "<doc>left</doc>");
  }
  show_archive_remove_stale_temp_folders();
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running + "/ktv_saved.kqs"));
  EXPECT_TRUE(fs::exists(other + "/ktv_saved.kqs"));
  fs::remove_all(running);
  fs::remove_all(other);
}

}  // namespace
