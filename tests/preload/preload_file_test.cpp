// The preload file reader on its own: which "place" lists it takes and how many places they need,
// and the files it refuses whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preload/ktv_preloadfile.h"

namespace {

// Entries become elements in the order given, so a case can list places out of order. "-" leaves
// the attribute out, while "" writes an empty one, and the table expects different results for the
// two. Text goes in unescaped: an entry must not hold quotes, "<" or "&".
std::string file_with_places(const std::vector<std::string>& places, const std::string& root = kPreloadFileRoot) {
  std::string text = "<" + root + " version=\"5006\">";
  for (const std::string& p : places)
    text += p == "-" ? "<clipdescription/>" : "<clipdescription place=\"" + p + "\"/>";
  text += "<tabs><first_tab/></tabs></" + root + ">";
  return text;
}

struct places_case {
  const char* name;
  std::vector<std::string> places;  // "-": no "place" attribute
  bool accepted;
  // The larger of the highest place + 1 and the number of descriptions: {0, 5, 2} needs 5 + 1 = 6,
  // and {1, 1, 1} needs 3 although its highest place gives only 2. Compared for accepted lists
  // only.
  int32_t places_needed;
  // Ascending and without repeats, whatever the order in the file.
  std::vector<int32_t> described;
};

TEST(preload_file, place_lists) {
  // "10000000" fits an int32_t and so tests the place limit, while "2147483648" is one more than
  // an int32_t can hold.
  const places_case cases[] = {
      {"in order with gaps", {"0", "2", "5"}, true, 6, {0, 2, 5}},
      {"out of order: the highest decides", {"0", "5", "2"}, true, 6, {0, 2, 5}},
      {"missing place reads as 0", {"-", "3"}, true, 4, {0, 3}},
      {"repeated place: the later wins, the count stays", {"1", "1", "1"}, true, 3, {1}},
      {"none", {}, true, 0, {}},
      {"highest allowed", {std::to_string(kPreloadPlaceLimit - 1)}, true, kPreloadPlaceLimit, {kPreloadPlaceLimit - 1}},
      {"negative", {"0", "-1"}, false, 0, {}},
      {"past the limit", {std::to_string(kPreloadPlaceLimit)}, false, 0, {}},
      {"huge", {"10000000"}, false, 0, {}},
      {"overflowing", {"2147483648"}, false, 0, {}},
      {"not a number", {"two"}, false, 0, {}},
      {"number with a tail", {"3x"}, false, 0, {}},
      {"fraction", {"1.5"}, false, 0, {}},
      {"empty text", {""}, false, 0, {}},
      {"blank before", {" 1"}, false, 0, {}},
  };
  for (const places_case& c : cases) {
    SCOPED_TRACE(c.name);
    t_preload_file file;
    // A value no case's file contains, so a refused parse that wrote to the version would show.
    file.version = -7;
    std::string reason;
    // Fatal on purpose: the checks below depend on which way the parse went.
    ASSERT_EQ(preload_file_parse(file_with_places(c.places), file, reason), c.accepted) << reason;
    if (!c.accepted) {
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(file.version, -7);  // left as it was
      continue;
    }
    EXPECT_EQ(file.version, 5006);
    EXPECT_EQ(file.places_needed, c.places_needed);
    std::vector<int32_t> described;
    for (const auto& [place, element] : file.descriptions) described.push_back(place);
    EXPECT_EQ(described, c.described);
    EXPECT_TRUE(file.tabs.has_value());
  }
}

TEST(preload_file, damaged_foreign_and_truncated_files_are_refused) {
  const std::string good = file_with_places({"0", "1"});
  std::string deep = "<lumeranta_preload_file>";
  // As many closing tags follow as opening ones, so the text stays well-formed and only its depth
  // stands out.
  for (int i = 0; i < 400; ++i) deep += "<a>";
  for (int i = 0; i < 400; ++i) deep += "</a>";
  deep += "</lumeranta_preload_file>";
  // The NUL case passes its length, 24 + 1 + 25 = 50 bytes, because a string built from the bare
  // literal would end at the NUL and lose the closing tag.
  const std::pair<const char*, std::string> cases[] = {
      {"foreign root", file_with_places({"0"}, "lumeranta_playlist")},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"not xml", "just some text"},
      {"nul byte", std::string("<lumeranta_preload_file>\0</lumeranta_preload_file>", 50)},
      {"nested too deep", deep},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    t_preload_file file;
    std::string reason;
    EXPECT_FALSE(preload_file_parse(text, file, reason));
    EXPECT_FALSE(reason.empty());
  }
}

// What a file may hold is bounded, not only its bytes: a movie path at most 4,096 bytes, a tab title
// at most 64 KiB, at most kPreloadTabLimit tabs.
TEST(preload_file, paths_titles_and_tabs_past_their_bounds_are_refused) {
  const auto file = [](const std::string& movie, int tabs, const std::string& title) {
    std::string text = "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\"><Clip movie=\"" + movie +
                       "\"/></clipdescription><tabs><first_tab/>";
    // The index keeps titles distinct and counts towards their length: 65,535 letters plus "0"
    // make exactly 64 KiB, and one letter more is past it. The first_tab element comes on top of
    // these tabs, so the case at the bound also shows that it does not use up the limit.
    for (int i = 0; i < tabs; ++i) text += "<tab title=\"" + title + std::to_string(i) + "\"/>";
    return text + "</tabs></lumeranta_preload_file>";
  };
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"a path of 4,096 bytes", file(std::string(4096, 'p'), 1, "t"), true},
      {"a path of 4,097 bytes", file(std::string(4097, 'p'), 1, "t"), false},
      {"a path of 60 MB", file(std::string(60u << 20, 'p'), 1, "t"), false},
      {"a title of 64 KiB", file("a.png", 1, std::string((64u << 10) - 1, 't')), true},
      {"a title past 64 KiB", file("a.png", 1, std::string(64u << 10, 't')), false},
      {"tabs at the bound", file("a.png", kPreloadTabLimit, "t"), true},
      {"200,000 tabs", file("a.png", 200000, "t"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t_preload_file out;
    std::string reason;
    // Not fatal, so one wrong bound does not hide the results of the cases after it.
    EXPECT_EQ(preload_file_parse(c.text, out, reason), c.accepted) << reason;
  }
}

TEST(preload_file, a_version_that_is_not_a_number_reads_as_zero) {
  t_preload_file file;
  std::string reason;
  // The root has no children, so this also covers a file without a tabs element, which
  // file_with_places never produces.
  ASSERT_TRUE(preload_file_parse("<lumeranta_preload_file version=\"new\"/>", file, reason));
  EXPECT_EQ(file.version, 0);
  EXPECT_EQ(file.places_needed, 0);
  EXPECT_FALSE(file.tabs.has_value());
}

}  // namespace
