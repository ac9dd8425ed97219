// Protects the update check as the user meets it, on the headless host against the nginx stand-in
// over HTTPS: what each outcome shows at start-up (silent) and from the button, the question's
// exact text, the digest check, the private executable file it writes and starts with "u" and the
// own path, the failures after "OK" that are shown in both modes (a file that cannot be written or
// is cut short by a full disk leaves nothing behind and starts nothing; a failed release is out of
// memory before its failure shows), a version record or a download that stops arriving ended as a
// failure with the claim of the one check past the question given back, a record without end or
// trickled past its time limit ended as a failure with little memory, a release address of another
// protocol never fetched, and one check at a time past the question.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "protocol/settings.h"
#include "protocol/version_report.h"
#include "support/e2e_harness.h"
#include "support/environment.h"
#include "support/panel_fixture.h"
#include "support/paths.h"
#include "support/scratch_folder.h"
#include "support/sim_harness.h"
#include "support/stalling_server.h"
#include "support/streaming_server.h"
#include "support/update_server.h"
#include "update/update_handover.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kit::headless::click;
using test_support::digest_of;
using test_support::read_file;
using test_support::scratch_dir;
using test_support::stalling_server;
using test_support::streaming_server;
using test_support::update_server;
using test_support::write_file;

constexpr int http_port = 41980;
constexpr int https_port = 41981;
constexpr int stalling_port = 41991;
constexpr int streaming_port = 41992;
constexpr const char* closed_address = "https://127.0.0.1:41989/updates/release";
constexpr const char* newer = "2099-01-01-00:00:00";
const std::string question_text = "New version available: 2099-01-01\n\nWould you like to update now?";

std::string record(const std::string& version, const std::string& file, const std::string& hash) {
  return R"({"version": ")" + version + R"(", "file": ")" + file + R"(", "hash": ")" + hash + R"("})";
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class update_check : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = test_support::enter_update_test_namespaces()) GTEST_SKIP() << *missing;
    server.emplace(dir, http_port, https_port);
    ASSERT_TRUE(server->ready()) << "nginx did not start";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    main_app = std::shared_ptr<kit::app>(std::shared_ptr<kit::app>{}, &ui.session_app());
  }
  void TearDown() override { main_app.reset(); }

  // The release (a script that records its arguments) and a record that offers it.
  std::string release_script() const {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "started").string() + "'\n";
  }
  void offer(const std::string& version, const std::string& release,
             std::optional<std::string> hash = std::nullopt) {
    write_file(server->www() / "updates/release", release);
    set_record(record(version, server->https_url("/updates/release"), hash.value_or(digest_of(release))));
  }
  void set_record(const std::string& text) { write_file(server->www() / "updates/version.txt", text); }
  std::string record_url() const { return server->https_url("/updates/version.txt"); }

  std::future<int> check(bool silent, std::string url = {}) {
    if (url.empty()) url = record_url();
    return std::async(std::launch::async, [this, silent, url] { return check_for_updates(ui.view(), silent, url); });
  }
  static bool ready(const std::future<int>& f) { return f.wait_for(0s) == std::future_status::ready; }

  // Waits for the check to end on its own; its result.
  int ends(std::future<int>& f) {
    EXPECT_TRUE(ui.pump_until([&] { return ready(f); })) << "the check did not end";
    // What an answered box left posted (its removal) runs before the next step looks at the view.
    ui.pump_for(1ms);
    return ready(f) ? f.get() : -1;
  }
  // Waits for the box with the text, presses its button, and returns the check's result.
  int answer(std::future<int>& f, const std::string& text, const char* button) {
    if (!ui.pump_until([&] { return ui.shown(text); })) {
      ADD_FAILURE() << "not shown: " << text;
      return -1;
    }
    ui.pump_for(20ms);
    EXPECT_FALSE(ready(f)) << "the check waits for the answer to: " << text;
    click(ui.v(), *ui.find(button));
    const int result = ends(f);
    // The box goes on the UI thread after the check has ended; a next box must not be taken for it.
    EXPECT_TRUE(ui.pump_until([&] { return !ui.shown(text); })) << "the box stays after " << button;
    return result;
  }
  // Expects a check to fail as its mode says: at start-up without a word, from the button with the
  // failure box, whose "OK" ends it; either way no box is left.
  void expect_failure(std::future<int>& f, bool silent) {
    if (silent) {
      EXPECT_EQ(ends(f), 1);
      ui.pump_for(20ms);
    } else {
      EXPECT_EQ(answer(f, std::string(updater_failure_text), "OK"), 1);
    }
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); })) << "a box is left";
  }
  // Ends a check that a fault has left waiting on the stand-in: closes its connections, then
  // answers every box until the check has ended. Nothing when the check has ended already.
  template <typename stand_in>
  void release(std::future<int>& f, std::optional<stand_in>& stall) {
    if (!f.valid() || ready(f)) return;
    stall.reset();
    ui.pump_until([&] {
      if (auto* button = ui.find("OK")) click(ui.v(), *button);
      return ready(f);
    });
  }
  bool release_fetched() const {
    for (const auto& line : test_support::read_lines(server->access_log()))
      if (line.rfind("/updates/release ", 0) == 0) return true;
    return false;
  }

  scratch_dir dir;
  fs::path runtime = dir / "runtime";
  test_support::environment_variable runtime_variable{"XDG_RUNTIME_DIR", runtime.c_str()};
  std::optional<update_server> server;
  test_support::panel_view ui;
};

