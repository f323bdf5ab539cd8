// GLSL programs: compiling, the source-keyed cache that survives restarts, and the error report.

#include "gl/ktv_glslproxy.h"
#include "gl/ktv_shadercache.h"

#include "gl/gl_render_target.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ktv::test::log_capture;

// ftransform() applies the fixed-function matrices, which SetUp leaves at identity, so vertex
// coordinates reach the rasteriser as clip coordinates.
const char* kVertex = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
// The uniform goes straight into red, so a pixel read back shows both which program ran and which
// value it was given.
const char* kFragment =
    "#version 120\nuniform float level;\nvoid main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0); }\n";
// Green with no red at all: a draw that took this program instead of kFragment reads red 0 and
// fails the colour checks.
const char* kOtherFragment = "#version 120\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// Searched for in the log to tell a real compile from a cache hit, so it has to stay a substring
// of what compileProgram logs.
const char* kNoCacheHit = "ktv_glslproxy::compileProgram: NO cache hit";

// Slot 0 holds the vertex stage and slot 1 the fragment stage; the other slots keep their default
// value.
t_shader_sources sources_of(const char* vertex, const char* fragment) {
  t_shader_sources s;
  s.sources[0] = vertex;
  s.sources[1] = fragment;
  return s;
}

// Counts the records that contain the text; a record holding it twice still counts once.
size_t count_of(const log_capture& log, const std::string& fragment) {
  size_t n = 0;
  for (const auto& r : log.records) n += r.text.find(fragment) != std::string::npos;
  return n;
}

// Directory iteration has no defined order, hence the sort. This iterator constructor throws when
// the folder does not exist.
std::vector<std::string> cache_files() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ktv::shadercache::folder()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class glslproxy : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(64, 64);
    // A fresh run: nothing compiled, nothing stored.
    ktv::shadercache_detail::forget_all();
    // With an error code, remove_all reports a failure there instead of throwing out of SetUp.
    std::error_code ec;
    fs::remove_all(ktv::shadercache::folder(), ec);
    // The stored files are loaded by the first proxy of a run, so one still alive from elsewhere
    // would keep a test from seeing that load.
    ASSERT_EQ(ktv_glslproxy::alive(), 0);
  }
  void TearDown() override { ktv::shadercache_detail::forget_all(); }

  // Ends the "run": the last proxy is gone, so the cache is written; then the in-memory cache goes as
  // it does when the process ends.
  static void restart() { ktv::shadercache_detail::forget_all(); }

  // Draws a full-target quad with the program and reads the centre pixel.
  static ktv::test::rgba draw_with(ktv_glslproxy& proxy, float level) {
    // Each call makes its own 8 x 8 target, and begin() sets the viewport to match, so draws do
    // not affect each other.
    ktv::test::gl_render_target target(8, 8);
    target.begin();
    {
      // The inner block ends the use of the program before the target is unbound and read.
      ktv_glsl_use_scope use(proxy);
      use.set_float("level", level);
      // The corners run round the edge of the square, as a fan needs: the triangles 0-1-2 and
      // 0-2-3 together cover the whole clip square, and so pixel (4, 4).
      const float quad[8] = {-1, -1, -1, 1, 1, 1, 1, -1};
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(2, GL_FLOAT, 0, quad);
      glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    target.end();
    return target.pixel(4, 4);
  }
};

