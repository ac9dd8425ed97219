#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// The child gets no descriptor of ours beyond 0-2, an empty signal mask and default handling of
// SIGPIPE (which libraries may have set to ignored).
class spawn_settings {
 public:
  spawn_settings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~spawn_settings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  spawn_settings(const spawn_settings&) = delete;
  spawn_settings& operator=(const spawn_settings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Reaps the child on a detached thread once it ends.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::exception&) {
    // Without the thread the child stays a zombie until this process ends; it still runs.
  }
}

// The outcome of a child, filled in by the thread that waits for it.
struct child_outcome {
  std::mutex mutex;
  std::condition_variable ended_changed;
  bool ended = false;
  int status = -1;
};

// Whether the child ended within the limit; if so, its wait status is stored. A thread of its own
// waits for (and so reaps) the child, however long it runs, and the caller waits for that thread
// at most `limit`: the limit holds on every kernel, with no polling. False as well when that
// thread cannot be started (the child is then reaped when it can be, or stays until we end).
bool ended_within(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto outcome = std::make_shared<child_outcome>();
  try {
    std::thread([pid, outcome] {
      const int ended_status = wait_for(pid);
      {
        const std::lock_guard lock(outcome->mutex);
        outcome->status = ended_status;
        outcome->ended = true;
      }
      outcome->ended_changed.notify_all();
    }).detach();
  } catch (const std::exception&) {
    reap_later(pid);
    return false;
  }
  std::unique_lock lock(outcome->mutex);
  if (!outcome->ended_changed.wait_for(lock, limit, [&] { return outcome->ended; })) return false;
  status = outcome->status;
  return true;
}

}  // namespace

bool run_program(const std::string& path, const std::vector<std::string>& arguments) {
  const spawn_settings settings;
  auto argv = argument_vector(path, arguments);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), argv.data(), environ) != 0)
    return false;
  reap_later(pid);  // not waited for by the caller
  return true;
}

bool shell_open(const std::string& address) {
  const spawn_settings settings;
  const std::string opener = "xdg-open";
  const std::vector<std::string> arguments = {address};  // argv points into it
  auto argv = argument_vector(opener, arguments);
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener.c_str(), settings.actions(), settings.attributes(), argv.data(), environ) != 0)
    return false;
  int status = -1;
  // An opener that runs the program in the foreground would block the caller for as long as that
  // program runs: give up waiting at the limit; its outcome is unknown.
  if (!ended_within(pid, opener_wait_limit, status)) return false;
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
