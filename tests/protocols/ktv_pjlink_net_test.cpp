// The PJLink client against the fake projector on 127.0.0.1: what it sends (the command texts, the
// login digest that md5sum computes), what it answers for each kind of projector, what it logs (never
// the digest or the password), and the worker queue: order per projector, bounded workers against a
// dead projector, and a shut-down that cuts a waiting exchange off and hands a worker held in a name
// look-up to the thread keeper.
#include "core/ktv_thread_keeper.h"
#include "protocols/ktv_pjlink.h"
#include "protocols/ktv_pjlink_queue.h"
#include "support/ktv_fake_projector.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_stalled_name_server.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

class pjlink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  }
};

struct t_exchange {
  t_pjlink_outcome outcome;
  std::vector<std::string> notices;
  std::string all_notices() const {
    std::string all;
    for (const std::string& n : notices) all += n + "\n";
    return all;
  }
};

t_exchange run_client(int port, const std::string& password, t_pjlink_command command,
                      const std::string& host = "127.0.0.1") {
  t_exchange result;
  ktv_pjlink client;
  client.configure(host, port, 0, password);
  client.set_notice_sink([&](const std::string& text) { result.notices.push_back(text); });
  client.send(command);
  result.outcome = client.last_outcome();
  return result;
}

TEST(pjlink_client, command_texts_and_digest_form) {
  const std::map<t_pjlink_command, std::string> texts{
      {t_pjlink_command::power_on, "%1POWR 1\r"},   {t_pjlink_command::power_off, "%1POWR 0\r"},
      {t_pjlink_command::vmute_on, "%1AVMT 11\r"},  {t_pjlink_command::vmute_off, "%1AVMT 10\r"},
      {t_pjlink_command::avmute_on, "%1AVMT 31\r"}, {t_pjlink_command::avmute_off, "%1AVMT 30\r"},
  };
  for (const auto& [command, text] : texts) EXPECT_EQ(pjlink_command_text(command), text);
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(ktv_pjlink::hex_text(bytes, 4), "000fa0ff");
  for (const std::string& password : {std::string(), std::string("JBMIAProjectorLink"), std::string("pässwort")}) {
    EXPECT_EQ(ktv_pjlink::login_digest("498e4a67", password),
              fake_projector::md5sum(std::string("498e4a67") + password));
  }
  EXPECT_EQ(ktv_pjlink::printable(std::string("%1POWR=OK\r\x01junk", 14)), "%1POWR=OK");
  EXPECT_EQ(ktv_pjlink::printable(std::string("a\x00\x7f\xc3z", 5)), "a???z");
}

