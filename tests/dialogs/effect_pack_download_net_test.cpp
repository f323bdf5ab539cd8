// The effect pack download against an HTTPS server of the test on 127.0.0.1: the packs of the list
// land in the effects folder byte for byte, a name that climbs out is never asked for nor written,
// a missing, oversized or stalled pack fails without touching the pack that was there, and a server
// whose certificate is unknown is refused.

#include "app/ktv_effect_pack_download.h"
#include "support/ktv_https_test_server.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ktv::test::https_test_server;
using ktv::test::test_certificate;
namespace fs = std::filesystem;

// Runs the pack download over real HTTPS and judges it from four sides: the events it reports, the
// files on disk, the paths the server was asked for and the log. download() wires the three event
// callbacks into a t_seen and hands that record back once the run has returned. The tests lay out
// old packs first, start a server with scripted answers, call download() and then compare. Two
// certificates made once for the suite are shared: each run trusts the first, and a server that
// presents the second must be refused.
struct t_seen {
  std::vector<std::string> names;
  // A row that never reported a state has no key here, so at() in the tests throws instead of
  // comparing an empty list.
  std::map<size_t, std::vector<std::string>> states;  // row: the words shown, in order
  // An empty string means the list was read without error, so the field starts with other text: a
  // run that never calls finished cannot pass as a success.
  std::string list_error = "<not finished>";
};

// The callbacks hold references to the local record, so the run must have made its last call to
// them by the time it returns. The options come by value, and a caller's limits on size and
// stalling are kept.
t_seen download(const https_test_server& server, const std::string& effects, const std::string& ca_file,
                t_pack_download_options options = {}) {
  t_seen seen;
  t_pack_download_events events;
  events.listed = [&](const std::vector<std::string>& names) { seen.names = names; };
  events.changed = [&](size_t row, t_pack_state state) { seen.states[row].push_back(pack_state_word(state)); };
  events.finished = [&](const std::string& error) { seen.list_error = error; };
  options.list.ca_file = options.pack.ca_file = ca_file;
  options.list.connect_timeout_ms = options.pack.connect_timeout_ms = 5000;
  t_pack_download download;
  const std::string source = server.base_url().substr(std::string("https://").size());
  run_effect_pack_download(source, effects, options, events, download);
  return seen;
}

// The tool prints the digest, a space and the file name; what stands before the first space is the
// digest. The path goes into single quotes for the shell, so it must not hold one itself.
std::string sha256(const std::string& path) {
  const std::string out = ktv::test::command_output("sha256sum '" + path + "'");
  return out.substr(0, out.find(' '));
}

