// Names of a downloaded pack list are outside input: only a plain relative ".fxpack" path below the
// effects folder is taken; the shader dialog's states and the inactive prefix.

#include "app/ktv_dialog_shaders2.h"
#include "app/ktv_effect_pack_download.h"

#include <gtest/gtest.h>

namespace {

// Checks the rules for names without network or window: which words of a list become a path below
// the effects folder, how a list is split, how a source becomes an address, and which state the
// shader dialog shows for a file name. The functions are called directly with tables of input and
// expected answers.
TEST(effect_pack_names, only_plain_relative_pack_paths_are_taken) {
  // Each refused row breaks the form in its own way. Three path parts pass and nine are refused,
  // which leaves the exact depth limit open.
  const struct {
    const char* word;
    const char* place;  // null: refused or no pack
  } rows[] = {
      {"ok.fxpack", "ok.fxpack"},
      {"sub/ok.fxpack", "sub/ok.fxpack"},
      {"a/b/c.fxpack", "a/b/c.fxpack"},
      {"x.FXPACK", nullptr},  // no pack: the extension's letter case is exact
      {"x.zip", nullptr},
      {"../x.fxpack", nullptr},
      {"sub/../../x.fxpack", nullptr},
      {"./x.fxpack", nullptr},
      {"/abs.fxpack", nullptr},
      {"//host/abs.fxpack", nullptr},
      {"a\\b.fxpack", nullptr},
      {"..\\x.fxpack", nullptr},
      {"C:x.fxpack", nullptr},
      {"sub//x.fxpack", nullptr},
      {".hidden.fxpack", nullptr},
      {"a\tb.fxpack", nullptr},
      {"1/2/3/4/5/6/7/8/9.fxpack", nullptr},
      {".fxpack", nullptr},
  };
  for (const auto& r : rows) {
    std::string why;
    const auto place = effect_pack_relative_path(r.word, &why);
    if (r.place) {
      ASSERT_TRUE(place.has_value()) << r.word << ": " << why;
      EXPECT_EQ(*place, r.place);
    } else {
      EXPECT_FALSE(place.has_value()) << r.word;
      // A refusal must come with a reason, and so must a word that is simply no pack, such as
      // "x.zip".
      EXPECT_FALSE(why.empty()) << r.word;
    }
  }
  // Apart from its 1107 characters this name is plain and ends in the right extension, so its
  // length alone gets it refused.
  EXPECT_FALSE(effect_pack_relative_path(std::string(1100, 'a') + ".fxpack"));
}

TEST(effect_pack_names, lists_split_at_white_space_and_sources_take_no_scheme) {
  EXPECT_EQ(effect_pack_words(" a.fxpack\r\n\tb/c.fxpack  \n\n"), (std::vector<std::string>{"a.fxpack", "b/c.fxpack"}));
  EXPECT_TRUE(effect_pack_words(" \r\n").empty());
  EXPECT_EQ(effect_pack_source_url(" packs.example.org/50/ ", "fxpack.txt"), "https://packs.example.org/50/fxpack.txt");
  EXPECT_EQ(effect_pack_source_url("", "fxpack.txt"), "");
  EXPECT_EQ(effect_pack_source_url("http://packs.example.org/", "fxpack.txt"), "");
  // This one has no double slash, so looking for "://" alone would not be enough to spot a scheme.
  EXPECT_EQ(effect_pack_source_url("file:/etc/", "fxpack.txt"), "");
}

// State and protection are separate answers: "_sys_decode.fxpack" shows as inactive and
// "0-No-Effect-copy.fxpack" as active, yet neither may be switched.
TEST(effect_pack_names, pack_states_and_the_inactive_prefix) {
  const struct {
    const char* name;
    const char* state;
    bool may_switch;
  } rows[] = {
      {"glow.fxpack", "active", true},         {"_glow.fxpack", "inactive", true},
      {"sys_decode.fxpack", "system", false},  {"_sys_decode.fxpack", "inactive", false},
      {"0-No-Effect.fxpack", "system", false}, {"0-No-Effect-copy.fxpack", "active", false},
      {"easysystem.fxpack", "active", false},  // "sys" in the middle: shown active, never switched
      {"notes.txt", "active", true},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(shader_pack_state(r.name), r.state) << r.name;
    EXPECT_EQ(!shader_pack_protected(r.name), r.may_switch) << r.name;
  }
  EXPECT_EQ(toggle_inactive_prefix("glow.fxpack"), "_glow.fxpack");
  EXPECT_EQ(toggle_inactive_prefix("_glow.fxpack"), "glow.fxpack");
  // One call takes off one underscore only, so this name still counts as inactive afterwards.
  EXPECT_EQ(toggle_inactive_prefix("__glow"), "_glow");
}

}  // namespace
