// projsim's PJLink responder: one request in, its reply and state change out, for every class 1
// command it knows, the six mute codes, refused values and undefined commands; and the framing of a
// client's stream into requests.
#include "projsim_test_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace projsim::test {
namespace {

struct t_case {
  const char* request;
  const char* reply;
  int32_t power_before = 1, mute_before = 30;
  int32_t power_after = -1, mute_after = -1;  // -1: as before
};

TEST(projsim_responder, answers_class_1_requests_from_its_state) {
  const t_case cases[] = {
      {"%1POWR ?", "%1POWR=1"},
      {"%1POWR ?", "%1POWR=2", 2},
      {"%1POWR 0", "%1POWR=OK", 1, 30, 0},
      {"%1POWR 1", "%1POWR=OK", 2, 30, 1},  // no cool-down: at once
      {"%1POWR 1\n", "%1POWR=OK", 0, 30, 1},
      {"%1POWR 2", "%1POWR=ERR2"},
      {"%1POWR 01", "%1POWR=ERR2"},
      {"%1INPT ?", "%1INPT=11"},
      {"%1INPT 011", "%1INPT=OK"},
      {"%1INPT 12", "%1INPT=ERR2"},
      {"%1INPT 99999999999", "%1INPT=ERR2"},
      // The six mute codes on the two switches, video and audio.
      {"%1AVMT 11", "%1AVMT=OK", 1, 30, 1, 11},
      {"%1AVMT 11", "%1AVMT=OK", 1, 21, 1, 31},
      {"%1AVMT 10", "%1AVMT=OK", 1, 31, 1, 21},
      {"%1AVMT 10", "%1AVMT=OK", 1, 11, 1, 30},
      {"%1AVMT 21", "%1AVMT=OK", 1, 11, 1, 31},
      {"%1AVMT 21", "%1AVMT=OK", 1, 31, 1, 31},
      {"%1AVMT 20", "%1AVMT=OK", 1, 31, 1, 11},
      {"%1AVMT 20", "%1AVMT=OK", 1, 11, 1, 11},
      {"%1AVMT 31", "%1AVMT=OK", 1, 30, 1, 31},
      {"%1AVMT 30", "%1AVMT=OK", 1, 31, 1, 30},
      {"%1AVMT 12", "%1AVMT=ERR2", 1, 11, 1, 11},
      {"%1AVMT 031", "%1AVMT=OK", 1, 30, 1, 31},
      {"%1AVMT ?", "%1AVMT=31", 1, 31},
      {"%1ERST ?", "%1ERST=000000"},
      {"%1NAME ?", "%1NAME=USENDA LTI5518H"},
      {"%1INFO ?", "%1INFO=USENDA LTI5518H"},
      {"%1INF1 ?", "%1INF1=USENDA"},
      {"%1INF2 ?", "%1INF2=LTI5518H"},
      {"%1CLSS ?", "%1CLSS=1"},
      {"%1INST ?", "%1INST=11"},
      // Undefined: the reply still names the command.
      {"%1NAME 1", "%1NAME=ERR1"},
      {"%1ABCD ?", "%1ABCD=ERR1"},
      {"%1powr ?", "%1powr=ERR1"},
      {"%2POWR ?", "%2POWR=ERR1"},
      {"%1POWR", "%1POWR=ERR1"},
      {"%1POWR x", "%1POWR=ERR1"},
      {"498e4a67%1POWR 0", "ERR1"},  // a login digest, though the greeting asked for none
      {"", "ERR1"},
  };
  for (const t_case& c : cases) {
    recording_sink sink;
    Projector p(sink, nullptr);
    p.power = c.power_before;
    p.mute = c.mute_before;
    EXPECT_EQ(p.answer(c.request), c.reply) << c.request;
    EXPECT_EQ(p.power.load(), c.power_after < 0 ? c.power_before : c.power_after) << c.request;
    EXPECT_EQ(p.mute.load(), c.mute_after < 0 ? c.mute_before : c.mute_after) << c.request;
  }
}

TEST(projsim_responder, reports_the_lamp_and_keeps_the_console_input) {
  recording_sink sink;
  Projector p(sink, nullptr);
  p.lamp_hours = 1234;
  p.power = 3;
  EXPECT_EQ(p.answer("%1LAMP ?"), "%1LAMP=1234 1");
  p.power = 2;
  EXPECT_EQ(p.answer("%1LAMP ?"), "%1LAMP=1234 0");
  p.input = 23;  // "Video 3" chosen on the console
  EXPECT_EQ(p.answer("%1INPT ?"), "%1INPT=11");
  EXPECT_EQ(p.input.load(), 23);
  EXPECT_TRUE(sink.logged("< LAMP ?"));
  // A request's bytes reach the log only as printable text.
  p.answer("%1\x1b[2J\x07");
  EXPECT_TRUE(sink.logged("\\x1B[2J\\x07")) << sink.lines().back();
}

TEST(projsim_responder, host_effects_follow_requests_only_when_given) {
  std::vector<std::string> calls;
  recording_sink sink;
  Projector p(sink, std::make_unique<recording_effects>(calls, true));
  p.answer("%1POWR 0");
  p.answer("%1POWR 1");
  p.answer("%1AVMT 11");  // video only: the sound stays
  p.answer("%1AVMT 21");
  p.answer("%1AVMT 21");  // already muted
  p.answer("%1AVMT 30");
  EXPECT_EQ(calls, (std::vector<std::string>{"displays off", "displays on", "mute", "unmute"}));
  // The query takes the audio switch from the system output and keeps the video switch.
  p.mute = 11;
  EXPECT_EQ(p.answer("%1AVMT ?"), "%1AVMT=31");
  // Without host effects the query answers the state as it is.
  Projector quiet(sink, nullptr);
  quiet.mute = 11;
  EXPECT_EQ(quiet.answer("%1AVMT ?"), "%1AVMT=11");
}

TEST(projsim_responder, host_effects_run_xset_and_pactl_by_argument_vector) {
  // Stand-ins for the two tools, first on PATH, that note their arguments one line per run.
  const std::string bin = ktv::test::fresh_folder("projsim-tools");
  const std::string calls = bin + "/calls.txt";
  for (const char* tool : {"xset", "pactl"}) {
    const std::string path = bin + "/" + tool;
    ktv::test::write_file(path, std::string("#!/bin/sh\n"
                                            "[ \"$1\" = get-sink-mute ] && echo 'Mute: yes'\n"
                                            "echo \"") +
                                    tool + " $*\" >> '" + calls + "'\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  recording_sink sink;
  Projector p(sink, make_command_host_effects());
  EXPECT_EQ(p.answer("%1POWR 0"), "%1POWR=OK");
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv::test::read_file(calls) == "xset dpms force off\n"; },
                                    std::chrono::seconds(10)))
      << ktv::test::read_file(calls);
  EXPECT_EQ(p.answer("%1AVMT 21"), "%1AVMT=OK");
  EXPECT_EQ(p.answer("%1AVMT 10"), "%1AVMT=OK");  // video only: pactl is not asked
  EXPECT_EQ(p.answer("%1AVMT 20"), "%1AVMT=OK");
  EXPECT_EQ(p.answer("%1AVMT ?"), "%1AVMT=21");  // the stand-in says the output is muted
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(ktv::test::read_file(calls),
            "xset dpms force off\n"
            "pactl set-sink-mute @DEFAULT_SINK@ 1\n"
            "pactl set-sink-mute @DEFAULT_SINK@ 0\n"
            "pactl get-sink-mute @DEFAULT_SINK@\n");
}

