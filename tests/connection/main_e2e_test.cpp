// Protects the program's start-up and shut-down as a user sees them: the real executable opens its
// window "Kaldrion" under an X server, draws its first status screen, and ends with status 0 when
// the window is closed.
// A failed update hand-over shows its failure box instead, whose "OK" ends the program. Without a
// display the program says so and ends with a failure status instead of aborting.
// Runs under a private Xvfb inside a private network namespace with a fresh config folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "support/paths.h"

namespace {

// Runs the window script with the given environment assignments (shell words) in front.
std::map<std::string, std::string> run_window_session(const std::string& environment = "") {
  const auto script = test_paths::source_dir() / "tests" / "connection" / "main_e2e.sh";
  const std::string command = environment + " " + script.string() + " " + test_paths::program("kaldrion").string() +
                              " " + test_paths::test_program("x11_window_tool").string() + " " +
                              (test_paths::build_dir() / "screens").string() + " 2>&1";
  std::map<std::string, std::string> values;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return values;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (const auto eq = text.find('='); eq != std::string::npos) {
      values[text.substr(0, eq)] = text.substr(eq + 1);
    } else {
      values["log"] += text + "\n";
    }
  }
  return values;
}

TEST(main_window, opens_draws_and_ends_with_status_zero_when_closed) {
  auto values = run_window_session();
  ASSERT_NE(values["window"], "") << values["log"];
  ASSERT_NE(values["window"], "none") << "no window titled Kaldrion appeared\n" << values["log"];
  ASSERT_NE(values["colours"], "") << "no screenshot\n" << values["log"];
  EXPECT_GT(std::stoi(values["colours"]), 1) << "the status screen is not drawn";
  EXPECT_NE(values["centre"], "0,0,0") << "nothing drawn inside the window";
  EXPECT_EQ(values["status"], "0") << values["log"];
}

TEST(main_window, failed_update_shows_the_failure_box_and_its_ok_ends_with_status_zero) {
  // A hand-over whose target cannot be written fails after its copy attempts.
  auto values = run_window_session(
      "KALDRION_E2E_ARGS='u /nonexistent-folder/kaldrion' KALDRION_E2E_SHOT=update_failed_e2e "
      "KALDRION_E2E_CLOSE=enter");
  ASSERT_NE(values["window"], "none") << values["log"];
  ASSERT_NE(values["colours"], "") << "no screenshot\n" << values["log"];
  EXPECT_GT(std::stoi(values["colours"]), 1) << "the failure box is drawn";
  EXPECT_EQ(values["status"], "0") << "Enter presses OK, which stops the application\n"
                                    << values["log"];
}

TEST(main_window, without_a_display_says_so_and_ends_with_a_failure_status) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + test_paths::program("kaldrion").string() +
                              " 2>&1; echo status=$?";
  std::string output;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) output += line;
  EXPECT_NE(output.find("cannot open its window"), std::string::npos) << output;
  EXPECT_NE(output.find("status=1"), std::string::npos) << output;
}

}  // namespace
