// Test helper: with thread creation refused (a process limit of 0, for an unprivileged user),
// starts an update check as the "Check for updates" button does and prints "went on" when the
// process carries on. Prints "threads still start" and exits 2 when the limit did not take.
// Only the soft limit is lowered, and it is restored after the check, so that what runs at exit
// (a sanitizer's leak check starts a thread) runs as in any process.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "update/update_check.h"

int main() {
  if (::geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 3;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return 3;
  const rlimit none{0, limit.rlim_max};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 3;
  try {
    std::thread([] {}).join();
    std::puts("threads still start");
    return 2;
  } catch (const std::system_error&) {
  }
  on_check_for_updates(nullptr);
  std::puts("went on");
  std::fflush(stdout);
  return ::setrlimit(RLIMIT_NPROC, &limit) == 0 ? 0 : 1;
}
