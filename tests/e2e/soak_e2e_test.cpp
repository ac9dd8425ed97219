// Protects the tool's long life: 200 sessions ended alternately by the server (the connection
// dropped) and by the dongle (unplugged and plugged in again), with reports flowing, must leave
// no thread, descriptor or memory behind. The sessions follow one another at once: the tool is the
// test build whose look for the dongle does not wait on the poll interval.
#include <gtest/gtest.h>

#include <iostream>

#include "support/e2e_harness.h"
#include "support/paths.h"
#include "support/sim_harness.h"

namespace {

using namespace std::chrono_literals;
using test_support::process_figures;

constexpr int cycles = 200;
constexpr int warm_up_cycles = 20;  // fonts, controls and caches are in place by then
constexpr long memory_slack_kib = 4096;

// Whether the server has relayed a dongle report after the opening of its session-th session.
bool reports_flow_in_session(const std::filesystem::path& log, int session) {
  int opened = 0;
  for (const auto& line : test_support::read_lines(log)) {
    if (line.rfind("sent 000000011f", 0) == 0) ++opened;
    if (opened == session && line.rfind("dongle ", 0) == 0) return true;
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, const process_figures& f) {
  return out << f.threads << " threads, " << f.descriptors << " descriptors, " << f.rss_kib
             << " KiB resident";
}

TEST(soak_e2e, two_hundred_sessions_leave_no_threads_descriptors_or_memory_behind) {
  if (!test_support::enter_private_network())
    GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
  test_support::scratch_dir dir;
  test_support::virtual_display screen;
  test_support::sim_server server(dir, {}, 41902);
  test_support::sim_dongle dongle(dir, {"--serial", "KD0000000200", "--rate", "50"});
  auto tool = test_support::start_tool(dir, screen, dongle, test_paths::test_program("kaldrion_short_poll"));

  process_figures warm, last;
  for (int i = 1; i <= cycles; ++i) {
    ASSERT_TRUE(test_support::wait_for_lines(server.log(), "sent 000000011f", static_cast<std::size_t>(i)))
        << "session " << i << " did not open";
    // Look at the tool and end the session only once the reader relays.
    ASSERT_TRUE(test_support::wait_until([&] { return reports_flow_in_session(server.log(), i); }))
        << "no report relayed in session " << i;
    if (i == warm_up_cycles) warm = test_support::figures_of(tool->pid());
    if (i == cycles) last = test_support::figures_of(tool->pid());
    if (i % 2 == 0) {
      ASSERT_EQ(server.tell("drop"), "ok");
    } else {
      ASSERT_EQ(dongle.tell("unplug"), "ok");
      ASSERT_TRUE(test_support::wait_for_lines(server.log(), "closed", static_cast<std::size_t>(i)));
      ASSERT_EQ(dongle.tell("plug"), "ok");
    }
  }
  ASSERT_TRUE(tool->running());
  std::cout << "after " << warm_up_cycles << " sessions: " << warm << "\n"
            << "after " << cycles << " sessions: " << last << "\n";
  RecordProperty("warm_threads", warm.threads);
  RecordProperty("last_threads", last.threads);
  RecordProperty("warm_descriptors", warm.descriptors);
  RecordProperty("last_descriptors", last.descriptors);
  RecordProperty("warm_rss_kib", static_cast<int>(warm.rss_kib));
  RecordProperty("last_rss_kib", static_cast<int>(last.rss_kib));
  EXPECT_LE(last.threads, warm.threads);
  EXPECT_LE(last.descriptors, warm.descriptors);
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer freed memory stays resident in its quarantine, so the resident size
  // says nothing there; its leak check looks after memory in that build.
  EXPECT_LE(last.rss_kib, warm.rss_kib + memory_slack_kib);
#endif
}

}  // namespace
