// Protects the hand-over from the connection thread to the UI thread against a server that floods
// one table window with updates (the stand-in server, through a real TLS session): the reading of
// the server waits while the UI thread is behind, so the main view's backlog stays within its
// bounds (the closures for small updates, the weight for big ones); dongle reports still reach the
// server while the reading waits; every update takes effect in the order sent once the UI thread
// runs (an update that a later one replaces before it runs may be left out); and the wait ends at
// once when the dongle reader ends the session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "connection/client_credentials.h"
#include "connection/dongle_link.h"
#include "connection/server_dispatch.h"
#include "connection/tls_callbacks.h"
#include "connection/tls_session.h"
#include "kit/kit.h"
#include "panel/server_windows/table_message.h"
#include "panel/server_windows/table_view.h"
#include "panel/server_windows/table_windows.h"
#include "panel/ui_bridge.h"
#include "protocol/server_stream.h"
#include "support/environment.h"
#include "support/eventually.h"
#include "support/paths.h"
#include "support/scratch_folder.h"
#include "support/server_window_fixture.h"
#include "support/sim_harness.h"
#include "support/test_dongle.h"

namespace {

using namespace std::chrono_literals;
using test_support::bytes;
using test_support::eventually;
using test_support::server_window_view;

// How the stand-in floods: `updates` table messages naming one window, each with its number in
// its first section's title and the given further sections.
struct flood_case {
  const char* what;
  std::size_t updates;
  std::string further_sections;
};

std::string repeated(const std::string& piece, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

const flood_case small_updates{"updates of 5 KB: the closures are bounded", 24,
                               R"(,"pad":[{"n":"n","v":")" + std::string(5000, 'x') + R"("}])"};
// Each weighs about 0.8 MB as read: more than ten of them fill the weight before the closures.
const flood_case big_updates{"updates of 13,000 empty sections: the weight is bounded", 14, repeated(R"(,"":0)", 13000)};

std::string update_payload(std::uint32_t id, std::size_t number, const flood_case& c) {
  return R"({"i":)" + std::to_string(id) + R"(,"c":21,"d":{"update )" + std::to_string(number) + R"(":[])" +
         c.further_sections + "}}";
}

std::size_t weight_of(const std::string& payload) {
  const auto message = read_table_message(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                          static_cast<std::uint16_t>(payload.size()));
  return message ? sections_content_weight(message->sections) : 0;
}

// The tool's side of a flooded session: a headless main view, the stand-in server, the demo
// identity, the test's dongle, and the session and dongle reader threads.
class flood_rig {
 public:
  flood_rig() {
    std::filesystem::create_directories(client_identity_folder());
    std::filesystem::copy_file(test_paths::build_dir() / "demo" / "client-certificate.der", client_certificate_path());
    std::filesystem::copy_file(test_paths::build_dir() / "demo" / "client-key.der", client_key_path());
  }

  flood_rig(const flood_rig&) = delete;
  flood_rig& operator=(const flood_rig&) = delete;

  ~flood_rig() {
    // An unplugged dongle ends the session; the UI thread drains what still waits.
    dongle.unplug();
    if (session.joinable()) {
      ui.pump_until([&] { return ended.load(); });
      session.join();
    }
    if (!activated) session_ready.release();
    if (reader.joinable()) reader.join();
    if (teller.joinable()) teller.join();
  }

  // Runs a session of the tool against the stand-in on its own thread, read and dispatched as the
  // connection loop does, with the dongle reader beside it; waits until it is active.
  void start_session() {
    reset_server_stream();
    session = std::thread([this] {
      session_target target;
      target.host = "127.0.0.1";
      target.service = std::to_string(server.port());
      target.port = static_cast<std::uint16_t>(server.port());
      target.read_pin = built_in_pin;
      target.make_credentials = [] { return std::make_shared<Client_Credentials>(); };
      result = run_server_session_to(
          target,
          [this] {
            activated = true;
            session_ready.release();
          },
          [this](std::span<const std::uint8_t> chunk) {
            parse_server_stream(nullptr, ui.view(), chunk.data(), chunk.size());
          },
          [this](const std::stop_token& session_end) { return wait_for_ui_room(ui.view(), session_end); });
      ended = true;
    });
    reader = std::thread([this] {
      relay_dongle_reports(session_ready, [this](std::uint8_t* into, std::size_t size, int timeout_ms) {
        return dongle.read(into, size, timeout_ms);
      });
    });
    ASSERT_TRUE(test_support::wait_for_line(server.log(), "active")) << "no session";
  }

  // Opens the table window that the flood updates and returns its identifier.
  std::uint32_t open_flooded_window() {
    EXPECT_EQ(server.tell("message 3 " + test_support::hex(test_support::payload_of(R"({"t":"Flood","i":0,"c":21})"))), "ok");
    EXPECT_TRUE(ui.pump_until([&] { return ui.windows_titled("Flood").size() == 1; }));
    const std::lock_guard lock(table_windows_mutex);
    for (const auto& [id, window] : table_windows)
      if (window->window().title() == "Flood") return id;
    return 0;
  }

  // The stand-in is told the flood from another thread, so the test goes on while it is told.
  void flood(std::uint32_t id, const flood_case& c) {
    teller = std::thread([this, id, &c] {
      for (std::size_t i = 0; i < c.updates; ++i)
        if (server.tell("message 3 " + test_support::hex(test_support::payload_of(update_payload(id, i, c)))) == "ok") ++told;
    });
  }

  // Waits until the reading of the server waits for the UI thread after the whole flood was sent.
  bool reading_waits(const flood_case& c) {
    return eventually([&] { return told == c.updates && ui.v().room_waiters() == 1; });
  }

  server_window_view ui;
  test_support::scratch_dir dir;
  test_support::sim_server server{dir, {"--flags", "none", "--no-echo"}};
  test_support::scratch_folder config;
  test_support::environment_variable config_home{"XDG_CONFIG_HOME", config.path().c_str()};
  test_support::test_dongle dongle;
  std::binary_semaphore session_ready{0};
  std::atomic<bool> activated{false};
  std::atomic<bool> ended{false};
  std::atomic<int> result{99};
  std::atomic<std::size_t> told{0};
  std::thread session, reader, teller;
};

TEST(ui_backlog, a_flood_of_table_updates_waits_within_the_bounds_and_every_update_arrives_in_order) {
  for (const auto* c : {&small_updates, &big_updates}) {
    SCOPED_TRACE(c->what);
    flood_rig rig;
    auto& ui = rig.ui;
    rig.start_session();
    const std::uint32_t id = rig.open_flooded_window();
    ASSERT_NE(id, 0u);
    kit::window& window = *ui.windows_titled("Flood").front();
    const std::size_t one_update = weight_of(update_payload(id, 0, *c));

    rig.flood(id, *c);
    ASSERT_TRUE(rig.reading_waits(*c)) << "told " << rig.told << " of " << c->updates << ", pending "
                                   << ui.v().pending().closures;
    const auto waiting = ui.v().pending();
    EXPECT_LT(waiting.closures, c->updates) << "the reading stopped before the last update";
    EXPECT_LE(ui.v().most_pending().closures, ui_backlog_closures);
    EXPECT_LT(ui.v().most_pending().weight, ui_backlog_weight + one_update);

    // The dongle's reports go on to the server while the reading waits.
    for (std::uint8_t n = 0; n < 3; ++n) rig.dongle.report({0x10, 3, n, n, n});
    EXPECT_TRUE(test_support::wait_for_lines(rig.server.log(), "dongle ", 3));
    EXPECT_EQ(ui.v().room_waiters(), 1u) << "still waiting for the UI thread";

    // One closure at a time: each shows its update, or leaves the window to a later one posted
    // already; what is shown only goes forward, and the last update shows at the end.
    const auto shows = [&](std::size_t n) {
      return kit::headless::find_by_text(server_window_view::view_in(window), "update " + std::to_string(n)) != nullptr;
    };
    std::size_t next = 0;  // one past the update shown
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (next < c->updates && std::chrono::steady_clock::now() < deadline) {
      if (ui.v().io().poll_one() == 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      for (std::size_t n = next; n < c->updates; ++n)
        if (shows(n)) next = n + 1;
      bool went_back = false;
      for (std::size_t n = 0; n + 1 < next; ++n) went_back = went_back || shows(n);
      EXPECT_FALSE(went_back) << "an earlier update replaced update " << next - 1;
      if (went_back) break;
    }
    EXPECT_EQ(next, c->updates);
    EXPECT_LE(ui.v().most_pending().closures, ui_backlog_closures);
    EXPECT_LT(ui.v().most_pending().weight, ui_backlog_weight + one_update);
  }
}

TEST(ui_backlog, the_wait_for_the_ui_thread_ends_at_once_when_the_dongle_reader_ends_the_session) {
  flood_rig rig;
  auto& ui = rig.ui;
  rig.start_session();
  const std::uint32_t id = rig.open_flooded_window();
  ASSERT_NE(id, 0u);
  rig.flood(id, small_updates);
  ASSERT_TRUE(rig.reading_waits(small_updates));
  const auto waiting = ui.v().pending();

  // A failed read of the dongle closes the TLS client; the UI thread runs nothing meanwhile.
  rig.dongle.unplug();
  EXPECT_TRUE(eventually([&] { return rig.ended.load(); })) << "the session still waits for the UI thread";
  EXPECT_EQ(rig.result, 0);
  EXPECT_EQ(ui.v().room_waiters(), 0u);
  EXPECT_EQ(ui.v().pending(), waiting) << "the UI thread ran nothing";
}

}  // namespace
