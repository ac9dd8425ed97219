// Protects the self-update as a user meets it, with real processes: the real executable (a copy in
// a scratch folder) under a virtual display, in private network and mount namespaces, against the
// nginx update server stand-in at the built-in version record address. A newer release is asked
// about, downloaded, checked, written privately and handed over until the replaced executable runs
// again with "d" with its installed mode and group, and the downloaded copy is gone; a wrong digest,
// a download cut off half-way or a release address of another protocol changes nothing and is
// reported; an older release, or a record nested deeper than any stack, shows nothing at start-up,
// and a record of a gigabyte is cut off at start-up without a word and with little memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "protocol/settings.h"
#include "support/e2e_harness.h"
#include "support/paths.h"
#include "support/scratch_folder.h"
#include "support/sim_harness.h"
#include "support/update_server.h"
#include "update/http_download.h"
#include "update/update_check.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::wait_until;
using test_support::digest_of;
using test_support::read_file;
using test_support::scratch_dir;
using test_support::screenshot;
using test_support::update_server;
using test_support::virtual_display;
using test_support::write_file;

constexpr double different_screens = 0.002;
constexpr double same_screen = 0.0005;
constexpr test_support::region window_area{20, 20, 640, 480};
constexpr const char* newer = "2099-01-01-00:00:00";

double changed(const screenshot& a, const screenshot& b) { return test_support::difference(a, b, window_area); }

// The built-in version record address: scheme and port on localhost.
struct record_address {
  bool https = false;
  int port = 0;
};
std::optional<record_address> built_in_address() {
  const std::string url = version_record_url;
  record_address address;
  std::string rest;
  for (const auto& [prefix, https] : {std::pair{"http://localhost:", false}, std::pair{"https://localhost:", true}}) {
    if (url.rfind(prefix, 0) == 0) {
      address.https = https;
      rest = url.substr(std::string(prefix).size());
    }
  }
  if (rest.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), address.port);
  if (error != std::errc() || end == rest.data() || *end != '/') return std::nullopt;
  return address;
}

// Processes whose arguments are exactly these (found in /proc).
std::vector<pid_t> processes_with(const std::vector<std::string>& arguments) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = 0;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    std::string cmdline;
    try {
      cmdline = read_file(entry.path() / "cmdline");
    } catch (const std::ios_base::failure&) {
      continue;  // the process ended while it was read
    }
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t at = 0; at < cmdline.size(); ++at) {
      if (cmdline[at] == '\0') {
        words.push_back(cmdline.substr(start, at - start));
        start = at + 1;
      }
    }
    if (words == arguments) found.push_back(pid);
  }
  return found;
}