// Lists regular files only, so an empty folder left behind does not show. The order of a directory
// walk is unspecified, hence the sort before the result is compared with a fixed list.
std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) found.push_back(fs::relative(e.path(), folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class effect_pack_download : public ::testing::Test {
 protected:
  // Called once before the first test of the suite, which is why the certificates are static: they
  // belong to no single test object, and the tests only read them.
  static void SetUpTestSuite() {
    const std::string folder = ktv::test::fresh_folder("pack-download-certificates");
    trusted_ = new test_certificate(ktv::test::make_test_certificate(folder, "trusted"));
    stranger_ = new test_certificate(ktv::test::make_test_certificate(folder, "stranger"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete stranger_;
  }
  static test_certificate* trusted_;
  static test_certificate* stranger_;
};
test_certificate* effect_pack_download::trusted_ = nullptr;
test_certificate* effect_pack_download::stranger_ = nullptr;

TEST_F(effect_pack_download, the_listed_packs_land_below_the_effects_folder_and_nothing_outside) {
  const std::string home = ktv::test::fresh_folder("pack-download-good");
  // The effects folder lies two levels below home, so "../escape.fxpack" would land in
  // home/program, still inside the tree that files_below(home) lists at the end.
  const std::string effects = home + "/program/effects";
  fs::create_directories(effects);
  // An older active pack is replaced; its inactive twin stays beside it.
  ktv::test::write_file(effects + "/glow.fxpack", "old glow");
  ktv::test::write_file(effects + "/_glow.fxpack", "inactive glow");
  std::string glow(200000, '\0');
  // The values run 3, 10, 17 and so on modulo 256. As 7 is odd, each 256 bytes in a row hold every
  // byte value once, zero and line breaks included, so a copy that stops at a zero or converts
  // line ends changes the digest.
  for (size_t i = 0; i < glow.size(); ++i) glow[i] = static_cast<char>(i * 7 + 3);
  const std::string blur = "PK\x03\x04 blur pack";
  ktv::test::write_file(home + "/served-glow", glow);
  ktv::test::write_file(home + "/served-blur", blur);
  // The list mixes CR LF, a tab and spaces as separators. The climbing name has an answer under
  // both "/../escape.fxpack" and "/escape.fxpack", so if it were asked for, with or without the
  // dots resolved, it would succeed and show up; its failure can then only come from the refusal.
  https_test_server server(
      *trusted_, {{"/fxpack.txt",
                   {https_test_server::ok_answer("glow.fxpack\r\nreadme.txt x.FXPACK\tsub/blur.fxpack ../escape.fxpack "
                                                 "/etc/abs.fxpack a\\b.fxpack missing.fxpack\n")}},
                  {"/glow.fxpack", {https_test_server::ok_answer(glow)}},
                  {"/sub/blur.fxpack", {https_test_server::ok_answer(blur)}},
                  {"/../escape.fxpack", {https_test_server::ok_answer("escaped")}},
                  {"/escape.fxpack", {https_test_server::ok_answer("escaped")}}});
  ktv::test::log_capture log;
  const t_seen seen = download(server, effects, trusted_->cert_file);

  EXPECT_EQ(seen.list_error, "");
  // Eight words give six rows: "readme.txt" and "x.FXPACK" are no packs and drop out, while
  // refused names keep their row. The row numbers below count in this list, so "missing.fxpack" is
  // row 5.
  EXPECT_EQ(seen.names, (std::vector<std::string>{"glow.fxpack", "sub/blur.fxpack", "../escape.fxpack",
                                                  "/etc/abs.fxpack", "a\\b.fxpack", "missing.fxpack"}));
  using words = std::vector<std::string>;
  // A pack that was asked for reports "done" and then its outcome, even after a 404; a refused
  // name goes straight to "fail".
  EXPECT_EQ(seen.states.at(0), (words{"done", "success"}));
  EXPECT_EQ(seen.states.at(1), (words{"done", "success"}));
  EXPECT_EQ(seen.states.at(2), (words{"fail"})) << "refused, never asked";
  EXPECT_EQ(seen.states.at(3), (words{"fail"}));
  EXPECT_EQ(seen.states.at(4), (words{"fail"}));
  EXPECT_EQ(seen.states.at(5), (words{"done", "fail"})) << "404";
  EXPECT_EQ(sha256(effects + "/glow.fxpack"), sha256(home + "/served-glow"));
  EXPECT_EQ(sha256(effects + "/sub/blur.fxpack"), sha256(home + "/served-blur"));
  EXPECT_EQ(ktv::test::read_file(effects + "/_glow.fxpack"), "inactive glow");
  EXPECT_EQ(files_below(home),
            (std::vector<std::string>{"program/effects/_glow.fxpack", "program/effects/glow.fxpack",
                                      "program/effects/sub/blur.fxpack", "served-blur", "served-glow"}))
      << "nothing outside the effects folder, no temporary file left";
  // The comparison is exact, so it also proves the order: the list first, then the accepted packs
  // in list order, each asked for once.
  EXPECT_EQ(server.asked(),
            (std::vector<std::string>{"/fxpack.txt", "/glow.fxpack", "/sub/blur.fxpack", "/missing.fxpack"}));
  for (const char* refused : {"../escape.fxpack", "/etc/abs.fxpack", "a\\b.fxpack"}) {
    EXPECT_TRUE(log.contains(std::string("FX011: Effect pack ") + refused)) << refused;
  }
  EXPECT_TRUE(log.contains("FX012: Effect pack missing.fxpack was not downloaded")) << "the 404 is logged";
}

TEST_F(effect_pack_download, oversized_stalled_and_untrusted_answers_write_nothing) {
  const std::string home = ktv::test::fresh_folder("pack-download-bounded");
  const std::string effects = home + "/effects";
  fs::create_directories(effects);
  ktv::test::write_file(effects + "/big.fxpack", "the pack that was there");
  ktv::test::write_file(effects + "/slow.fxpack", "the slow pack that was there");
  https_test_server server(*trusted_, {{"/fxpack.txt", {https_test_server::ok_answer("big.fxpack slow.fxpack")}},
                                       {"/big.fxpack", {https_test_server::ok_answer(std::string(5000, 'b'))}},
                                       {"/slow.fxpack", {"", https_test_server::t_mode::answer_nothing}}});
  t_pack_download_options options;
  // The big pack's 5000 bytes exceed this bound of 4096, and the one second below ends the wait
  // for the server that answers nothing.
  options.pack.max_body_bytes = 4096;
  options.pack.stall_seconds = 1;
  ktv::test::log_capture log;
  t_seen seen = download(server, effects, trusted_->cert_file, options);
  // Only the last state counts here; which states came before it is left open.
  EXPECT_EQ(seen.states.at(0).back(), "fail");
  EXPECT_EQ(seen.states.at(1).back(), "fail");
  EXPECT_EQ(ktv::test::read_file(effects + "/big.fxpack"), "the pack that was there");
  EXPECT_EQ(ktv::test::read_file(effects + "/slow.fxpack"), "the slow pack that was there");
  EXPECT_EQ(files_below(effects), (std::vector<std::string>{"big.fxpack", "slow.fxpack"}));
  EXPECT_TRUE(log.contains("longer than 4096 bytes")) << "the oversized pack";

  // A pack list longer than its bound is no list.
  options = {};
  // The options were reset just before, so the small pack bounds are gone and only the list bound
  // is at work: 300 bytes against 100.
  options.list.max_body_bytes = 100;
  https_test_server long_list(*trusted_, {{"/fxpack.txt", {https_test_server::ok_answer(std::string(300, 'x'))}}});
  seen = download(long_list, effects, trusted_->cert_file, options);
  EXPECT_NE(seen.list_error.find("longer than 100 bytes"), std::string::npos) << seen.list_error;
  // No names means the listed event brought none: the list fails as a whole and is not cut to its
  // first 100 bytes.
  EXPECT_TRUE(seen.names.empty());

  // A certificate nobody vouches for: refused before any pack is asked for.
  https_test_server stranger(*stranger_, {{"/fxpack.txt", {https_test_server::ok_answer("big.fxpack")}},
                                          {"/big.fxpack", {https_test_server::ok_answer("evil")}}});
  // The run still trusts only the first certificate's file, while this server presents the second.
  // Its list and pack answers are complete, so nothing but the certificate stands in the way of
  // replacing "big.fxpack".
  seen = download(stranger, effects, trusted_->cert_file);
  EXPECT_NE(seen.list_error.find("certificate"), std::string::npos) << seen.list_error;
  EXPECT_TRUE(seen.names.empty());
  EXPECT_EQ(ktv::test::read_file(effects + "/big.fxpack"), "the pack that was there");
  EXPECT_TRUE(log.contains("Cannot not access fxpack repository: ")) << "the refusal is logged";
}

}  // namespace