// Every kind of projector, one row each; all rows run at once, each on its own thread, so the silent
// projectors cost one time-out together.
TEST_F(pjlink, each_kind_of_projector_gives_its_outcome_and_notice) {
  struct t_row {
    const char* what;
    t_projector_mode mode;
    const char* projector_password;
    const char* password;
    const char* error;
    t_pjlink_command command;
    t_pjlink_status status;
    const char* sent;    // what the projector received after its greeting; null: nothing
    const char* notice;  // a notice that must be logged
  };
  const std::string digest = fake_projector::md5sum(std::string(fake_projector::kChallenge) + "secret");
  const std::string empty_digest = fake_projector::md5sum(fake_projector::kChallenge);
  const t_row rows[] = {
      {"no login", t_projector_mode::answers, "", "unused", "", t_pjlink_command::power_on, t_pjlink_status::accepted,
       "%1POWR 1\r", "ktv_pjlink: received response:%1POWR=OK"},
      {"login", t_projector_mode::answers, "secret", "secret", "", t_pjlink_command::vmute_on,
       t_pjlink_status::accepted, "D%1AVMT 11\r", "ktv_pjlink: sending command:/%1AVMT 11"},
      {"empty password", t_projector_mode::refuses_login, "", "", "", t_pjlink_command::avmute_off,
       t_pjlink_status::login_refused, "E%1AVMT 30\r", "PJ005"},
      {"refused login", t_projector_mode::answers, "secret", "wrong", "", t_pjlink_command::power_off,
       t_pjlink_status::login_refused, nullptr, "PJ005"},
      {"error answer", t_projector_mode::answers, "", "", "ERR3", t_pjlink_command::power_on,
       t_pjlink_status::projector_error, "%1POWR 1\r", "PJ006"},
      {"no greeting", t_projector_mode::no_greeting, "", "", "", t_pjlink_command::power_on,
       t_pjlink_status::no_greeting, nullptr, "PJ003"},
      {"not PJLink", t_projector_mode::garbage, "", "", "", t_pjlink_command::power_on, t_pjlink_status::no_greeting,
       nullptr, "PJ003"},
      {"silent", t_projector_mode::silent, "", "", "", t_pjlink_command::avmute_on, t_pjlink_status::no_reply,
       "%1AVMT 31\r", "PJ004"},
  };
  std::vector<std::unique_ptr<fake_projector>> projectors;
  std::vector<std::promise<t_exchange>> promises(std::size(rows));
  std::vector<std::future<t_exchange>> futures;
  for (size_t i = 0; i < std::size(rows); ++i) {
    projectors.push_back(std::make_unique<fake_projector>(rows[i].mode, rows[i].projector_password));
    projectors.back()->set_error(rows[i].error);
    futures.push_back(promises[i].get_future());
  }
  // The client's notices per row: each row's exchange runs its own client on a worker.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(rows); ++i) {
    threads.emplace_back(
        [&, i] { promises[i].set_value(run_client(projectors[i]->port(), rows[i].password, rows[i].command)); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const t_row& row = rows[i];
    SCOPED_TRACE(row.what);
    const t_exchange got = futures[i].get();
    EXPECT_EQ(static_cast<int>(got.outcome.status), static_cast<int>(row.status)) << got.all_notices();
    EXPECT_EQ(got.outcome.ok(), row.status == t_pjlink_status::accepted);
    const std::vector<std::string> received = projectors[i]->received();
    if (!row.sent) {
      if (row.status == t_pjlink_status::no_greeting) EXPECT_TRUE(received.empty());
    } else {
      ASSERT_EQ(received.size(), 1u);
      std::string expected = row.sent;
      if (expected[0] == 'D') expected = digest + expected.substr(1);
      if (expected[0] == 'E') expected = empty_digest + expected.substr(1);
      EXPECT_EQ(received[0], expected);
    }
    EXPECT_NE(got.all_notices().find(row.notice), std::string::npos) << got.all_notices();
    for (const std::string& secret : {digest, empty_digest, std::string("secret")}) {
      EXPECT_EQ(got.all_notices().find(secret), std::string::npos) << "a secret in the notices";
    }
  }
}

TEST_F(pjlink, no_listener_and_bad_names_fail_without_sending) {
  const t_exchange refused = run_client(unused_loopback_port(), "", t_pjlink_command::power_on);
  EXPECT_EQ(refused.outcome.status, t_pjlink_status::no_connection);
  ASSERT_EQ(refused.notices.size(), 1u) << refused.all_notices();
  EXPECT_EQ(refused.notices[0].rfind("PJ001: ktv_pjlink: could not connect to 127.0.0.1:", 0), 0u)
      << refused.notices[0];
  for (const std::string& host :
       {std::string(), std::string("no-such-projector.invalid"), std::string("bad host\x01")}) {
    const t_exchange got = run_client(4352, "", t_pjlink_command::power_on, host);
    EXPECT_EQ(got.outcome.status, t_pjlink_status::no_connection) << host;
    ASSERT_EQ(got.notices.size(), 1u);
    EXPECT_NE(got.notices[0].find("could not connect"), std::string::npos) << got.notices[0];
    EXPECT_EQ(got.notices[0].find('\x01'), std::string::npos);
  }
}

TEST_F(pjlink, a_slow_greeting_within_the_time_out_still_serves_the_command) {
  fake_projector projector;
  projector.set_greeting_delay(1500ms);
  const t_exchange got = run_client(projector.port(), "", t_pjlink_command::power_off);
  EXPECT_TRUE(got.outcome.ok()) << got.all_notices();
  EXPECT_EQ(projector.received(), std::vector<std::string>{"%1POWR 0\r"});
}

TEST_F(pjlink, commands_queued_for_one_projector_arrive_in_order_one_at_a_time) {
  fake_projector projector(t_projector_mode::answers, "secret");
  projector.set_greeting_delay(100ms);
  ktv_pjlink_queue queue;
  const t_pjlink_command order[] = {t_pjlink_command::power_on, t_pjlink_command::avmute_on,
                                    t_pjlink_command::vmute_off, t_pjlink_command::power_off};
  // Outcomes come to the caller's thread, through the application's queue of calls.
  std::vector<t_pjlink_status> outcomes;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  for (t_pjlink_command command : order) {
    ASSERT_TRUE(queue.submit({"127.0.0.1", projector.port(), "secret", command}, [&](const t_pjlink_outcome& o) {
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
      outcomes.push_back(o.status);
    }));
  }
  ASSERT_TRUE(wait_until(
      [&] {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        return outcomes.size() == std::size(order);
      },
      20s));
  EXPECT_FALSE(elsewhere);
  const std::vector<std::string> received = projector.received();
  ASSERT_EQ(received.size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(received[i].substr(32), pjlink_command_text(order[i]));
  EXPECT_EQ(outcomes, std::vector<t_pjlink_status>(std::size(order), t_pjlink_status::accepted));
}

TEST_F(pjlink, a_cue_replayed_against_a_dead_projector_piles_up_no_workers) {
  // Silent projectors: each exchange waits its whole time-out.
  fake_projector dead(t_projector_mode::no_greeting);
  fake_projector other(t_projector_mode::no_greeting);
  ktv_pjlink_queue queue;
  size_t accepted = 0;
  for (int play = 0; play < 40; ++play) {
    accepted += queue.submit({"127.0.0.1", dead.port(), "", t_pjlink_command::power_on}) ? 1 : 0;
    queue.submit({"127.0.0.1", other.port(), "", t_pjlink_command::power_on});
  }
  // The line holds kMaxWaiting; the one a worker took already may have left it.
  EXPECT_GE(accepted, ktv_pjlink_queue::kMaxWaiting);
  EXPECT_LE(accepted, ktv_pjlink_queue::kMaxWaiting + 1);
  EXPECT_LE(queue.worker_count(), 2u) << "one worker per projector at the most";
  // Both exchanges are under way (each projector took its connection and says nothing).
  ASSERT_TRUE(wait_until([&] { return dead.connections() + other.connections() == 2; }, 30s));
  EXPECT_EQ(queue.worker_count(), 2u);
  // Shut down with a grace shorter than an exchange's own time-out: the workers have ended within it
  // only when their exchanges were cut off (the projectors would hold them far longer).
  queue.shutdown(std::chrono::milliseconds(ktv_pjlink::kTimeoutMs - 1000));
  EXPECT_EQ(queue.worker_count(), 0u) << "the waiting exchanges were cut off";
  EXPECT_FALSE(queue.submit({"127.0.0.1", dead.port(), "", t_pjlink_command::power_on}));
}

TEST_F(pjlink, shutdown_with_a_worker_waiting_calls_nobody_back) {
  fake_projector silent(t_projector_mode::silent);
  auto queue = std::make_unique<ktv_pjlink_queue>();
  std::atomic<int> calls{0};
  queue->submit({"127.0.0.1", silent.port(), "", t_pjlink_command::power_on},
                [&](const t_pjlink_outcome&) { ++calls; });
  ASSERT_TRUE(wait_until([&] { return !silent.received().empty(); }, 10s)) << "the command reached the projector";
  queue.reset();
  wxAppConsole::GetInstance()->ProcessPendingEvents();
  EXPECT_EQ(calls.load(), 0);
}

// A worker held in a name look-up at the shut-down is waited for only the grace time and is not left
// on its own: the thread keeper takes it and joins it once the look-up returns; it calls nobody back.
TEST_F(pjlink, a_worker_in_a_name_look_up_at_shutdown_is_kept_until_the_look_up_returns) {
  stalled_name_server name_server;
  if (!name_server.unavailable().empty()) GTEST_SKIP() << name_server.unavailable();
  const size_t kept_before = ktv::kept_thread_count();
  std::atomic<int> calls{0};
  ktv_pjlink_queue queue;
  ASSERT_TRUE(queue.submit({"ktv-slow-projector.example", ktv_pjlink::kDefaultPort, "", t_pjlink_command::power_on},
                           [&](const t_pjlink_outcome&) { ++calls; }));
  ASSERT_TRUE(name_server.wait_for_query(60000)) << "the name is never asked for";
  queue.shutdown(100ms);
  EXPECT_EQ(ktv::kept_thread_count(), kept_before + 1) << "the worker in its look-up is handed to the keeper";
  name_server.answer_no_such_name();
  EXPECT_TRUE(wait_until([&] { return ktv::kept_thread_count() == kept_before; }, 60s))
      << "the keeper joins the worker once its look-up has returned";
  wxAppConsole::GetInstance()->ProcessPendingEvents();
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace ktv::test