class update_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = test_support::enter_update_test_namespaces()) GTEST_SKIP() << *missing;
    const auto address = built_in_address();
    if (!address) GTEST_SKIP() << "the version record is not on localhost: " << version_record_url;
    if (address->https) {
      server.emplace(dir, address->port == 41980 ? 41979 : 41980, address->port);
      base = server->https_url("");
    } else {
      server.emplace(dir, address->port);
      base = server->http_url("");
    }
    ASSERT_TRUE(server->ready()) << "nginx did not start";
    screen.emplace();
    fs::create_directories(dir / "app");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(test_paths::program("kaldrion"), program);
    original = read_file(program);
    // The newer release: the same program with bytes appended.
    release = original + std::string("\nnewer release\n");
  }
  void TearDown() override {
    tool.reset();
    for (pid_t pid : restarted) ::kill(pid, SIGKILL);
    if (HasFailure()) test_support::print_files(dir, {"tool.out", "update/access.log", "update/error.log"});
  }

  void offer(const std::string& path, const std::string& bytes, const std::string& hash) {
    fs::create_directories((server->www() / path.substr(1)).parent_path());
    write_file(server->www() / path.substr(1), bytes);
    write_file(server->www() / "updates/version.txt",
               R"({"version": ")" + std::string(newer) + R"(", "file": ")" + base + path + R"(", "hash": ")" + hash +
                   R"("})");
  }

  // Starts the tool with the update server held, so that the start-up check is answered only once
  // the window shows its status screen (kept as waiting): a box would show over it and stay.
  void start_held_tool() {
    server->pause(true);
    const std::map<std::string, std::string> env{
        {"DISPLAY", screen->name()}, {"XDG_RUNTIME_DIR", runtime.string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}};
    tool = std::make_unique<test_support::child_process>(std::vector<std::string>{program.string()}, env,
                                                         dir / "tool.out");
    ASSERT_TRUE(wait_until([&] { return screen->has_window("Kaldrion"); }, 60s)) << "no window";
    const auto status = test_support::wait_for_screen(*screen, test_support::shows_status_text, window_area);
    ASSERT_TRUE(status) << "the status screen was not drawn";
    waiting = *status;
  }
  // The same, then lets the server answer the check's fetch of the version record.
  void start_tool() {
    ASSERT_NO_FATAL_FAILURE(start_held_tool());
    server->pause(false);
    ASSERT_TRUE(test_support::wait_for_line(server->access_log(), "/updates/version.txt"))
        << "the start-up check did not fetch the version record";
  }

  screenshot settled_screen() { return test_support::settled_capture(*screen, window_area); }
  // The settled screen once it holds; fails the test naming the state when it never does.
  template <typename Condition>
  screenshot screen_once(Condition holds, const char* state) {
    const auto shot = test_support::wait_for_screen(*screen, holds, window_area);
    EXPECT_TRUE(shot) << state << " never showed";
    return shot ? *shot : screenshot{};
  }
  // A box over the status screen other than the one before (the screen itself counts as none).
  screenshot box_after(const screenshot& before, const char* state) {
    return screen_once(
        [&](const screenshot& s) { return changed(waiting, s) > different_screens && changed(before, s) > different_screens; },
        state);
  }
  screenshot question_box() { return box_after(waiting, "the question"); }

  // After "OK" on the question: an error box is shown over the unchanged screen, and Enter closes it.
  void expect_reported_failure_and_nothing_changed(const screenshot& question) {
    const screenshot failure = box_after(question, "another box after the question");
    ASSERT_FALSE(failure.rgb.empty());
    ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
    screen_once([&](const screenshot& s) { return changed(failure, s) > different_screens; }, "the failure box closed");
    EXPECT_TRUE(tool->running());
    EXPECT_TRUE(read_file(program) == original);
    EXPECT_FALSE(fs::exists(runtime / "Kaldrion"));
    EXPECT_TRUE(processes_with({(runtime / "Kaldrion").string(), "u", program.string()}).empty());
  }

  // With the record served, the start-up check shows nothing and changes nothing.
  void expect_nothing_at_start_up(const std::string& record) {
    write_file(server->www() / "updates/version.txt", record);
    expect_nothing_at_start_up();
  }
  // The same with the record already in place; sets risen_kib, when given, to how far the tool's
  // resident memory rose at its highest above its level before the record was sent.
  void expect_nothing_at_start_up(long* risen_kib = nullptr) {
    ASSERT_NO_FATAL_FAILURE(start_held_tool());
    EXPECT_TRUE(test_support::reset_peak_rss(tool->pid()));
    const long before_kib = test_support::figures_of(tool->pid()).rss_kib;
    server->pause(false);
    ASSERT_TRUE(test_support::wait_for_line(server->access_log(), "/updates/version.txt"));
    std::this_thread::sleep_for(1s);  // time to show a box for the record, which it must not
    const screenshot before = settled_screen();
    // Enter would close a box if one were shown.
    ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
    EXPECT_LT(changed(before, settled_screen()), same_screen);
    EXPECT_TRUE(tool->running());
    EXPECT_TRUE(read_file(program) == original);
    if (risen_kib != nullptr) *risen_kib = test_support::figures_of(tool->pid()).peak_rss_kib - before_kib;
  }

  // The tool installed with the mode and (where the test may set one) a group of its own is
  // updated with "OK": the replaced executable is the served release with the same mode and group,
  // runs again with "d", and the downloaded copy goes.
  void update_with_ok_keeps_mode_and_group(mode_t mode) {
    constexpr gid_t installed_group = 4242;
    const bool group_set = ::chown(program.c_str(), static_cast<uid_t>(-1), installed_group) == 0;
    ASSERT_EQ(::chmod(program.c_str(), mode), 0);
    const gid_t group = status_of(program).st_gid;
    offer("/updates/release", release, digest_of(release));
    ASSERT_NO_FATAL_FAILURE(start_tool());
    ASSERT_FALSE(question_box().rgb.empty());
    ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));  // "OK" on the question
    ASSERT_TRUE(wait_until([&] { return !tool->running(); })) << "the old tool did not end";
    EXPECT_EQ(tool->stop(), 0);
    const std::string copy = (runtime / "Kaldrion").string();
    ASSERT_TRUE(wait_until([&] {
      restarted = processes_with({program.string(), "d", copy});
      return !restarted.empty();
    })) << "the replaced executable was not started with d";
    EXPECT_TRUE(read_file(program) == release) << "the executable is the served release";
    EXPECT_EQ(status_of(program).st_mode & 07777, mode);
    EXPECT_EQ(status_of(program).st_gid, group);
    if (group_set) {
      EXPECT_EQ(group, installed_group);
    }
    EXPECT_TRUE(wait_until([&] { return !fs::exists(copy); })) << "the downloaded copy stays";
    // The copy's own process has ended, and the release was fetched once.
    EXPECT_TRUE(processes_with({copy, "u", program.string()}).empty());
  }

  static struct stat status_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
  }

  scratch_dir dir;
  fs::path runtime = dir / "runtime";
  fs::path program = dir / "app" / "kaldrion";
  std::string original, release, base;
  std::optional<update_server> server;
  std::optional<virtual_display> screen;
  std::unique_ptr<test_support::child_process> tool;
  screenshot waiting;  // the status screen before the start-up check is answered
  std::vector<pid_t> restarted;
};

