// Protects the tool's memory at start-up: the kit draws with cairo in software, so the real
// executable must never load an OpenGL stack (libGL, GLX, EGL, Mesa's drivers, LLVM) into its
// address space, neither at the waiting screen nor once the session has shown the controls.
// Runs the real executable under a virtual display in a private network namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "support/e2e_harness.h"
#include "support/sim_harness.h"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using test_support::scratch_dir;

// Parts of the file names of the libraries an OpenGL start-up maps.
constexpr const char* opengl_names[] = {"libGL", "libEGL", "libgbm", "glapi", "mesa", "_dri.so", "LLVM"};

// The distinct files mapped into the process.
std::set<std::string> mapped_files(pid_t pid) {
  std::set<std::string> files;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (const auto slash = line.find('/'); slash != std::string::npos) files.insert(line.substr(slash));
  }
  return files;
}

// The mapped files that belong to an OpenGL stack, one per line.
std::string opengl_files(const std::set<std::string>& files) {
  std::string found;
  for (const auto& file : files) {
    for (const char* name : opengl_names) {
      if (file.find(name) != std::string::npos) {
        found += file + "\n";
        break;
      }
    }
  }
  return found;
}

bool maps_gtk(const std::set<std::string>& files) {
  for (const auto& file : files)
    if (file.find("libgtk-3") != std::string::npos) return true;
  return false;
}

TEST(software_drawing_e2e, no_opengl_library_is_mapped_at_the_waiting_screen_or_with_the_controls) {
  if (!test_support::enter_private_network())
    GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
  // The tool is asked for nothing about GL by its environment.
  ::unsetenv("GDK_GL");
  scratch_dir dir;
  test_support::virtual_display screen;
  test_support::sim_server server(dir, {}, 41902);
  test_support::sim_dongle dongle(dir, {"--unplugged"});
  auto tool = test_support::start_tool(dir, screen, dongle);
  ASSERT_TRUE(wait_until([&] { return screen.has_window("Kaldrion"); }, 60s)) << "no window";
  ASSERT_TRUE(test_support::wait_for_screen(screen, test_support::shows_status_text, test_support::main_window_area))
      << "the waiting screen was not drawn";

  const auto waiting = mapped_files(tool->pid());
  ASSERT_TRUE(maps_gtk(waiting)) << "the tool's mappings could not be read";
  EXPECT_EQ(opengl_files(waiting), "") << "at the waiting screen";

  ASSERT_EQ(dongle.tell("plug"), "ok");
  ASSERT_TRUE(test_support::wait_for_line(server.log(), "sent 000000011f", 60s)) << "no session";
  ASSERT_TRUE(test_support::wait_for_screen(screen, test_support::shows_controls, test_support::main_window_area))
      << "the controls were not drawn";
  const auto controls = mapped_files(tool->pid());
  ASSERT_TRUE(maps_gtk(controls)) << "the tool's mappings could not be read";
  EXPECT_EQ(opengl_files(controls), "") << "with the controls shown";
}

}  // namespace
