#pragma once
// Runs the stand-ins (and the real tool) as child processes for tests, and reads their logs.
//
//   scratch_dir dir;
//   sim_server server(dir, {"--flags", "none"});      // waits until it listens
//   sim_dongle dongle(dir, {"--serial", "KD42"});
//   server.tell("busy 1");                              // one control line, its reply
//   wait_for_line(server.log(), "client 253 ");
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using bytes = std::vector<std::uint8_t>;

// A fresh private folder, removed with everything in it at the end.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return root; }
  std::filesystem::path operator/(const std::string& name) const { return root / name; }

 private:
  std::filesystem::path root;
};

// A child process started with an argument vector and extra environment; stopped (SIGTERM, then
// SIGKILL after 5 s) when destroyed.
class child_process {
 public:
  child_process(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& extra_env = {},
                const std::filesystem::path& output = "/dev/null");
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const { return id; }
  bool running();
  // Sends SIGTERM and waits; the exit status (or 128 + signal), -1 when it had to be killed.
  int stop();
  void kill_now();

 private:
  pid_t id = -1;
  std::optional<int> status;
};

// The lines of a file (empty when it does not exist).
std::vector<std::string> read_lines(const std::filesystem::path& file);
// The lines starting with prefix.
std::vector<std::string> lines_starting(const std::filesystem::path& file, const std::string& prefix);
// Waits until the file holds at least count lines starting with prefix; false on time-out.
bool wait_for_lines(const std::filesystem::path& file, const std::string& prefix, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
inline bool wait_for_line(const std::filesystem::path& file, const std::string& prefix,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  return wait_for_lines(file, prefix, 1, timeout);
}

// Sends one line to a control socket and returns its reply ("" when unreachable).
std::string tell(const std::filesystem::path& socket, const std::string& line);

// kaldrion-sim-server on a free port (or the given one) with the build's demo identity.
class sim_server {
 public:
  sim_server(const scratch_dir& dir, const std::vector<std::string>& extra_args = {},
             int port = 0, const std::string& name = "server");
  int port() const { return listening_port; }
  const std::filesystem::path& log() const { return log_file; }
  std::string tell(const std::string& line) const { return test_support::tell(control, line); }
  child_process& process() { return *child; }

 private:
  std::filesystem::path log_file, control;
  std::optional<child_process> child;
  int listening_port = 0;
};

// kaldrion-sim-dongle listening on <dir>/hidsim.sock.
class sim_dongle {
 public:
  sim_dongle(const scratch_dir& dir, const std::vector<std::string>& extra_args = {});
  const std::filesystem::path& socket() const { return socket_path; }
  const std::filesystem::path& log() const { return log_file; }
  std::string tell(const std::string& line) const { return test_support::tell(control, line); }
  child_process& process() { return *child; }

 private:
  std::filesystem::path socket_path, log_file, control;
  std::optional<child_process> child;
};

// The lower-case hex of bytes.
std::string hex(const bytes& data);

}  // namespace test_support
