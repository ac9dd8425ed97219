/*
 * Provides the Linux machinery for end-to-end tests: a private network namespace, Xvfb on a
 * display number claimed through its lock file, screenshots read through xwd and xwdtopnm, pixel
 * tests on them, window control through xdotool, the tool's start with its environment, and
 * process figures from /proc. All region measures go through for_each_pixel, so difference, ink
 * and the status and controls checks clip a region to the shot in the same way. External programs
 * run through the shell with popen or std::system, and their output or exit status is the only
 * result taken from them.
 */
#include "support/e2e_harness.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "support/paths.h"

namespace test_support {

namespace {

bool write_text(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // True only when both the write and the flush left the stream good.
  return static_cast<bool>(out.flush());
}

bool loopback_up() {
  // The socket serves only as a handle for the interface ioctls.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first, so setting UP and RUNNING keeps every other flag; a failed
  // read skips the set through the short-circuit on ok.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool enter_private_network() {
  // The network namespace alone needs privilege; without it a user namespace is created together
  // with it.
  if (::unshare(CLONE_NEWNET) != 0) {
    // Read before unsharing, because inside the new user namespace the process's ids are unmapped
    // until the maps below are written.
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // Writing deny to setgroups is needed before an unprivileged process may write gid_map; only
    // the two map writes decide success.
    write_text("/proc/self/setgroups", "deny");
    // Maps the outer id to itself, one id wide, so files the tests create keep their owner.
    if (!write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return false;
  }
  // A new network namespace starts with its loopback interface down.
  return loopback_up();
}

namespace {

// Calls visit with the offset into rgb of every pixel of area (cut to the shot's size); returns
// how many there were.
template <typename Visit>
std::size_t for_each_pixel(const screenshot& shot, const region& area, Visit visit) {
  // The start is clamped into the shot and a width or height of 0 runs to the edge; a shot 100 by
  // 80 with area {90, 10, 30, 0} covers x 90 to 100 and y 10 to 80, so 10 × 70 = 700 pixels.
  const int x0 = std::clamp(area.x, 0, shot.width), y0 = std::clamp(area.y, 0, shot.height);
  const int x1 = area.width > 0 ? std::clamp(area.x + area.width, x0, shot.width) : shot.width;
  const int y1 = area.height > 0 ? std::clamp(area.y + area.height, y0, shot.height) : shot.height;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      visit((static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)) * 3);
  return static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0);
}

}  // namespace

double difference(const screenshot& a, const screenshot& b, const region& area) {
  // Shots of different sizes, or an empty first shot, count as wholly different.
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
  std::size_t differing = 0;
  const std::size_t pixels =
      for_each_pixel(a, area, [&](std::size_t at) { differing += std::memcmp(&a.rgb[at], &b.rgb[at], 3) != 0; });
  // An area clipped to nothing yields 0 instead of a division by zero.
  return pixels ? static_cast<double>(differing) / static_cast<double>(pixels) : 0.0;
}

double ink(const screenshot& shot, const region& area) {
  if (shot.rgb.empty()) return 0.0;
  std::unordered_map<std::uint32_t, std::size_t> counts;
  const std::size_t pixels = for_each_pixel(shot, area, [&](std::size_t at) {
    // Each colour is packed into 24 bits as its map key.
    ++counts[std::uint32_t{shot.rgb[at]} << 16 | std::uint32_t{shot.rgb[at + 1]} << 8 | shot.rgb[at + 2]];
  });
  std::size_t most = 0;
  for (const auto& [colour, count] : counts) most = std::max(most, count);
  // The most common colour is taken as background; 1000 pixels of which 990 are background give
  // 0.01.
  return pixels ? static_cast<double>(pixels - most) / static_cast<double>(pixels) : 0.0;
}

namespace {

// A status text inks well under this share of the window, the control panel well over it.
constexpr double controls_ink = 0.05;

}  // namespace

bool shows_status_text(const screenshot& shot) {
  const double share = ink(shot, main_window_area);
  // A share of 0 means one colour only, a window with nothing drawn, which counts as neither
  // state.
  return share > 0.0 && share < controls_ink;
}

bool shows_controls(const screenshot& shot) { return ink(shot, main_window_area) > controls_ink; }

namespace {

// The process id the X server wrote into the lock file of display number, or -1.
pid_t lock_holder(int number) {
  // A missing or unreadable file leaves the stream failed, which returns -1 rather than the
  // initial value.
  std::ifstream in("/tmp/.X" + std::to_string(number) + "-lock");
  long pid = -1;
  in >> pid;
  return in ? static_cast<pid_t>(pid) : -1;
}

bool takes_clients(const std::string& display) {
  // xdpyinfo exits with 0 only after a client connection completed.
  return std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

virtual_display::virtual_display() {
  // The number is claimed through the X server's own lock file /tmp/.X<n>-lock, which every
  // network namespace sees. Xvfb's -displayfd search cannot serve here: it takes no lock and only
  // asks whether the abstract socket, private to each network namespace, is free, so every test in
  // a namespace of its own would get :0 and remove the others' /tmp/.X11-unix/X0.
  // The server never resets (-noreset). One that resets whenever its last client leaves (and the
  // tests' xdpyinfo, xdotool and xwd come and go all the time) drops a connection still in its
  // set-up then, so that a program starting meanwhile, slow on a loaded machine, finds no display.
  const int first = 1 + static_cast<int>(::getpid() % 500);
  // The search starts at an offset from the pid, so tests running in parallel rarely start on the
  // same number: pid 1234 gives 235 and tries 235 to 334.
  for (int number = first; number < first + 100; ++number) {
    display = ":" + std::to_string(number);
    // Emplacing over a previous attempt destroys that attempt's process object before the new
    // server starts.
    server.emplace(std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24",
                                            "-nolisten", "tcp", "-noreset"});
    // Under load the server may take a while before it takes clients; a server that finds the
    // number locked ends at once.
    for (int i = 0; i < 200 && server->running(); ++i) {
      // Both checks are needed: the lock must name this server, not another one on the same
      // number, and the server must answer a client.
      if (lock_holder(number) == server->pid() && takes_clients(display)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still running after 200 rounds of 50 ms means the server holds this number but takes no
    // clients, so the search stops; a server that ended moves on to the next number.
    if (server->running()) throw std::runtime_error("Xvfb on " + display + " takes no clients");
  }
  throw std::runtime_error("Xvfb found no free display number");
}

screenshot virtual_display::capture() const {
  screenshot shot;
  // xwdtopnm turns the window dump into a binary PPM read through the pipe.
  FILE* in = ::popen(("xwd -root -silent -display " + display + " | xwdtopnm 2>/dev/null").c_str(), "r");
  if (!in) return shot;
  std::string data;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, n);
  ::pclose(in);
  std::istringstream header(data);
  std::string magic;
  int max = 0;
  header >> magic >> shot.width >> shot.height >> max;
  // The header is text: the magic P6, width, height and the maximum sample value.
  if (magic != "P6" || max <= 0 || max > 65535 || shot.width <= 0 || shot.height <= 0) return {};
  // Samples of one byte, or two (high byte first) when the maximum is above 255.
  const std::size_t sample = max > 255 ? 2 : 1;
  // After the maximum is read, the stream stands on the one whitespace byte that ends the header;
  // +1 steps past it to the samples.
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  const auto count = static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3;
  // Data shorter than the header promises gives an empty screenshot.
  if (data.size() < start + count * sample) return {};
  shot.rgb.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    shot.rgb[i] = static_cast<std::uint8_t>(data[start + i * sample]);
  return shot;
}

bool virtual_display::has_window(const std::string& title) const {
  // xdotool takes the name as a regular expression; ^ and $ make the match exact.
  return !shell_output("DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title +
                       "$' 2>/dev/null")
              .empty();
}

bool virtual_display::press_key(const std::string& title, const std::string& key) const {
  const std::string window =
      shell_output("DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title +
                   "$' 2>/dev/null | head -n 1");
  if (window.empty()) return false;
  // When several windows match, only the first id is used.
  const std::string id = window.substr(0, window.find('\n'));
  // windowfocus --sync waits for the focus before the key is sent.
  return std::system(("DISPLAY=" + display + " xdotool windowfocus --sync " + id + " key " + key +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
}

std::unique_ptr<child_process> start_tool(const scratch_dir& dir, const virtual_display& screen,
                                          const sim_dongle& dongle, const std::filesystem::path& executable) {
  const auto config = dir / "config";
  // The tool finds its client identity under XDG_CONFIG_HOME/kaldrion, so each test's folder gets
  // a copy of the demo pair.
  std::filesystem::create_directories(config / "kaldrion");
  for (const char* name : {"client-certificate.der", "client-key.der"}) {
    std::filesystem::copy_file(test_paths::build_dir() / "demo" / name, config / "kaldrion" / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The preload and the socket variable connect the tool to this test's dongle; GDK_BACKEND keeps
  // GTK on the X display, and NO_AT_BRIDGE keeps it from seeking an accessibility bus.
  const std::map<std::string, std::string> env{
      {"DISPLAY", screen.name()},
      {"XDG_CONFIG_HOME", config.string()},
      {"KALDRION_HIDSIM_SOCKET", dongle.socket().string()},
      {"LD_PRELOAD", (test_paths::build_dir() / "lib" / "libhidsim.so").string()},
      {"GDK_BACKEND", "x11"},
      {"NO_AT_BRIDGE", "1"},
  };
  // The tool's output goes to tool.out in dir.
  return std::make_unique<child_process>(
      std::vector<std::string>{(executable.empty() ? test_paths::program("kaldrion") : executable).string()}, env,
      dir / "tool.out");
}

std::unique_ptr<child_process> start_tool_again_if_ended(const scratch_dir& dir, const virtual_display& screen,
                                                         const sim_dongle& dongle) {
  auto tool = start_tool(dir, screen, dongle);
  // Ends when the window shows or the process has ended, or after wait_until's default 60 s.
  wait_until([&] { return !tool->running() || screen.has_window("Kaldrion"); });
  // Only one retry; the second tool is returned even if it ends as well.
  if (!tool->running()) tool = start_tool(dir, screen, dongle);
  return tool;
}

screenshot settled_capture(const virtual_display& screen, const region& area) {
  screenshot last = screen.capture();
  // 40 rounds of 150 ms make the 6 s limit.
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    screenshot next = screen.capture();
    // Only the area is compared, so changes outside it do not delay the result.
    if (difference(last, next, area) == 0.0) return next;
    last = std::move(next);
  }
  return last;
}

bool save_screen_png(const screenshot& shot, const std::string& name, const region& area) {
  if (shot.rgb.empty()) return false;
  // A width of 0 takes the whole shot; otherwise width and height are cut where the shot ends.
  const region cut = area.width == 0 ? region{0, 0, shot.width, shot.height} : area;
  const int width = std::min(cut.width, shot.width - cut.x), height = std::min(cut.height, shot.height - cut.y);
  if (width <= 0 || height <= 0) return false;
  const auto folder = test_paths::build_dir() / "screens";
  std::filesystem::create_directories(folder);
  // In RGB24 each pixel is a 32-bit word with red in bits 16 to 23 and the top byte unused,
  // matching the packing below.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* data = cairo_image_surface_get_data(surface);
  // Rows may be padded past width × 4 bytes, so each row is found by the stride.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
    for (int col = 0; col < width; ++col) {
      const auto* px = &shot.rgb[(static_cast<std::size_t>(cut.y + row) * shot.width + (cut.x + col)) * 3];
      out[col] = std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2];
    }
  }
  // Marking the surface dirty tells cairo its pixels were written directly.
  cairo_surface_mark_dirty(surface);
  const bool saved = cairo_surface_write_to_png(surface, (folder / (name + ".png")).c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

void print_files(const scratch_dir& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::cerr << "--- " << name << "\n";
    for (const auto& line : read_lines(dir / name)) std::cerr << line << "\n";
  }
}

process_figures figures_of(pid_t pid) {
  process_figures f;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  // Each entry under task is one thread and each under fd one descriptor; the error code gives
  // zeros for a process already gone instead of throwing.
  for (auto it = std::filesystem::directory_iterator(proc / "task", ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++f.threads;
  for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++f.descriptors;
  std::ifstream status(proc / "status");
  std::string line;
  while (std::getline(status, line)) {
    // The value follows the label in KiB; stol skips the leading spaces and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) f.rss_kib = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) f.peak_rss_kib = std::stol(line.substr(6));
  }
  return f;
}

bool reset_peak_rss(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";  // the kernel's code for resetting the high-water mark
  clear.flush();
  // False when the kernel refused the write.
  return clear.good();
}

std::string shell_output(const std::string& command) {
  FILE* in = ::popen(command.c_str(), "r");
  if (!in) return "";
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  ::pclose(in);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace test_support
