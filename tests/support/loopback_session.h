#pragma once
// An in-process TLS 1.2 client/server pair joined in memory (no sockets). Once the handshake is
// done the client is published as tls_client, so send_frame and the dongle reader write into it;
// the fixture records every decrypted byte its server receives. The destructor clears tls_client.
//
//   loopback_session s;          // handshake starts at once
//   s.wait_active();
//   send_frame(cmd_run_data, nullptr, 0);
//   EXPECT_EQ(s.frames().at(0), (bytes{0x01, 0x0E, 0x00, 0x00}));
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace Botan {
class AutoSeeded_RNG;
namespace TLS {
class Client;
class Server;
}
}

namespace test_support {

using bytes = std::vector<std::uint8_t>;

struct loopback_options {
  // Publish the client as tls_client as soon as it is constructed (during the handshake) instead
  // of once it is active.
  bool publish_during_handshake = false;
  // Hold the byte pump until resume(), so the handshake stays unfinished.
  bool start_paused = false;
  // Called on the pump thread, holding tls_client_mutex (the session's own handlers run outside it).
  std::function<void()> on_activated;
  std::function<void(std::span<const std::uint8_t>)> on_data;
};

class loopback_session {
 public:
  explicit loopback_session(loopback_options options = {});
  ~loopback_session();
  loopback_session(const loopback_session&) = delete;
  loopback_session& operator=(const loopback_session&) = delete;

  // Lets a paused pump run.
  void resume();
  // Waits (at most 10 s) for the handshake; false on time-out.
  bool wait_active();
  // Waits until both directions are quiet (every queued byte handed over and processed).
  void flush();

  // Everything the server decrypted so far (after flush()).
  bytes received();
  // received() cut into the tool's frames: client frames (0x01, 4 + P bytes) and dongle frames
  // (0x00, 3 + min(R, 64) bytes). A cut-off tail is returned as the last element.
  std::vector<bytes> frames();
  // Everything the client decrypted so far (after flush()).
  bytes client_received();

  // The server sends application data to the client.
  void server_send(std::span<const std::uint8_t> data);
  // The server sends close_notify.
  void server_close();
  // Removes the client from tls_client (as the end of a session does).
  void unpublish();

  bool client_closed();

 private:
  class client_callbacks;
  class server_callbacks;
  friend class client_callbacks;
  friend class server_callbacks;

  void pump();
  void enqueue(bool to_server, std::span<const std::uint8_t> data);
  void publish();

  loopback_options options_;
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::uint8_t> to_server_;
  std::deque<std::uint8_t> to_client_;
  bool paused_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  bool active_ = false;
  bool published_ = false;

  std::mutex server_mutex_;
  bytes server_received_;
  bytes client_received_;

  std::shared_ptr<Botan::AutoSeeded_RNG> rng_;
  std::shared_ptr<Botan::TLS::Server> server_;
  std::shared_ptr<Botan::TLS::Client> client_;
  std::thread pump_thread_;
};

// Cuts a byte stream the tool sent into client frames and dongle frames.
std::vector<bytes> cut_tool_frames(const bytes& stream);

}  // namespace test_support
