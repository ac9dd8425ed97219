/*
 * Runs the simulator programs through child_process, which spawns with posix_spawn, sends output
 * to a file and caches the exit status so each process is reaped once. sim_server and sim_dongle
 * count the startup lines already in their log before spawning and wait for one more, so lines
 * left from an earlier run do not count as ready. Logs are read in whole lines only. tell sends
 * one request line to a control socket and reads one reply line.
 */
#include "support/sim_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/paths.h"

extern char** environ;

namespace test_support {

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kaldrion-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // mkdtemp fills in the XXXXXX in place; the folder is removed recursively in the destructor,
  // ignoring errors.
  root = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

child_process::child_process(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& extra_env,
                             const std::filesystem::path& output) {
  // An inherited variable whose name is in extra_env is dropped and the extra one appended, so
  // extras replace inherited values. For example, extra PATH=/x yields a single PATH=/x.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto name = entry.substr(0, entry.find('='));
    if (!extra_env.count(name)) env_text.push_back(entry);
  }
  for (const auto& [name, value] : extra_env) env_text.push_back(name + "=" + value);
  std::vector<char*> args, env;
  // posix_spawn takes char*, hence the const_cast. The strings in argv and env_text outlive the
  // call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output file is opened in the child as descriptor 1 in append mode and duplicated onto 2,
  // so standard output and error interleave in one file and earlier runs are kept.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // argv[0] must be a path, because posix_spawn does no PATH search. argv.at throws on an empty
  // vector.
  const int rc = posix_spawn(&id, argv.at(0).c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0));
}

child_process::~child_process() {
  // Only a process not yet reaped is stopped.
  if (!status) stop();
}

bool child_process::running() {
  if (status) return false;
  int s = 0;
  // This is a non-blocking poll. Once a process is reaped its pid cannot be waited on again, so
  // the status is cached: the exit code, or 128 plus the signal.
  if (::waitpid(id, &s, WNOHANG) == id) {
    status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return false;
  }
  return true;
}

int child_process::stop() {
  if (status) return *status;
  ::kill(id, SIGTERM);
  // 500 tries 10 ms apart give about 5 s before SIGKILL. The call then returns -1, though status
  // holds 128 + SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (!running()) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_now();
  return -1;
}

void child_process::kill_now() {
  if (status) return;
  ::kill(id, SIGKILL);
  int s = 0;
  ::waitpid(id, &s, 0);
  status = 128 + SIGKILL;
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  // A last line without its newline is still being written.
  if (!lines.empty()) {
    // getline has set eof and fail, so the state is cleared before seekg and tellg.
    in.clear();
    in.seekg(0, std::ios::end);
    if (in.tellg() > 0) {
      std::ifstream tail(file, std::ios::binary);
      tail.seekg(-1, std::ios::end);
      // For example, "a\nb" gives {"a"} while "a\nb\n" gives {"a","b"}.
      if (tail.get() != '\n') lines.pop_back();
    }
  }
  return lines;
}

std::vector<std::string> lines_starting(const std::filesystem::path& file, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : read_lines(file))
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

bool wait_for_lines(const std::filesystem::path& file, const std::string& prefix, std::size_t count,
                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The count is checked before the deadline, so a condition met at the time-out still returns
    // true.
    if (lines_starting(file, prefix).size() >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string tell(const std::filesystem::path& socket, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sockaddr_un is zeroed and at most size-1 bytes are copied, so the path stays terminated; a
  // longer path is cut short.
  std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  const std::string out = line + "\n";
  std::string reply;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A short send gives
  // an empty reply.
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply.push_back(c);
  }
  ::close(fd);
  return reply;
}

sim_server::sim_server(const scratch_dir& dir, const std::vector<std::string>& extra_args, int port,
                       const std::string& name)
    : log_file(dir / (name + ".log")), control(dir / (name + ".sock")) {
  // Any leftover socket file at the control path is removed before the new process starts.
  std::filesystem::remove(control);
  std::vector<std::string> argv{test_paths::program("kaldrion-sim-server").string(),
                                "--port", std::to_string(port), "--log", log_file.string(),
                                "--control", control.string()};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  // Only a "listening " line added after this count counts, so a reused log does not make the wait
  // end early.
  const auto before = lines_starting(log_file, "listening ").size();
  child.emplace(argv, std::map<std::string, std::string>{}, dir / (name + ".out"));
  if (!wait_for_lines(log_file, "listening ", before + 1))
    throw std::runtime_error("the stand-in server did not start");
  // substr(10) skips the 10 characters of "listening " and stoi reads the leading number, so
  // "listening 40123 ..." gives 40123. The last such line is the new run's.
  listening_port = std::stoi(lines_starting(log_file, "listening ").back().substr(10));
}

sim_dongle::sim_dongle(const scratch_dir& dir, const std::vector<std::string>& extra_args)
    : socket_path(dir / "hidsim.sock"), log_file(dir / "dongle.log"), control(dir / "dongle.sock") {
  // Any leftover control socket file is removed first. Readiness is one more "ready " line than
  // the log already held.
  std::filesystem::remove(control);
  std::vector<std::string> argv{test_paths::program("kaldrion-sim-dongle").string(),
                                "--socket", socket_path.string(), "--log", log_file.string(),
                                "--control", control.string()};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  const auto before = lines_starting(log_file, "ready ").size();
  child.emplace(argv, std::map<std::string, std::string>{}, dir / "dongle.out");
  if (!wait_for_lines(log_file, "ready ", before + 1))
    throw std::runtime_error("the simulated dongle did not start");
}

// Each byte becomes two lower-case digits, high nibble first, so {0x0A, 0xFF} gives "0aff".
std::string hex(const bytes& data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto b : data) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

}  // namespace test_support