TEST_F(update_check, a_failed_record_is_reported_from_the_button_only) {
  struct failure_case {
    const char* what;
    std::string record;  // empty: the record cannot be fetched
  };
  const std::string release_address = "https://localhost/updates/release";
  const failure_case cases[] = {
      {"not fetched", ""},
      {"not JSON", "version 2099"},
      {"empty", ""},
      {"an array", R"(["2099-01-01-00:00:00"])"},
      {"a bare string", R"("2099-01-01-00:00:00")"},
      {"a number", "20990101"},
      {"trailing text", record(newer, release_address, "00") + " x"},
      {"version missing", R"({"file": "a", "hash": "b"})"},
      {"version not a string", R"({"version": 2099, "file": "a", "hash": "b"})"},
      {"file missing", R"({"version": "2099-01-01-00:00:00", "hash": "b"})"},
      {"hash not a string", R"({"version": "2099-01-01-00:00:00", "file": "a", "hash": 0})"},
      {"version without seconds", record("2099-01-01-00:00", release_address, "00")},
      {"version not a time", record("next year", release_address, "00")},
      {"version with a signed field", record("2099-01-01-00:00:-0", release_address, "00")},
      // Deeper than any thread's stack would hold, were the parser to recurse.
      {"a million brackets", std::string(1'000'000, '[')},
  };
  for (const bool silent : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (silent ? " (start-up)" : " (button)"));
      set_record(c.record);
      auto f = check(silent, std::string(c.what) == "not fetched" ? closed_address : record_url());
      ASSERT_NO_FATAL_FAILURE(expect_failure(f, silent));
    }
  }
  EXPECT_FALSE(release_fetched());
}

TEST_F(update_check, a_release_not_newer_than_the_build_is_never_offered) {
  const std::string versions[] = {build_stamp, "2000-01-01-00:00:00", std::string(build_stamp) + " suffix"};
  for (const auto& version : versions) {
    SCOPED_TRACE(version);
    offer(version, release_script());
    auto quiet = check(true);
    EXPECT_EQ(ends(quiet), 0);
    ui.pump_for(20ms);
    EXPECT_TRUE(ui.dialogs().empty());

    auto loud = check(false);
    EXPECT_EQ(ends(loud), 0);  // without waiting for the box
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(no_updates_text); }));
    click(ui.v(), *ui.find("OK"));
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
  }
  EXPECT_FALSE(release_fetched());
}

TEST_F(update_check, a_newer_release_is_offered_in_both_modes_with_its_date_only) {
  const std::string versions[] = {newer, std::string(newer) + "-beta 2"};
  for (const bool silent : {true, false}) {
    for (const auto& version : versions) {
      SCOPED_TRACE(version + (silent ? " (start-up)" : " (button)"));
      offer(version, release_script());
      auto f = check(silent);
      EXPECT_EQ(answer(f, question_text, "Cancel"), 0);
      ui.pump_for(20ms);
      EXPECT_TRUE(ui.dialogs().empty()) << "Cancel ends the check without a word";
    }
  }
  EXPECT_FALSE(release_fetched());
  EXPECT_FALSE(fs::exists(runtime / "Kaldrion"));
}

