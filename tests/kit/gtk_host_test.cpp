// Protects the GTK host under a real (virtual) display: posts from other threads wake the GLib loop
// and run in order on the UI thread, timers fire, the idle loop does not spin, stop() from another
// thread ends run(), and keys a user types reach an input box inside a dialog.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/paths.h"

namespace {

bool have(char const* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct run_result {
  int status = 0;
  std::string text;
};

// Runs a probe program under a virtual display; its exit status and output.
run_result run_under_xvfb(char const* program) {
  auto probe = test_paths::test_program(program);
  std::string text;
  int status = 0;
  // Other tests start displays at the same time: begin the search for a free display number at a
  // random one, and try again when the server could not start.
  std::srand(static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string cmd = "xvfb-run -a -n " + std::to_string(200 + std::rand() % 600) + " -s '-screen 0 1024x768x24' '" +
                      probe.string() + "' 2>&1";
    FILE* out = popen(cmd.c_str(), "r");
    if (!out) return {-1, "popen failed"};
    text.clear();
    char buf[256];
    while (fgets(buf, sizeof buf, out)) text += buf;
    status = pclose(out);
    if (text.find("Xvfb failed to start") == std::string::npos) break;
  }
  return {status, text};
}

TEST(gtk_host, posts_wake_the_loop_and_stop_from_another_thread_ends_run) {
  if (!have("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  auto [status, text] = run_under_xvfb("kit_gtk_probe");
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  std::printf("%s", text.c_str());
}

TEST(gtk_host, keys_typed_by_a_user_reach_an_input_box_inside_a_dialog) {
  if (!have("xvfb-run") || !have("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  auto [status, text] = run_under_xvfb("kit_dialog_typing_probe");
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  std::printf("%s", text.c_str());
}

}  // namespace
