// Protects the table windows' sharing between threads (run it under ThreadSanitizer too): table
// messages arrive on a connection thread, opening windows and updating open ones by identifiers it
// looks up, while the UI thread runs their requests, presses "Refresh" and closes windows. Nothing
// may be lost or left behind: every registered window is shown, every closed one is released.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "kit/kit.h"
#include "panel/server_windows/table_windows.h"
#include "support/server_window_fixture.h"

namespace {

using test_support::payload_of;

TEST(table_windows_threads, messages_from_the_connection_thread_meet_opening_updating_and_closing) {
  test_support::server_window_view ui;
  std::atomic<bool> done{false};
  std::atomic<int> sent{0};
  std::thread connection([&] {
    std::minstd_rand random(7);
    for (int i = 0; i < 300; ++i) {
      std::uint32_t id = 0;
      if (random() % 2 == 0) {
        // Name a window that is open now (it may be closed before the update runs).
        const std::lock_guard lock(table_windows_mutex);
        if (!table_windows.empty()) {
          auto it = table_windows.begin();
          std::advance(it, static_cast<long>(random() % table_windows.size()));
          id = it->first;
        }
      }
      const auto payload = payload_of(R"({"t":"Thread","i":)" + std::to_string(id) + R"(,"c":21,"d":{"S":[{"n":"n","v":)" +
                                      std::to_string(i) + ".5}]}}");
      table_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
      ++sent;
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });

  std::minstd_rand random(11);
  while (!done) {
    kit::headless::run_posted();
    auto open = ui.windows_titled("Thread");
    if (open.size() > 4) {
      kit::window& w = *open[random() % open.size()];
      if (auto* refresh = kit::headless::find_by_text(test_support::server_window_view::view_in(w), "Refresh"))
        kit::headless::click(test_support::server_window_view::view_in(w), *refresh);  // no session: dropped
      kit::headless::close_window(w);
    }
    std::this_thread::yield();
  }
  connection.join();
  kit::headless::run_posted();

  EXPECT_EQ(sent.load(), 300);
  const auto shown = ui.windows_titled("Thread");
  {
    const std::lock_guard lock(table_windows_mutex);
    EXPECT_EQ(table_windows.size(), shown.size()) << "every registered window is shown, and only those";
    for (const auto& [id, window] : table_windows) {
      EXPECT_TRUE(window->window().is_visible());
      EXPECT_EQ(id & 0x80008000u, 0u);
    }
  }
  EXPECT_EQ(ui.other_windows().size(), shown.size()) << "closed windows are released";
}

}  // namespace
