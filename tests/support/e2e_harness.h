#pragma once
// What the end-to-end tests need around the real executable: a private network namespace (so
// port 41902 and localhost belong to the test alone), a virtual X display with screenshots, and
// the tool started with the simulated dongle preloaded and a private client identity.
//
//   if (!enter_private_network()) GTEST_SKIP();
//   virtual_display screen;
//   sim_server server(dir, {}, 41902);
//   sim_dongle dongle(dir);
//   auto tool = start_tool(dir, screen, dongle);
//   auto shot = screen.screenshot();
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_harness.h"

namespace test_support {

// Moves this process (and every child started later) into a new network namespace with only the
// loopback interface, up. Uses a user namespace where the process is not root. False when the
// system allows neither.
bool enter_private_network();

struct screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

struct region {
  int x = 0, y = 0, width = 0, height = 0;  // width 0: the whole screenshot
};

// The share of pixels (0 to 1) of the region that differ between two screenshots of the same size
// (1 when the sizes differ or a screenshot is empty).
double difference(const screenshot& a, const screenshot& b, const region& area = {});

// The share of pixels (0 to 1) of the region unlike its most common colour: 0 where nothing is
// drawn yet, a little for a line of status text, much more for the controls.
double ink(const screenshot& shot, const region& area = {});

// Where the main window first opens on the virtual display; it may grow to fit the controls.
constexpr region main_window_area{20, 20, 640, 480};
// Whether the main window shows a status screen (a line of text, drawn), or the control panel:
// told apart by their ink inside the window's first bounds (about 0.5 % and a third; a box over
// the window inks as much as the controls).
bool shows_status_text(const screenshot& shot);
bool shows_controls(const screenshot& shot);

// Xvfb on a display number no other X server on the machine holds, whatever its network namespace.
class virtual_display {
 public:
  virtual_display();
  const std::string& name() const { return display; }  // ":<n>"
  // The whole screen; empty on failure.
  screenshot capture() const;
  // Focuses the window titled exactly title and presses a key there (xdotool); false on failure.
  bool press_key(const std::string& title, const std::string& key) const;
  // Whether a window titled exactly title is mapped.
  bool has_window(const std::string& title) const;

 private:
  std::string display;
  std::optional<child_process> server;
};

// The real build/bin/kaldrion (or the given build of it) on the display, with libhidsim preloaded
// against the dongle's socket and the demo client identity in a private configuration folder under
// dir.
std::unique_ptr<child_process> start_tool(const scratch_dir& dir, const virtual_display& screen,
                                          const sim_dongle& dongle, const std::filesystem::path& executable = {});

// Like start_tool, and started once more when it ends before its window "Kaldrion" shows (a tool
// that could not reach the display of a busy machine).
std::unique_ptr<child_process> start_tool_again_if_ended(const scratch_dir& dir, const virtual_display& screen,
                                                         const sim_dongle& dongle);

// Polls done every 50 ms until it holds (true) or timeout has passed (false).
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A screenshot once the screen has stopped changing inside area (two equal shots 150 ms apart),
// or the last one after 6 s of change.
screenshot settled_capture(const virtual_display& screen, const region& area = {});

// The settled screen (inside area) once it meets the condition; nothing when it has not within
// timeout.
template <typename Condition>
std::optional<screenshot> wait_for_screen(const virtual_display& screen, Condition holds, const region& area = {},
                                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  std::optional<screenshot> shot;
  if (wait_until([&] { return holds(*(shot = settled_capture(screen, area))); }, timeout)) return shot;
  return std::nullopt;
}

// Saves the part of shot inside area (cut to the shot) to build/screens/<name>.png; false when
// nothing is left or the file cannot be written.
bool save_screen_png(const screenshot& shot, const std::string& name, const region& area = {});

// Prints each of the named files under dir to standard error, for the log of a failed test.
void print_files(const scratch_dir& dir, std::initializer_list<const char*> names);

// Numbers of the process from /proc: threads, open descriptors, resident memory in KiB and its
// high-water mark since the start or the last reset_peak_rss.
struct process_figures {
  int threads = 0;
  int descriptors = 0;
  long rss_kib = 0;
  long peak_rss_kib = 0;
};
process_figures figures_of(pid_t pid);
// Lowers the process's resident high-water mark to its resident memory now; false when refused.
bool reset_peak_rss(pid_t pid);

// Output of a command run through the shell (test-made command lines only).
std::string shell_output(const std::string& command);

}  // namespace test_support
