// Protects the session's sending side against a server that stops reading and against signals:
// a click returns at once while the server reads nothing, the dongle's reports are dropped (not
// queued without end) while the outgoing buffer is full, the clicked frames arrive in order once
// the server reads again, a session whose server accepts nothing for the stall limit ends and a
// new one starts, sends interrupted by signals lose no byte, the socket sends small records at
// once, and dropped reports are logged in a bounded way.
#include "connection/socket_writer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "connection/client_credentials.h"
#include "connection/dongle_link.h"
#include "connection/tls_callbacks.h"
#include "connection/tls_session.h"
#include "protocol/client_frames.h"
#include "support/environment.h"
#include "support/eventually.h"
#include "support/paths.h"
#include "support/scratch_folder.h"
#include "support/sim_harness.h"
#include "support/test_dongle.h"

namespace {

using namespace std::chrono_literals;
using test_support::bytes;
using test_support::eventually;

// Sessions of the tool against the stand-in server, one after the other as the connection loop
// runs them, each with its dongle reader; the socket options seen at each activation.
class session_rig {
 public:
  explicit session_rig(std::chrono::milliseconds stall_limit) {
    std::filesystem::create_directories(client_identity_folder());
    std::filesystem::copy_file(test_paths::build_dir() / "demo" / "client-certificate.der", client_certificate_path());
    std::filesystem::copy_file(test_paths::build_dir() / "demo" / "client-key.der", client_key_path());
    target.host = "127.0.0.1";
    target.service = std::to_string(server.port());
    target.port = static_cast<std::uint16_t>(server.port());
    target.read_pin = built_in_pin;
    target.make_credentials = [] { return std::make_shared<Client_Credentials>(); };
    target.sending.stall_limit = stall_limit;
    loop = std::thread([this] { run_sessions(); });
  }
  session_rig(const session_rig&) = delete;
  session_rig& operator=(const session_rig&) = delete;
  ~session_rig() {
    stopping = true;
    server.tell("read on");
    dongle.unplug();
    loop.join();
  }

  test_support::scratch_dir dir;
  test_support::sim_server server{dir, {"--flags", "none", "--no-echo"}};
  test_support::scratch_folder config;
  test_support::environment_variable config_home{"XDG_CONFIG_HOME", config.path().c_str()};
  test_support::test_dongle dongle;
  session_target target;
  std::atomic<int> activations{0};
  std::atomic<int> ended{0};
  std::atomic<int> no_delay{-1};
  std::atomic<int> user_timeout_ms{-1};

 private:
  void run_sessions() {
    while (!stopping) {
      std::binary_semaphore ready{0};
      bool released = false;
      std::thread reader([&] {
        relay_dongle_reports(ready, [this](std::uint8_t* into, std::size_t size, int timeout_ms) {
          return dongle.read(into, size, timeout_ms);
        });
      });
      run_server_session_to(target, [&] {
        int value = 0;
        socklen_t size = sizeof value;
        if (::getsockopt(server_socket, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0) no_delay = value;
        unsigned int timeout = 0;
        size = sizeof timeout;
        if (::getsockopt(server_socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &size) == 0)
          user_timeout_ms = static_cast<int>(timeout);
        ++activations;
        released = true;
        ready.release();
      }, [](std::span<const std::uint8_t>) {});
      if (!released) ready.release();
      reader.join();
      ++ended;
    }
  }

  std::atomic<bool> stopping{false};
  std::thread loop;
};

constexpr std::uint8_t test_code = 0x70;

bool outgoing_full() {
  const std::lock_guard lock(tls_client_mutex);
  return send_buffer_full();
}

TEST(socket_writer, a_server_that_stops_reading_never_holds_up_a_click_and_a_stalled_session_is_replaced) {
  session_rig rig(8s);
  auto& server = rig.server;
  ASSERT_TRUE(test_support::wait_for_line(server.log(), "active")) << "no session";
  ASSERT_TRUE(eventually([&] { return rig.activations == 1; })) << "the session never became active";
  EXPECT_EQ(rig.no_delay, 1) << "small records wait for the server's acknowledgement";
  EXPECT_EQ(rig.user_timeout_ms, 8000) << "the kernel's time-out does not follow the stall limit";

  // The server stops reading while the dongle reports at full rate: the socket fills, then the
  // outgoing buffer, and reports are dropped from then on.
  ASSERT_EQ(server.tell("read off"), "ok");
  rig.dongle.flood(true);
  ASSERT_TRUE(eventually([] { return outgoing_full(); })) << "the outgoing buffer never filled";

  // Clicks on the "UI" thread return although nothing reaches the server.
  std::atomic<int> clicked{0};
  std::thread ui([&] {
    for (std::uint8_t n = 1; n <= 3; ++n) {
      send_frame(test_code, &n, 1);
      ++clicked;
    }
  });
  const bool returned = eventually([&] { return clicked == 3; });
  EXPECT_TRUE(returned) << "a click waited for the server to read";
  EXPECT_EQ(rig.activations, 1) << "the session ended while the clicks were made";
  rig.dongle.flood(false);

  // Reading again, the server gets the clicks, whole and in the order clicked.
  ASSERT_EQ(server.tell("read on"), "ok");
  ui.join();
  ASSERT_TRUE(test_support::wait_for_lines(server.log(), "client 112 ", 3)) << "the clicked frames never arrived";
  EXPECT_EQ(test_support::lines_starting(server.log(), "client 112 "),
            (std::vector<std::string>{"client 112 01", "client 112 02", "client 112 03"}));
  EXPECT_EQ(test_support::lines_starting(server.log(), "note ").size(), 0u) << "the stream broke";
  EXPECT_EQ(rig.ended, 0);

  // The server stops reading for good while reports wait: after the stall limit the session
  // ends as a lost connection does, and the next one starts.
  ASSERT_EQ(server.tell("read off"), "ok");
  rig.dongle.flood(true);
  EXPECT_TRUE(eventually([&] { return rig.ended == 1; }, 90s)) << "the stalled session never ended";
  EXPECT_TRUE(test_support::wait_for_lines(server.log(), "active", 2)) << "no new session after the stall";
  rig.dongle.flood(false);
}

// Counts the signals that reached a thread.
std::atomic<int> signals_taken{0};
void take_signal(int) { ++signals_taken; }

TEST(socket_writer, sends_interrupted_by_signals_lose_no_byte) {
  // A handler without SA_RESTART: a blocking call that it interrupts returns early.
  struct sigaction action {};
  action.sa_handler = take_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);

