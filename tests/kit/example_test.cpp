// Protects the kit's README example: the README shows the example program verbatim, and that
// program runs headless as a user drives it (type into its input box, press its button).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kit/host/headless/headless.h"
#include "support/paths.h"

#define main kit_example_main
#include "programs/kit_example.cpp"
#undef main

namespace {

std::string read_file(std::filesystem::path const& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(kit_example, the_readme_shows_the_example_program_verbatim) {
  auto readme = read_file(test_paths::source_dir() / "kit" / "README.md");
  auto program = read_file(test_paths::source_dir() / "tests" / "programs" / "kit_example.cpp");
  ASSERT_FALSE(program.empty());
  auto start = readme.find("```cpp\n");
  ASSERT_NE(start, std::string::npos) << "no C++ block in kit/README.md";
  start += 7;
  auto end = readme.find("```", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(readme.substr(start, end - start), program);
}

TEST(kit_example, the_example_runs_headless_and_greets_what_was_typed) {
  kit::headless::activate();
  auto before = kit::headless::all_views();
  // The user: waits for the example's view, then types a name and presses the button on the UI
  // thread (which the example's app.run() drives).
  std::thread user([before] {
    kit::view* v = nullptr;
    for (int i = 0; i < 2000 && !v; ++i) {
      for (auto* candidate : kit::headless::all_views())
        if (std::find(before.begin(), before.end(), candidate) == before.end()) v = candidate;
      if (!v) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!v) return;
    v->post([v] {
      auto* box = kit::headless::find_by_kind<kit::basic_input_box>(*v);
      auto* button = kit::headless::find_by_text(*v, "Greet");
      if (box && button && kit::headless::click(*v, *box)) {
        kit::headless::type(*v, "Ada");
        kit::headless::click(*v, *button);
      } else if (auto* w = v->host_window()) {
        w->owner().stop();  // let the test end and fail on the output
      }
    });
  });
  testing::internal::CaptureStdout();
  int status = kit_example_main();
  std::fflush(stdout);
  auto out = testing::internal::GetCapturedStdout();
  user.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "Hello, Ada!\n");
}

}  // namespace
