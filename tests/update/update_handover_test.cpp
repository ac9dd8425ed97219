// Protects the self-update hand-over: which arguments mean a hand-over, the "d" clean-up of the
// downloaded copy, and, with real processes, the copy that replaces a still-ending old program,
// starts it with "d" and is then removed, and the target-is-self case that must fail.
#include "update/update_handover.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/environment.h"
#include "support/paths.h"
#include "support/private_mounts.h"
#include "support/scratch_folder.h"

// Declared here so that start() can hand posix_spawn the test's own environment, which holds
// KALDRION_PROBE_LOG as set by the fixture.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::environment_variable;
using test_support::read_file;
using test_support::scratch_folder;
using test_support::write_file;

// Polls the condition every 20 ms until the limit has passed. It asks once more after the
// deadline, so a condition that turned true during the last sleep still counts. A 5 s limit means
// about 250 polls at most.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Puts "kaldrion" in argv[0] and adds a closing nullptr, so argc is the size minus that
// terminator: {"d", path} gives argc 3. The pointers stay valid because `arguments` outlives the
// call.
update_arg_result handle(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"kaldrion"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return handle_update_arguments(static_cast<int>(argv.size() - 1), argv.data());
}

// Every case must return update_arg_none within 500 ms, so none of them may wait or copy. The
// cases are: no word, a lowercase word with no path, and words that differ from "u" or "d" only in
// case, spelling or a leading dash.
TEST(handle_update_arguments, other_words_start_normally_at_once_and_touch_nothing) {
  scratch_folder folder;
  write_file(folder / "target", "unchanged");
  const std::string target = (folder / "target").string();
  const std::vector<std::vector<std::string>> cases = {
      {}, {"u"}, {"d"}, {"U", target}, {"D", target}, {"update", target}, {"", target}, {"-u", target}};
  for (const auto& arguments : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handle(arguments), update_arg_none);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  }
  // Sleeps past the clean-up delay, so any clean-up thread started by mistake would already have
  // removed the target.
  std::this_thread::sleep_for(update_cleanup_delay + 300ms);  // no clean-up thread may be at work
  EXPECT_EQ(read_file(folder / "target"), "unchanged");
}

TEST(handle_update_arguments, d_starts_normally_and_removes_the_file_a_second_later) {
  scratch_folder folder;
  write_file(folder / "downloaded copy", "old download");
  // A third argument does not change the result.
  EXPECT_EQ(handle({"d", (folder / "downloaded copy").string(), "ignored"}), update_arg_none);
  // This is checked right after the call returns. The file must still be there because removal
  // waits for the clean-up delay.
  EXPECT_TRUE(fs::exists(folder / "downloaded copy"));  // not before the clean-up delay
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder / "downloaded copy"); }, 5s));
}