  session_rig rig(60s);
  auto& server = rig.server;
  ASSERT_TRUE(eventually([&] { return rig.activations == 1; })) << "the session never became active";

  // Every thread of the process but the one sending them and the one pacing the server is hit, over and over, while big
  // frames go out to a server that reads in bursts.
  std::atomic<bool> stutter{true};
  std::atomic<pid_t> toggle_tid{0};
  std::thread reader_toggle([&] {
    toggle_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    while (stutter) {
      server.tell("read off");
      std::this_thread::sleep_for(50ms);
      server.tell("read on");
      std::this_thread::sleep_for(5ms);
    }
  });
  ASSERT_TRUE(eventually([&] { return toggle_tid != 0; }));
  std::atomic<bool> storm{true};
  std::thread signaller([&] {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    while (storm) {
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = static_cast<pid_t>(std::stoi(task.path().filename().string()));
        if (tid != self && tid != toggle_tid) ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
      }
      std::this_thread::sleep_for(200us);
    }
  });

  constexpr std::size_t frames = 200;
  constexpr std::size_t size = 60000;
  std::vector<std::string> expected;
  for (std::size_t f = 0; f < frames; ++f) {
    bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>((f * 31 + i) % 251);
    send_frame(test_code, payload.data(), static_cast<std::uint16_t>(size));
    expected.push_back("client 112 " + test_support::hex(payload));
  }
  const bool arrived = test_support::wait_for_lines(server.log(), "client 112 ", frames);
  stutter = false;
  reader_toggle.join();
  storm = false;
  signaller.join();
  // Signals still on their way are ignored rather than ending the process.
  ::signal(SIGUSR1, SIG_IGN);

  EXPECT_GT(signals_taken, 100) << "the signals did not reach the threads";
  EXPECT_TRUE(arrived) << "not every frame arrived";
  const auto seen = test_support::lines_starting(server.log(), "client 112 ");
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t f = 0; f < frames; ++f) EXPECT_TRUE(seen[f] == expected[f]) << "frame " << f << " differs";
  EXPECT_EQ(test_support::lines_starting(server.log(), "note ").size(), 0u) << "a record broke";
  EXPECT_EQ(rig.activations, 1);
}

TEST(socket_writer, dropped_reports_are_logged_once_a_second_with_their_count) {
  report_drops drops;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  drops.dropped(t0);  // the first drop is said at once
  for (int i = 0; i < 500; ++i) drops.dropped(t0 + std::chrono::milliseconds(i));
  EXPECT_EQ(drops.lines, 1u);
  EXPECT_EQ(drops.unlogged, 500u);
  drops.dropped(t0 + report_drop_log_interval);
  EXPECT_EQ(drops.lines, 2u);
  EXPECT_EQ(drops.unlogged, 0u);
  drops.dropped(t0 + report_drop_log_interval + 1ms);
  drops.flush(t0 + report_drop_log_interval + 2ms);
  EXPECT_EQ(drops.lines, 3u) << "the rest is said at the end";
  drops.flush(t0 + report_drop_log_interval + 3ms);
  EXPECT_EQ(drops.lines, 3u) << "nothing to say";
  EXPECT_EQ(drops.total, 503u);
}

}  // namespace