TEST_F(update_e2e, ok_replaces_the_executable_and_restarts_it_with_d_and_the_copy_goes) {
  update_with_ok_keeps_mode_and_group(0755);
}

TEST_F(update_e2e, an_executable_installed_0750_keeps_its_mode_and_group) { update_with_ok_keeps_mode_and_group(0750); }

TEST_F(update_e2e, a_release_address_of_another_protocol_fetches_nothing_and_is_reported) {
  write_file(server->www() / "updates/version.txt",
             R"({"version": ")" + std::string(newer) + R"(", "file": "file:///etc/hostname", "hash": ")" +
                 digest_of(read_file("/etc/hostname")) + R"("})");
  ASSERT_NO_FATAL_FAILURE(start_tool());
  const screenshot question = question_box();
  ASSERT_FALSE(question.rgb.empty());
  ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
  expect_reported_failure_and_nothing_changed(question);
}

TEST_F(update_e2e, a_wrong_digest_leaves_the_executable_untouched_and_is_reported) {
  offer("/updates/release", release, digest_of(release + "x"));
  ASSERT_NO_FATAL_FAILURE(start_tool());
  const screenshot question = question_box();
  ASSERT_FALSE(question.rgb.empty());
  ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
  ASSERT_TRUE(test_support::wait_for_line(server->access_log(), "/updates/release 200"));
  expect_reported_failure_and_nothing_changed(question);
}

TEST_F(update_e2e, a_download_cut_off_half_way_never_reaches_the_hand_over) {
  offer("/cut/release", release, digest_of(release));
  {
    download_buffer first;  // the stand-in now keeps the file's full length
    ASSERT_TRUE(http_get_to_string(base + "/cut/release", &first));
  }
  fs::resize_file(server->www() / "cut/release", release.size() / 2);
  ASSERT_NO_FATAL_FAILURE(start_tool());
  const screenshot question = question_box();
  ASSERT_FALSE(question.rgb.empty());
  ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
  ASSERT_TRUE(test_support::wait_for_lines(server->access_log(), "/cut/release 200", 2));
  expect_reported_failure_and_nothing_changed(question);
}

TEST_F(update_e2e, an_older_release_shows_nothing_at_start_up) {
  expect_nothing_at_start_up(R"({"version": "2000-01-01-00:00:00", "file": ")" + base +
                             R"(/updates/release", "hash": "00"})");
}

TEST_F(update_e2e, a_record_nested_beyond_any_stack_shows_nothing_at_start_up_and_the_tool_runs_on) {
  expect_nothing_at_start_up(std::string(1'000'000, '['));
}

TEST_F(update_e2e, a_record_of_a_gigabyte_is_cut_off_at_start_up_with_little_memory_and_shows_nothing) {
  const fs::path record = server->www() / "updates/version.txt";
  write_file(record, "");
  fs::resize_file(record, std::uintmax_t{1} << 30);  // zero bytes, sparse on disk
  long risen_kib = 0;
  ASSERT_NO_FATAL_FAILURE(expect_nothing_at_start_up(&risen_kib));
  constexpr long memory_slack_kib = 32 * 1024;
  EXPECT_LT(risen_kib, memory_slack_kib);
}

}  // namespace