TEST_F(glslproxy, identical_sources_share_one_program_and_only_the_first_compiles) {
  log_capture log;
  // Both proxies stay alive through the whole test, so the equal program names below mean one
  // shared object and not a name reused after a deletion.
  ktv_glslproxy a, b;
  ASSERT_TRUE(a.compileProgram("first", sources_of(kVertex, kFragment)));
  ASSERT_TRUE(b.compileProgram("second", sources_of(kVertex, kFragment)));
  EXPECT_TRUE(a.compiled && b.compiled);
  EXPECT_NE(a.program, 0u);
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(count_of(log, kNoCacheHit), 1u);
  EXPECT_TRUE(log.errors().empty());

  const ktv::test::rgba pixel = draw_with(b, 0.5f);
  // 0.5 of 255 is 127.5, which a driver may store as 127 or 128.
  EXPECT_NEAR(pixel.r, 128, 1);
  EXPECT_EQ(pixel.g, 0);

  EXPECT_EQ(b.get_uniform_location("no_such_uniform"), -1);
  // Asked twice on purpose: a name already found to be missing must go on giving -1.
  EXPECT_EQ(b.get_uniform_location("no_such_uniform"), -1);
  EXPECT_GE(b.get_uniform_location("level"), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(glslproxy, key_ignores_absent_stages_but_a_hit_needs_the_same_sources) {
  t_shader_sources with_empty = sources_of(kVertex, kFragment);
  with_empty.sources[4] = "";
  EXPECT_EQ(ktv::shadercache::key_of(with_empty.sources),
            ktv::shadercache::key_of(sources_of(kVertex, kFragment).sources));

  // Swapped stages have the same XOR key; they are not the same program.
  const t_shader_sources forward = sources_of(kVertex, kFragment);
  const t_shader_sources swapped = sources_of(kFragment, kVertex);
  ASSERT_EQ(ktv::shadercache::key_of(forward.sources), ktv::shadercache::key_of(swapped.sources));
  ktv_glslproxy a;
  ASSERT_TRUE(a.compileProgram("forward", forward));
  EXPECT_EQ(ktv::shadercache::find(forward.sources), a.program);
  // The keys were just shown to be equal, so only a comparison of the sources themselves can turn
  // this lookup into a miss, which is reported as program 0.
  EXPECT_EQ(ktv::shadercache::find(swapped.sources), 0u);
}

TEST_F(glslproxy, programs_survive_a_restart_through_one_file_each) {
  {
    // The block destroys both proxies at its end, which is what writes the files listed below.
    ktv_glslproxy a, b;
    ASSERT_TRUE(a.compileProgram("a", sources_of(kVertex, kFragment)));
    ASSERT_TRUE(b.compileProgram("b", sources_of(kVertex, kOtherFragment)));
  }
  const std::vector<std::string> expected = {
      std::to_string(ktv::shadercache::key_of(sources_of(kVertex, kFragment).sources)) + ".ktv_shadercache",
      std::to_string(ktv::shadercache::key_of(sources_of(kVertex, kOtherFragment).sources)) + ".ktv_shadercache"};
  // The names are decimal keys whose order is not known beforehand, so they are sorted as
  // cache_files() sorts its own.
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(cache_files(), sorted);

  restart();
  // Starts after the restart, so the "NO cache hit" records of the first run are not counted.
  log_capture log;
  ktv_glslproxy c;  // the first proxy of the run compiles what the files hold
  // Both entries are there before any compileProgram call: creating the proxy was enough to load
  // them.
  EXPECT_EQ(ktv::shadercache::size(), 2u);
  ASSERT_TRUE(c.compileProgram("c", sources_of(kVertex, kFragment)));
  EXPECT_EQ(count_of(log, kNoCacheHit), 0u);
  EXPECT_NE(c.program, 0u);
  // Full red shows that the program from kFragment came back, not the green one stored beside it.
  EXPECT_NEAR(draw_with(c, 1.0f).r, 255, 1);
  EXPECT_TRUE(log.errors().empty());
}

TEST_F(glslproxy, stale_or_damaged_cache_files_are_ignored_with_a_notice) {
  const t_shader_sources wanted = sources_of(kVertex, kFragment);
  const uint32_t key = ktv::shadercache::key_of(wanted.sources);
  const std::string dir = ktv::shadercache::folder();
  // Named and keyed for the wanted program, but holding other sources (an edited or stale file).
  ktv::shadercache::t_cache_file stale{key, {kVertex, kOtherFragment, "", "", ""}};
  ktv::test::write_file(dir + std::to_string(key) + ".ktv_shadercache", ktv::shadercache::encode_file(stale));
  // The explicit length covers 4 raw bytes and the 7 letters of "garbage". The last escape ends at
  // the g, which is not a hex digit.
  ktv::test::write_file(dir + "1.ktv_shadercache", std::string("\x01\x02\x03\x04garbage", 11));
  std::string cut = ktv::shadercache::encode_file({5, {"abc", "", "", "", ""}});
  // Drops the last two bytes of a well-formed image, as a write that was cut off would.
  cut.resize(cut.size() - 2);
  ktv::test::write_file(dir + "5.ktv_shadercache", cut);

  // Must exist before the proxy, since the files are read and reported while the first proxy is
  // constructed.
  log_capture log;
  ktv_glslproxy proxy;
  EXPECT_EQ(ktv::shadercache::size(), 0u);
  // One notice for each of the three files written above.
  EXPECT_EQ(log.notices().size(), 3u);
  ASSERT_TRUE(proxy.compileProgram("wanted", wanted));
  EXPECT_EQ(count_of(log, kNoCacheHit), 1u) << "the stale entry must not be taken";
  EXPECT_NEAR(draw_with(proxy, 1.0f).r, 255, 1) << "the program is the wanted one, not the stale one";
  EXPECT_TRUE(log.errors().empty());
  // The damaged files were moved aside, so the next start does not report them again.
  for (const std::string& name : cache_files()) EXPECT_NE(fs::path(name).extension(), ".ktv_shadercache") << name;
}

TEST_F(glslproxy, a_compile_error_names_the_shader_and_the_drivers_text) {
  // The syntax error stands on the third line, which is the number the report has to quote below.
  const char* broken = "#version 120\nvoid main() {\n  gl_FragColor = vec4(1.0) +* 2;\n}\n";
  log_capture log;
  ktv_glslproxy proxy;
  EXPECT_FALSE(proxy.compileProgram("effects/broken_blur", sources_of(kVertex, broken)));
  EXPECT_FALSE(proxy.compiled);
  EXPECT_EQ(proxy.program, 0u);
  ASSERT_EQ(log.errors().size(), 1u);
  const std::string report = log.errors()[0];
  EXPECT_NE(report.find("Shader Load Error:"), std::string::npos) << report;
  // The numbers 0 and 1 are the slots that sources_of fills.
  EXPECT_NE(report.find("effects/broken_blur/Shader type/0/Shader type/1.fxpack"), std::string::npos) << report;
  EXPECT_NE(report.find("error"), std::string::npos) << "the driver's text: " << report;
  // The quoted line follows its number and two tabs and keeps its own two-space indentation.
  EXPECT_NE(report.find("(3)\t\t  gl_FragColor = vec4(1.0) +* 2;"), std::string::npos) << report;

  // Not cached: the next attempt compiles and reports again.
  EXPECT_FALSE(proxy.compileProgram("effects/broken_blur", sources_of(kVertex, broken)));
  // The log still holds the first report, so a second one brings the total to 2; a remembered
  // failure that stayed silent would leave it at 1.
  EXPECT_EQ(log.errors().size(), 2u);
  EXPECT_EQ(ktv::shadercache::size(), 0u);
}

TEST_F(glslproxy, shader_files_are_read_with_their_encoding) {
  const std::string dir = ktv::test::fresh_folder("shader_files");
  // Three things to normalise at once: a UTF-8 byte-order mark, a CRLF line end and a missing
  // final newline. The text expected below has no mark, a plain newline and one added at the end.
  ktv::test::write_file(dir + "/a.vert",
                        std::string("\xEF\xBB\xBF") + "#version 120\r\nvoid main() { gl_Position = ftransform(); }");
  // UTF-16LE with a byte-order mark.
  std::string utf16 = "\xFF\xFE";
  // Little-endian UTF-16 puts the low byte first, so a zero after each character is enough, but
  // only while the source is plain ASCII.
  for (char c : std::string(kOtherFragment)) utf16 += std::string{c, '\0'};
  ktv::test::write_file(dir + "/a.frag", utf16);
  EXPECT_EQ(read_shader_file(dir + "/a.vert"), "#version 120\nvoid main() { gl_Position = ftransform(); }\n");
  // This source already ends in a newline, and no second one is added.
  EXPECT_EQ(read_shader_file(dir + "/a.frag"), kOtherFragment);
  // A file that cannot be found gives an empty text, not an exception.
  EXPECT_EQ(read_shader_file(dir + "/missing.frag"), "");

  log_capture log;
  ktv_glslproxy proxy;
  // Takes the same two files through to a compiled program, so text left undecoded would fail here
  // too.
  EXPECT_TRUE(proxy.load_shader_files("files", dir + "/a.vert", dir + "/a.frag"));
  EXPECT_TRUE(log.errors().empty());
}

}  // namespace
