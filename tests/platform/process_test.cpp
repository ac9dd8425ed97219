// Protects starting programs: arguments arrive one by one exactly as given (no shell reads
// them), the caller does not wait, the ended child is reaped, and the address opener reports
// success only when xdg-open started and exited 0, without hanging on one that keeps running.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/environment.h"
#include "support/paths.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::environment_variable;
using test_support::read_file;
using test_support::scratch_folder;
using test_support::write_file;

// getline drops each newline and does not add an entry after a final one, so "x\n\n" yields {"x",
// ""}; the trailing empty argument thus survives as an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// run_program returns before the child writes, so this polls up to 500 times at 10 ms, about five
// seconds.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The process is gone from the process table (not left as a zombie).
bool wait_until_reaped(const std::string& pid) {
  // A zombie keeps its /proc entry, so only its disappearance shows the parent has waited for the
  // child.
  for (int i = 0; i < 500; ++i) {
    if (!fs::exists("/proc/" + pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(run_program, passes_each_argument_unchanged_and_reaps_the_child) {
  scratch_folder folder;
  const fs::path record = folder / "arguments";
  // Spaces, quotes, shell metacharacters, a glob and an empty string: a shell would split, expand,
  // run or drop these.
  const std::vector<std::string> arguments = {"a path/with spaces", "\"quoted\"", "$HOME;rm -rf x", "*", ""};
  std::vector<std::string> all = {record.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ASSERT_TRUE(platform::run_program(test_paths::test_program("argument_recorder").string(), all));
  ASSERT_TRUE(wait_for_file(record));
  const auto lines = lines_of(read_file(record));
  // The recorder's first line is its process id, hence one line more than the arguments.
  ASSERT_EQ(lines.size(), 1 + arguments.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), arguments);
  EXPECT_TRUE(wait_until_reaped(lines[0])) << "the ended child is still in the process table";
}

TEST(run_program, returns_without_waiting_for_the_program) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::run_program("/bin/sleep", {"3"}));
  // A caller that waited would take at least the three seconds sleep runs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(run_program, fails_for_a_missing_or_non_executable_program) {
  scratch_folder folder;
  write_file(folder / "plain", "#!/bin/sh\nexit 0\n");
  ::chmod((folder / "plain").c_str(), 0644);
  EXPECT_FALSE(platform::run_program((folder / "missing").string(), {}));
  EXPECT_FALSE(platform::run_program((folder / "plain").string(), {}));
}

// A fake xdg-open, first on PATH, that records its arguments and exits with the status in the
// file "status" beside it.
class fake_opener : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each argument goes on its own line, and the exit status is read from the status file at run
    // time, so a test changes the result by rewriting only that file.
    write_file(folder / "xdg-open",
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                   (folder / "arguments").string() + "\"\nexit $(cat \"" + (folder / "status").string() + "\")\n");
    ::chmod((folder / "xdg-open").c_str(), 0755);
    write_file(folder / "status", "0");
  }

  std::vector<std::string> recorded() const { return lines_of(read_file(folder / "arguments")); }

  scratch_folder folder;
  // Declared after folder so the folder exists when this initializer reads its path; /usr/bin and
  // /bin keep sh, cat and sleep reachable for the fake script.
  environment_variable path{"PATH", (folder.path().string() + ":/usr/bin:/bin").c_str()};
};

TEST_F(fake_opener, hands_the_address_over_as_one_argument) {
  // Were a shell to read the address, the command substitution would create a file named pwned in
  // the current directory, which the last two checks look for.
  const std::string address = "https://example.com/a b?q=$(touch pwned)&x=`id`;y";
  EXPECT_TRUE(platform::shell_open(address));
  EXPECT_EQ(recorded(), std::vector<std::string>{address});
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(fake_opener, reports_failure_when_the_opener_exits_non_zero) {
  write_file(folder / "status", "4");
  EXPECT_FALSE(platform::shell_open("mailto://support@example.com"));
  EXPECT_EQ(recorded(), std::vector<std::string>{"mailto://support@example.com"});
}

TEST_F(fake_opener, gives_up_on_an_opener_that_keeps_running) {
  write_file(folder / "xdg-open", "#!/bin/sh\nexec >/dev/null 2>&1\nsleep 20\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::shell_open("https://example.com/"));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The opener never exits, so shell_open must wait the full limit and then give up within five
  // seconds more.
  EXPECT_GE(waited, platform::opener_wait_limit);
  EXPECT_LT(waited, platform::opener_wait_limit + std::chrono::seconds(5));
}

TEST(shell_open, reports_failure_when_there_is_no_opener) {
  scratch_folder empty;
  // PATH names only an empty folder, so no xdg-open can be found.
  const environment_variable path("PATH", empty.path().c_str());
  EXPECT_FALSE(platform::shell_open("https://example.com/"));
}

}  // namespace
