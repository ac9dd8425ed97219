// Protects the virtual displays that window tests run side by side: displays started at the same
// time in network namespaces of their own get different numbers, and a display goes on taking
// clients after another test's display has come and gone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "support/e2e_harness.h"

namespace {

// Whether a client connects and completes its set-up within ten seconds.
bool answers_a_client(const test_support::virtual_display& screen) {
  return std::system(("timeout 10 xdpyinfo -display " + screen.name() + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a display in a child process with a network namespace of its own, ends it again and
// returns its name ("" when the child could not start one).
std::string name_of_a_display_in_another_namespace() {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    int status = 1;
    try {
      if (test_support::enter_private_network()) {
        test_support::virtual_display other;
        const std::string name = other.name() + "\n";
        status = ::write(fds[1], name.data(), name.size()) == static_cast<ssize_t>(name.size()) ? 0 : 1;
      }
    } catch (const std::exception&) {
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  std::string name;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') name.push_back(c);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? name : "";
}

TEST(virtual_display, displays_in_other_network_namespaces_get_other_numbers_and_leave_this_one_working) {
  if (!test_support::enter_private_network())
    GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
  test_support::virtual_display screen;
  ASSERT_TRUE(answers_a_client(screen));

  const std::string other = name_of_a_display_in_another_namespace();
  ASSERT_NE(other, "") << "the other namespace got no display";
  EXPECT_NE(other, screen.name());

  // Clients come and go; every later one must still be answered.
  for (int client = 1; client <= 3; ++client) EXPECT_TRUE(answers_a_client(screen)) << "client " << client;
}

}  // namespace
