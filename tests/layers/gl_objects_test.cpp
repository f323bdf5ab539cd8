// GL objects are made and deleted only in src/gl/: everywhere else an owner holds a handle from
// there. The check lists every call that makes, deletes or asks after a GL object by hand in src/ and
// apps/ outside src/gl/, naming its file and line; snippets show what it finds and what it lets be.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "layers/ktv_source_tree.h"

namespace fs = std::filesystem;

namespace {

using ktv::test::joined;
using ktv::test::kSourceRoot;
using ktv::test::read_text;

// The calls in text that make, delete or probe a GL object, as "where:line: the line"; a // comment
// is not read.
std::vector<std::string> gl_object_calls(const std::string& where, const std::string& text) {
  static const std::regex call(
      R"(\bgl(Gen(?!erateMipmap)[A-Z]\w*|Delete[A-Z]\w*|Create[A-Z]\w*|FenceSync)\s*\(|\bglIsTexture\b)");
  std::vector<std::string> found;
  size_t start = 0;
  int line = 1;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string code = text.substr(start, end - start);
    const size_t comment = code.find("//");
    if (comment != std::string::npos) code.resize(comment);
    if (std::regex_search(code, call)) found.push_back(where + ":" + std::to_string(line) + ": " + code);
    start = end + 1;
    ++line;
  }
  return found;
}

TEST(layers, no_gl_object_is_made_or_deleted_by_hand_outside_the_gl_folder) {
  std::vector<std::string> found;
  for (const char* top : {"src", "apps"}) {
    const fs::path root = kSourceRoot / top;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inl")) continue;
      const std::string rel = fs::relative(entry.path(), kSourceRoot).generic_string();
      if (rel.rfind("src/gl/", 0) == 0) continue;
      for (std::string& f : gl_object_calls(rel, read_text(entry.path()))) found.push_back(std::move(f));
    }
  }
  EXPECT_TRUE(found.empty()) << "GL objects made or deleted by hand (hold a handle from src/gl/):\n" << joined(found);
}

TEST(layers, the_gl_object_check_names_each_call_by_file_and_line) {
  struct t_case {
    const char* code;
    bool found;
  };
  const t_case cases[] = {
      {"  glGenTextures(1, &t);", true},
      {"  if (t) glDeleteTextures(1, &t);", true},
      {"glGenBuffers (2, pbos);", true},
      {"  glDeleteSync(fence);", true},
      {"  GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);", true},
      {"  if (glIsTexture(t)) return t;", true},
      {"  GLuint p = glCreateProgram();", true},
      {"  list = glGenLists(1);", true},
      {"  glGenerateMipmap(GL_TEXTURE_2D);", false},
      {"  bool ready = glGenBuffers != nullptr;", false},
      {"  texture_.create();  // was glGenTextures(1, &t)", false},
      {"  glBindTexture(GL_TEXTURE_2D, t.get());", false},
  };
  for (const t_case& c : cases) {
    const std::vector<std::string> found = gl_object_calls("src/x/y.cpp", std::string("\n") + c.code);
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.code;
    if (!found.empty()) EXPECT_EQ(found[0].rfind("src/x/y.cpp:2: ", 0), 0u) << found[0];
  }
}

}  // namespace
