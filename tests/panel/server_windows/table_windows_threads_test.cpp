// Protects the table windows' sharing between threads (run it under ThreadSanitizer too): table
// messages arrive on a connection thread, opening windows and updating open ones by identifiers it
// looks up, while the UI thread runs their requests, presses "Refresh" and closes windows. Nothing
// may be lost or left behind: every registered window is shown, every closed one is released. A
// window that the user closes while a message naming it is being read is released on the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "kit/kit.h"
#include "panel/server_windows/table_windows.h"
#include "support/server_window_fixture.h"

namespace {

using test_support::payload_of;
using test_support::server_window_view;

// Stores the thread that destroys it.
struct release_witness {
  std::atomic<std::thread::id>* released_on;
  ~release_witness() { released_on->store(std::this_thread::get_id()); }
};

// Clears the return hook however the test ends.
struct return_hook_guard {
  explicit return_hook_guard(std::function<void()> hook) { set_table_viewer_return_hook(std::move(hook)); }
  ~return_hook_guard() { set_table_viewer_return_hook({}); }
};

std::uint32_t identifier_of(const kit::window& w) {
  const std::lock_guard lock(table_windows_mutex);
  for (const auto& [id, window] : table_windows)
    if (&window->window() == &w) return id;
  return 0;
}

TEST(table_windows_threads, a_window_closed_while_a_message_naming_it_is_read_is_released_on_the_ui_thread) {
  struct message_case {
    const char* what;
    const char* after_identifier;  // the rest of the message after "i"
  };
  const message_case cases[] = {
      {"\"c\" is not an integer: opens a new window", R"(,"c":2.5,"t":"Later"})"},
      {"no \"c\": opens a new window", R"(,"t":"Later"})"},
      {"\"c\" is an integer: updates the named window", R"(,"c":21,"d":{"S":[]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_window_view ui;
    const auto opening = payload_of(R"({"t":"Named","i":0,"c":21})");
    table_viewer(opening.data(), static_cast<std::uint16_t>(opening.size()), ui.view());
    kit::headless::run_posted();
    const auto named = ui.windows_titled("Named");
    ASSERT_EQ(named.size(), 1u);
    kit::window& window = *named.front();

    // The witness lives as long as the window's view: it waits in one of the view's timers.
    std::atomic<std::thread::id> released_on{};
    server_window_view::view_in(window).post_after(
        std::chrono::hours(1), [witness = std::make_shared<release_witness>(&released_on)] {});
    kit::headless::run_posted();

    // The connection thread stops just before table_viewer returns; meanwhile the user closes the
    // window and the UI thread runs everything posted.
    std::promise<void> at_return;
    std::promise<void> ui_done;
    auto at_return_seen = at_return.get_future();
    auto ui_done_seen = ui_done.get_future();
    const return_hook_guard hook([&] {
      at_return.set_value();
      ui_done_seen.wait();
    });
    const auto naming = payload_of(R"({"i":)" + std::to_string(identifier_of(window)) + c.after_identifier);
    std::thread connection([&] { table_viewer(naming.data(), static_cast<std::uint16_t>(naming.size()), ui.view()); });
    at_return_seen.wait();
    EXPECT_TRUE(kit::headless::close_window(window));
    kit::headless::run_posted();
    ui_done.set_value();
    connection.join();
    kit::headless::run_posted();

    EXPECT_EQ(released_on.load(), std::this_thread::get_id()) << "the window's view went on the UI thread";
  }
}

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