TEST_F(update_check, every_failure_after_ok_is_shown_in_both_modes) {
  const std::string script = release_script();
  struct failure_case {
    const char* what;
    std::function<void()> arrange;
  };
  const failure_case cases[] = {
      {"download failed",
       [&] { set_record(record(newer, closed_address, digest_of(script))); }},
      {"404 instead of the release",
       [&] { set_record(record(newer, server->https_url("/updates/gone"), digest_of(script))); }},
      {"upper-case digest", [&] {
         std::string upper = digest_of(script);
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         offer(newer, script, upper);
       }},
      {"digest of other bytes", [&] { offer(newer, script, digest_of(script + " ")); }},
      {"temporary file not opened", [&] {
         offer(newer, script);
         fs::create_directories(runtime / "Kaldrion");
       }},
      {"temporary name is a symbolic link", [&] {
         offer(newer, script);
         write_file(dir / "elsewhere", "not to be overwritten");
         fs::create_symlink(dir / "elsewhere", runtime / "Kaldrion");
       }},
      {"program not started", [&] { offer(newer, "not a program"); }},
  };
  for (const bool silent : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (silent ? " (start-up)" : " (button)"));
      c.arrange();
      auto f = check(silent);
      ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
      click(ui.v(), *ui.find("OK"));
      EXPECT_EQ(answer(f, std::string(updater_failure_text), "OK"), 1);
      EXPECT_TRUE(main_app->running());
      fs::remove_all(runtime / "Kaldrion");
    }
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(dir / "started"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "not to be overwritten");
}

// A large release that fails after "OK" is out of memory before its failure is shown: the box may
// stay for long (the test process's resident memory while the box shows, the check running in it).
TEST_F(update_check, a_failed_release_is_freed_before_its_failure_is_shown) {
  const std::string big(64u << 20, 'k');
  constexpr long memory_slack_kib = 24 * 1024;
  struct failure_case {
    const char* what;
    std::function<void()> arrange;
  };
  const failure_case cases[] = {
      {"digest of other bytes", [&] { offer(newer, big, digest_of("other bytes")); }},
      {"temporary file not opened", [&] {
         offer(newer, big);
         fs::create_directories(runtime / "Kaldrion");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto f = check(false);
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
    const long before_kib = test_support::figures_of(::getpid()).rss_kib;
    click(ui.v(), *ui.find("OK"));
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(updater_failure_text); })) << "no failure shown";
    EXPECT_LT(test_support::figures_of(::getpid()).rss_kib - before_kib, memory_slack_kib);
    EXPECT_TRUE(release_fetched());
    EXPECT_EQ(answer(f, std::string(updater_failure_text), "OK"), 1);
    fs::remove_all(runtime / "Kaldrion");
  }
}

TEST_F(update_check, a_record_that_stops_arriving_ends_the_check_as_a_failure) {
  if (!allowed_protocols(version_record_url).starts_with("http,"))
    GTEST_SKIP() << "the stalling stand-in speaks plain http, which this build does not allow";
  const test_support::short_transfer_limits limits;
  struct stall_case {
    const char* what;
    std::string beginning;
  };
  const stall_case cases[] = {
      {"nothing after the request", ""},
      {"half the record, then nothing", test_support::half_of_answer(record(newer, "https://localhost/r", "00"))},
  };
  for (const bool silent : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (silent ? " (start-up)" : " (button)"));
      std::optional<stalling_server> stall(std::in_place, stalling_port, c.beginning);
      ASSERT_TRUE(stall->ready());
      auto f = check(silent, stall->url("http", "/updates/version.txt"));
      expect_failure(f, silent);
      release(f, stall);
    }
  }
}