TEST(projsim_framer, splits_the_stream_at_line_ends) {
  struct t_framing {
    std::vector<std::string> chunks;
    std::vector<std::string> requests;
  };
  const t_framing cases[] = {
      {{"%1POWR ?\r%1INPT ?\r"}, {"%1POWR ?", "%1INPT ?"}},
      {{"%1PO", "WR 1", "\r"}, {"%1POWR 1"}},
      {{"%1POWR 1\r\n%1POWR ?\r", "\n"}, {"%1POWR 1", "%1POWR ?"}},
      {{"%1POWR 1\r", "\n%1CLSS ?\r"}, {"%1POWR 1", "%1CLSS ?"}},
      {{"%1POWR ?\n%1INPT ?\n"}, {"%1POWR ?", "%1INPT ?"}},
      {{"\r\n\r", "\n"}, {}},
      {{"%1POWR ?"}, {}},  // waits for its end
      {{std::string(300, 'A')}, {std::string(t_request_framer::kMaxRequest, 'A')}},
      // An overlong line is one request however it ends; the next line is the next request.
      {{"%1POWR " + std::string(300, '1'), "11\r%1POWR ?\r"}, {"%1POWR " + std::string(249, '1'), "%1POWR ?"}},
  };
  for (const t_framing& c : cases) {
    t_request_framer framer;
    std::vector<std::string> got;
    for (const std::string& chunk : c.chunks) framer.feed(chunk.data(), chunk.size(), got);
    EXPECT_EQ(got, c.requests) << c.chunks.front();
  }
}

}  // namespace
}  // namespace projsim::test
