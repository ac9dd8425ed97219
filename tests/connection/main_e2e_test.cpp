// Protects the program's start-up and shut-down as a user sees them: the real executable opens its
// window "Kaldrion" under an X server, draws it, and ends with status 0 when the window is closed.
// Runs under a private Xvfb inside a private network namespace with a fresh config folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "support/paths.h"

namespace {

std::map<std::string, std::string> run_window_session() {
  const auto script = test_paths::source_dir() / "tests" / "connection" / "main_e2e.sh";
  const std::string command = script.string() + " " + test_paths::program("kaldrion").string() +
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
  EXPECT_NE(values["centre"], "0,0,0") << "nothing drawn inside the window";
  EXPECT_EQ(values["status"], "0") << values["log"];
}

}  // namespace