TEST(handle_update_arguments, d_of_a_missing_file_starts_normally) {
  scratch_folder folder;
  EXPECT_EQ(handle({"d", (folder / "never there").string()}), update_arg_none);
  std::this_thread::sleep_for(update_cleanup_delay + 300ms);
  // An empty folder shows that cleaning up a missing file created nothing in its place.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(handle_update_arguments, d_removes_the_tools_own_temporary_folder_once_empty) {
  scratch_folder base;
  // Points the temporary base at the scratch folder, so the tool's own folders are looked for
  // directly under it.
  const environment_variable tmpdir("TMPDIR", base.path().c_str());
  // Creates a kaldrion-XXXXXX folder with mkdtemp and then gives it the requested mode. Only an
  // owner-only mode passes the clean-up's test.
  const auto own_folder = [&](fs::perms mode) {
    std::string pattern = (base / "kaldrion-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::permissions(pattern, mode);
    return fs::path(pattern);
  };
  struct folder_case {
    const char* what;
    fs::path folder;
    bool removed;
  };
  const fs::path runtime = base / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // The runtime folder also has owner-only permissions and is named by XDG_RUNTIME_DIR, yet it
  // must survive.
  const environment_variable runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
  const fs::path crowded = own_folder(fs::perms::owner_all);
  write_file(crowded / "something else", "stays");
  // The name matches the pattern, but the folder sits inside another such folder and not directly
  // under the base.
  const fs::path nested = own_folder(fs::perms::owner_all) / "kaldrion-ABCDEF";
  fs::create_directory(nested);
  fs::permissions(nested, fs::perms::owner_all);
  const folder_case cases[] = {
      {"the tool's own folder, empty after the clean-up", own_folder(fs::perms::owner_all), true},
      {"the tool's own folder holding another file", crowded, false},
      {"a folder of that name with other permissions", own_folder(fs::perms::owner_all | fs::perms::group_read |
                                                                   fs::perms::group_exec),
       false},
      {"a folder of that name not directly under the temporary base", nested, false},
      {"the runtime folder", runtime, false},
      {"a folder of another name", base / "kaldrion-downloads", false},
  };
  fs::create_directory(base / "kaldrion-downloads");
  fs::permissions(base / "kaldrion-downloads", fs::perms::owner_all);
  // Every folder gets a downloaded copy named kaldrion, so each case differs only in its folder.
  for (const auto& c : cases) write_file(c.folder / "kaldrion", "downloaded copy");
  std::vector<std::thread> cleanups;
  // The removals run on separate threads and all are joined, so every one has finished before any
  // check.
  for (const auto& c : cases) cleanups.emplace_back(remove_update_file, (c.folder / "kaldrion").string());
  for (auto& t : cleanups) t.join();
  for (const auto& c : cases) {
    EXPECT_FALSE(fs::exists(c.folder / "kaldrion")) << c.what << ": the downloaded copy is always removed";
    // A folder disappears exactly when its case says it should. Only the empty, owner-only folder
    // directly under the base qualifies.
    EXPECT_EQ(!fs::exists(c.folder), c.removed) << c.what;
  }
}

// Runs the probe program (a stand-in for the tool) from a copy; each copy carries a marker so
// the test can tell old from new.
class handover : public ::testing::Test {
 protected:
  // Appends the marker to the probe's bytes. The copies still run but differ in content, which
  // lets read_file tell old from new. owner_all makes the copy executable and private.
  fs::path make_copy(const std::string& name, const std::string& marker) {
    const fs::path path = folder / name;
    fs::create_directories(path.parent_path());
    write_file(path, read_file(test_paths::test_program("handover_probe")) + marker);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // argv[0] is the program path. `words` owns the strings until posix_spawn has copied them. If
  // the spawn fails, the expectation fails and the pid stays 0.
  static pid_t start(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }

  static int exit_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal yields -1, which matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Members are initialised in declaration order. The folder must exist before the log path is
  // built, and that path must exist before it is exported for the fixture's lifetime.
  scratch_folder folder;
  fs::path log = folder / "probe.log";
  environment_variable log_variable{"KALDRION_PROBE_LOG", log.c_str()};
};

TEST_F(handover, copy_replaces_the_ending_old_program_starts_it_with_d_and_is_removed) {
  const fs::path old_program = make_copy("installed tool/kaldrion probe", "OLD VERSION");
  const fs::path download = make_copy("temp folder/kaldrion", "NEW VERSION");
  const std::string new_bytes = read_file(download);

  // Keeps the old program running while the copy starts trying to replace it.
  const pid_t old_process = start(old_program, {"hold", "2500"});  // still running, then ending
  const pid_t copy_process = start(download, {"u", old_program.string()});
  EXPECT_EQ(exit_status(copy_process), update_arg_done);
  EXPECT_EQ(exit_status(old_process), 0);

  // The installed path now holds the downloaded bytes, marker included.
  EXPECT_EQ(read_file(old_program), new_bytes);
  EXPECT_TRUE(eventually([&] { return !fs::exists(download); }, 10s)) << "the downloaded copy was not removed";
  // Three lines are expected: the old program's, the copy's "u" line, and the line of the program
  // started with "d".
  ASSERT_TRUE(eventually([&] { return log_lines().size() == 3; }, 10s));
  // The copy logs after it has started the new program, which may log first.
  std::vector<std::string> lines = log_lines();
  // Sorting all but the first line makes the check independent of whether the copy or the started
  // program wrote first. After sorting, the "d" line comes before the "u" line.
  std::sort(lines.begin() + 1, lines.end());
  const std::vector<std::string> expected = {"hold\t2500\t0", "d\t" + download.string() + "\t0",
                                             "u\t" + old_program.string() + "\t1"};
  EXPECT_EQ(lines, expected);
}

TEST_F(handover, target_that_is_the_running_program_itself_fails_after_five_attempts) {
  const fs::path program = make_copy("tool dir/kaldrion", "ONLY VERSION");
  const std::string bytes = read_file(program);
  const auto start_time = std::chrono::steady_clock::now();
  EXPECT_EQ(exit_status(start(program, {"u", program.string()})), update_arg_copy_failed);
  // The elapsed time must cover every attempt's delay, which shows all attempts were made before
  // giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start_time, update_copy_delay * update_copy_attempts);
  EXPECT_EQ(read_file(program), bytes);
  // A failed hand-over must leave both the bytes and the owner-only mode of the running program
  // untouched.
  EXPECT_TRUE(fs::status(program).permissions() == fs::perms::owner_all);
  // The copy's line is the only one, so nothing was started.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"u\t" + program.string() + "\t2"});
}

TEST_F(handover, target_in_a_missing_folder_fails_after_five_attempts) {
  const fs::path program = make_copy("kaldrion", "ONLY VERSION");
  const fs::path target = folder / "no such folder" / "kaldrion";
  EXPECT_EQ(exit_status(start(program, {"u", target.string()})), update_arg_copy_failed);
  // A failed copy must not create the target or its folder.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(handover, target_that_copies_but_cannot_start_fails_after_five_attempts_as_start_failed) {
  // The target's folder is mounted so that nothing there can be executed: every copy succeeds,
  // every start fails.
  if (!test_support::inside_private_mounts()) {
    scratch_folder no_exec;
    const environment_variable where("KALDRION_NO_EXEC_FOLDER", no_exec.path().c_str());
    test_support::expect_passes_in_private_mounts({{no_exec.path(), no_exec.path(), true}});
    return;
  }
  const fs::path program = make_copy("kaldrion", "NEW VERSION");
  const fs::path target = fs::path(std::getenv("KALDRION_NO_EXEC_FOLDER")) / "kaldrion";
  write_file(target, "OLD VERSION");
  EXPECT_EQ(exit_status(start(program, {"u", target.string()})), update_arg_start_failed);
  // The target holds the new bytes, so the failure came from starting it and not from copying.
  EXPECT_EQ(read_file(target), read_file(program)) << "the copy itself succeeded";
  // There is no "d" line because the copied program never ran.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"u\t" + target.string() + "\t3"});
}

}  // namespace