// A record that never ends costs no more memory than its bound (the test process's resident
// high-water mark, the check running in it), and one trickled faster than the stall rate ends at
// the record's time limit; either is a failed record, and the next check asks again.
TEST_F(update_check, an_endless_or_trickled_record_fails_in_either_mode_with_little_memory_and_a_later_check_asks) {
  if (!allowed_protocols(version_record_url).starts_with("http,"))
    GTEST_SKIP() << "the streaming stand-in speaks plain http, which this build does not allow";
  constexpr long memory_slack_kib = 32 * 1024;  // the endless record's stand-in sends 256 MiB
  struct endless_case {
    const char* what;
    test_support::stream_plan plan;
    transfer_limits limits;
  };
  const endless_case cases[] = {
      // With the time limit as it is, so that only the size bound can end the fetch early.
      {"sent without end", test_support::endless_body(test_support::body_framing::until_close), {}},
      // The stall limit stays 1 byte a second for 60 s: the trickle, 25 bytes a second, stays above it.
      {"trickled without end", test_support::trickled_body(1'000'000, 200ms), {.record_time = 2s}},
  };
  for (const bool silent : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (silent ? " (start-up)" : " (button)"));
      const test_support::scoped_transfer_limits limits(c.limits);
      std::optional<streaming_server> stream(std::in_place, streaming_port, c.plan);
      ASSERT_TRUE(stream->ready());
      ASSERT_TRUE(test_support::reset_peak_rss(::getpid()));
      const long before_kib = test_support::figures_of(::getpid()).rss_kib;
      auto f = check(silent, stream->url("/updates/version.txt"));
      expect_failure(f, silent);
      EXPECT_LT(test_support::figures_of(::getpid()).peak_rss_kib - before_kib, memory_slack_kib);
      release(f, stream);

      offer(newer, release_script());
      auto next = check(false);
      EXPECT_EQ(answer(next, question_text, "Cancel"), 0);
    }
  }
  EXPECT_FALSE(release_fetched());
}

TEST_F(update_check, a_download_that_stops_half_way_is_reported_leaves_no_file_and_a_later_check_asks_again) {
  if (!allowed_protocols(version_record_url).starts_with("http,"))
    GTEST_SKIP() << "the stalling stand-in speaks plain http, which this build does not allow";
  const test_support::short_transfer_limits limits;
  const std::string script = release_script();
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "start-up" : "button");
    std::optional<stalling_server> stall(std::in_place, stalling_port, test_support::half_of_answer(script));
    ASSERT_TRUE(stall->ready());
    set_record(record(newer, stall->url("http", "/updates/release"), digest_of(script)));
    auto f = check(silent);
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
    click(ui.v(), *ui.find("OK"));
    EXPECT_EQ(answer(f, std::string(updater_failure_text), "OK"), 1);
    EXPECT_EQ(stall->connections(), 1);
    EXPECT_FALSE(fs::exists(runtime / "Kaldrion"));
    release(f, stall);

    // The stalled check has let go: the next press gets the question again.
    offer(newer, script);
    auto next = check(false);
    EXPECT_EQ(answer(next, question_text, "Cancel"), 0);
  }
  EXPECT_TRUE(main_app->running());
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST_F(update_check, a_release_address_of_another_protocol_fetches_nothing_and_is_reported) {
  const test_support::short_transfer_limits limits;  // a fetch that did start would end soon
  stalling_server listener(stalling_port, "");
  ASSERT_TRUE(listener.ready());
  const std::string hostname = read_file("/etc/hostname");
  const std::pair<std::string, std::string> addresses[] = {
      {"file:///etc/hostname", digest_of(hostname)},
      {listener.url("dict", "/d:release"), digest_of("")},
  };
  for (const auto& [address, hash] : addresses) {
    SCOPED_TRACE(address);
    set_record(record(newer, address, hash));
    auto f = check(false);
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
    click(ui.v(), *ui.find("OK"));
    EXPECT_EQ(answer(f, std::string(updater_failure_text), "OK"), 1);
    EXPECT_FALSE(fs::exists(runtime / "Kaldrion"));
  }
  EXPECT_EQ(listener.connections(), 0);
}

TEST_F(update_check, ok_writes_a_private_executable_starts_it_with_u_and_stops_the_app) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "start-up" : "button");
    main_app = std::make_shared<kit::app>("Kaldrion");
    fs::remove(dir / "started");
    // An old file of the name, open to everyone, is replaced and made private.
    write_file(runtime / "Kaldrion", "old");
    fs::permissions(runtime / "Kaldrion", fs::perms::all, fs::perm_options::replace);
    offer(newer, release_script());
    auto f = check(silent);
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
    click(ui.v(), *ui.find("OK"));
    EXPECT_EQ(ends(f), 0);
    EXPECT_FALSE(main_app->running());
    ui.pump_for(20ms);
    EXPECT_TRUE(ui.dialogs().empty()) << "no box once the new copy has started";
    ASSERT_TRUE(eventually([&] { return !read_file(dir / "started").empty(); }));
    EXPECT_EQ(read_file(dir / "started"), "u\n" + executable_path() + "\n");
    EXPECT_EQ(read_file(runtime / "Kaldrion"), release_script());
    struct stat status {};
    ASSERT_EQ(::stat((runtime / "Kaldrion").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
  }
}

