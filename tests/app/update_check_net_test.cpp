// The update check against an HTTPS server of the test on 127.0.0.1: every answer, and every way
// of not answering, gives the operator one of the check's messages.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "app/ktv_https_fetch.h"
#include "app/ktv_update_check.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_https_test_server.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace {

using ktv::test::https_test_server;
using ktv::test::test_certificate;

constexpr const char* kError = "An error occurred. Please check the log.";

class update_check : public ktv::test::config_test {
 protected:
  static void SetUpTestSuite() {
    const std::string folder = ktv::test::fresh_folder("update-check-certificates");
    trusted_ = new test_certificate(ktv::test::make_test_certificate(folder, "trusted"));
    stranger_ = new test_certificate(ktv::test::make_test_certificate(folder, "stranger"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete stranger_;
  }

  // The check's result through the worker thread, as the frame gets it.
  static ktv_update_result check(const std::string& url) {
    ktv_update_options options;
    options.ca_file = trusted_->cert_file;
    options.connect_timeout_ms = 2000;
    options.total_timeout_ms = 3000;
    std::promise<ktv_update_result> done;
    auto answer = done.get_future();
    ktv_start_update_request(url, options, [&done](ktv_update_result result) { done.set_value(std::move(result)); });
    return answer.get();
  }

  static test_certificate* trusted_;
  static test_certificate* stranger_;
};
test_certificate* update_check::trusted_ = nullptr;
test_certificate* update_check::stranger_ = nullptr;

TEST_F(update_check, each_answer_of_the_server_gives_its_message) {
  const std::string huge(1 << 20, '7');
  struct t_case {
    const char* name;
    std::string answer;
    https_test_server::t_mode mode;
    bool stranger;       // the server shows a certificate the client does not trust
    const char* scheme;  // of the address asked
    std::string message;
    const char* logged;  // an error fragment, or null for none
  };
  using mode = https_test_server::t_mode;
  const t_case cases[] = {
      {"newer", https_test_server::ok_answer("7.2.0\n"), mode::answer, false, "https",
       "There is a newer version ( 7.2.0 ) ", nullptr},
      {"equal", https_test_server::ok_answer("7.0.06\r\n"), mode::answer, false, "https",
       "This is the latest version ( web 7.0.06 / this 7.0.06 )", nullptr},
      {"older", https_test_server::ok_answer("6.9.99"), mode::answer, false, "https",
       "This is a newer version ( web 6.9.99 / this 7.0.06 )", nullptr},
      {"malformed", https_test_server::ok_answer("<!DOCTYPE html><html><p>Wi-Fi login</p></html>"), mode::answer, false,
       "https", kError, "Ill formatted tokens"},
      {"oversized", https_test_server::ok_answer(huge), mode::answer, false, "https", kError,
       "Could not connect: the answer is longer than 1024 bytes"},
      {"oversized without length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + huge, mode::answer, false, "https",
       kError, "Could not connect: the answer is longer than 1024 bytes"},
      {"no answer", "", mode::answer_nothing, false, "https", kError, "Could not connect: "},
      {"untrusted certificate", https_test_server::ok_answer("7.0.06"), mode::answer, true, "https", kError,
       "certificate"},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", mode::answer, false,
       "https", kError, "404"},
      {"redirect to plain http",
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/win70.txt\r\nContent-Length: 0\r\n\r\n", mode::answer, false,
       "https", kError, "Could not connect: "},
      {"plain http asked", https_test_server::ok_answer("7.0.06"), mode::answer, false, "http", kError,
       "Could not connect: "},
  };
  for (const auto& c : cases) {
    https_test_server server(c.stranger ? *stranger_ : *trusted_, c.answer, c.mode);
    std::string url = ktv_update_file_url(server.base_url());
    url.replace(0, url.find(':'), c.scheme);
    const ktv_update_result result = check(url);
    ktv::test::log_capture log;
    EXPECT_EQ(ktv_update_message(result, "").utf8_string(), c.message) << c.name;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.name << ": " << result.error;
    } else {
      EXPECT_TRUE(log.errors().empty()) << c.name;
    }
  }
}

// The stop of the HTTPS work at the program's end cuts a request off that the server holds without
// an answer, and joins its thread: its answer has come by the time the stop returns.
TEST_F(update_check, the_stop_at_the_end_cuts_a_waiting_request_off_and_joins_its_thread) {
  https_test_server server(*trusted_, "", https_test_server::t_mode::answer_nothing);
  ktv_update_options options;
  options.ca_file = trusted_->cert_file;
  options.connect_timeout_ms = 600000;
  options.total_timeout_ms = 0;  // only the stop ends it
  std::atomic<int> answers{0};
  std::string error;
  ktv_start_update_request(ktv_update_file_url(server.base_url()), options, [&](ktv_update_result result) {
    error = result.error;
    ++answers;
  });
  ASSERT_TRUE(ktv::test::wait_until([&] { return !server.asked().empty(); }, std::chrono::seconds(60)))
      << "the request never reaches the server";
  ktv_stop_https_work();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_EQ(error, "cancelled");
}

}  // namespace
