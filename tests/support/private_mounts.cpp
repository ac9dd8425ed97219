/*
 * Reruns the current gtest test in a forked child. The child unshares its mount namespace, makes
 * it private, applies the requested bind mounts and then execs this same executable filtered to
 * that one test. An environment marker lets the test body run in the child instead of starting
 * another rerun. The parent maps exit status 77 to "no namespace", which becomes a skip, and
 * passes every other status through.
 */
#include "support/private_mounts.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace test_support {

namespace {

constexpr const char* marker_variable = "KALDRION_PRIVATE_MOUNTS";
// 77 is kept for namespace failures; the child uses 78 for a failed bind mount and 79 for a failed
// exec.
constexpr int no_namespace_status = 77;

}  // namespace

bool inside_private_mounts() { return std::getenv(marker_variable) != nullptr; }

std::optional<int> rerun_in_private_mounts(const std::vector<bind_mount>& binds) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // /proc/self/exe names the running binary itself, whatever argv[0] held.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // argv and envp point into self, filter, marker and environ. These all stay alive until execve.
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::string marker = std::string(marker_variable) + "=1";
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  std::vector<std::string> sources, targets;
  std::vector<bool> no_exec;
  for (const auto& b : binds) {
    sources.push_back(b.source.string());
    targets.push_back(b.target.string());
    no_exec.push_back(b.no_exec);
  }

  // Everything the child needs is prepared above: between fork and exec it only makes system calls.
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // Unsharing needs privilege; a failure exits with 77 so the parent reports no namespace rather
    // than a test failure.
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(no_namespace_status);
    // Nothing mounted here may reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(no_namespace_status);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (::mount(sources[i].c_str(), targets[i].c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(78);
      // Linux applies MS_NOEXEC to a bind mount only through a second remount with MS_BIND, so it
      // is done as a separate step.
      if (no_exec[i] &&
          ::mount(nullptr, targets[i].c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NOEXEC, nullptr) != 0)
        ::_exit(78);
    }
    ::execve(self.c_str(), argv.data(), envp.data());
    ::_exit(79);
  }
  int status = 0;
  // A wait interrupted by a signal is retried; any other error gives nullopt.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by a signal reports 128 plus the signal number, so a crash never reads as 0.
  if (!WIFEXITED(status)) return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == no_namespace_status) return std::nullopt;
  return WEXITSTATUS(status);
}

void expect_passes_in_private_mounts(const std::vector<bind_mount>& binds) {
  const auto status = rerun_in_private_mounts(binds);
  if (!status) GTEST_SKIP() << "no private mount namespace on this machine (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*status, 0) << "the test failed inside its private mounts (78: a bind mount failed); see its output above";
}

}  // namespace test_support