TEST_F(update_check, a_write_cut_short_by_a_full_disk_leaves_nothing_and_starts_nothing) {
  ASSERT_TRUE(test_support::mount_small_folder(runtime, 64 * 1024));
  // A script that would still run when cut short: the command comes first, the padding after it.
  const std::string release = release_script() + "# " + std::string(512 * 1024, 'x') + "\n";
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "start-up" : "button");
    offer(newer, release);
    auto f = check(silent);
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
    click(ui.v(), *ui.find("OK"));
    EXPECT_EQ(answer(f, std::string(updater_failure_text), "OK"), 1);
    EXPECT_FALSE(fs::exists(runtime / "Kaldrion"));
    EXPECT_TRUE(main_app->running());
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST_F(update_check, a_second_check_reaching_the_question_meanwhile_ends_without_a_word) {
  offer(newer, release_script());
  auto first = check(false);
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown(question_text); }));
  for (const bool silent : {true, false}) {
    auto second = check(silent);
    EXPECT_EQ(ends(second), 0);
    ui.pump_for(20ms);
    EXPECT_EQ(ui.dialogs().size(), 1u);
  }
  click(ui.v(), *ui.find("Cancel"));
  EXPECT_EQ(ends(first), 0);
  // Once the first has ended, the next check asks again.
  auto next = check(false);
  EXPECT_EQ(answer(next, question_text, "Cancel"), 0);
}

TEST(update_check_helpers, timestamps_read_the_form_and_ignore_what_follows_the_seconds) {
  const auto base = parse_timestamp("2026-12-15-10:20:30");
  ASSERT_TRUE(base);
  struct stamp_case {
    const char* text;
    std::optional<long long> seconds_after_base;  // empty: unreadable
  };
  const stamp_case cases[] = {
      {"2026-12-15-10:20:31", 1},
      {"2026-12-15-10:20:30 and more", 0},
      {"2026-12-15-10:20:30Z", 0},
      {"2026-12-16-10:20:30", 86400},
      {"2026-12-15-10:20", std::nullopt},
      {"2026-12-15-10:20:", std::nullopt},
      {"2026-12-15-10:20:3", std::nullopt},
      {"2026-12-15-10:2a:30", std::nullopt},
      {"2026-12-15-24:20:30", std::nullopt},
      {"+026-12-15-10:20:30", std::nullopt},
      // Each field is exactly its digits: a sign is no digit, not even before a zero.
      {"2024-05-06-07:08:-0", std::nullopt},
      {"-000-05-06-07:08:09", std::nullopt},
      {"2024-05-06--0:08:09", std::nullopt},
      {"2026-12-15 10:20:30", std::nullopt},
      {"2026-13-15-10:20:30", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_timestamp(c.text);
    ASSERT_EQ(read.has_value(), c.seconds_after_base.has_value()) << c.text;
    if (read) {
      EXPECT_EQ((*read - *base).count(), *c.seconds_after_base * 10'000'000) << c.text;
    }
  }
  // Local time through mktime, in 100-ns ticks.
  std::tm calendar{};
  calendar.tm_year = 2026 - 1900, calendar.tm_mon = 11, calendar.tm_mday = 15;
  calendar.tm_hour = 10, calendar.tm_min = 20, calendar.tm_sec = 30;
  EXPECT_EQ(base->time_since_epoch().count(), static_cast<std::int64_t>(std::mktime(&calendar)) * 10'000'000);
  EXPECT_TRUE(parse_timestamp(build_stamp));
}

TEST(update_check_helpers, digests_are_sha256_in_lower_case_hex) {
  const struct {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(digest_of(c.bytes), c.digest) << c.bytes;
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa5ff");
}

}  // namespace

namespace {

TEST(update_check_thread_start, a_check_whose_thread_cannot_start_is_left_out_and_the_tool_goes_on) {
  const std::string output =
      test_support::shell_output(test_paths::test_program("update_thread_probe").string() + "; echo status=$?");
  if (output.find("status=2") != std::string::npos || output.find("status=3") != std::string::npos)
    GTEST_SKIP() << "thread creation cannot be refused here: " << output;
  EXPECT_EQ(output, "went on\nstatus=0");
}

}  // namespace
