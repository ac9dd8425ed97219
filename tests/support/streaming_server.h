#pragma once
// A stand-in for an update server that sends too much or too slowly: it accepts every connection on
// a port of 127.0.0.1, reads the request, writes the plan's head, then its piece `count` times with
// `pause` before each, and closes the connection. Without a pause it sends as fast as the client
// reads; with one it trickles. Run it inside the test's private network namespace.
//
//   streaming_server endless(41992, endless_body(body_framing::chunked));
//   http_get_version_record(endless.url("/updates/version.txt"), &buffer);  // fails past the bound
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/http_download.h"

namespace test_support {

struct stream_plan {
  std::string head;   // the status line and headers, with the blank line
  std::string piece;  // body bytes (chunk framing included, where used)
  std::uint64_t count = 0;
  std::chrono::milliseconds pause{0};
};

class streaming_server {
 public:
  streaming_server(int port, stream_plan plan);
  ~streaming_server();  // ends every connection at once
  streaming_server(const streaming_server&) = delete;
  streaming_server& operator=(const streaming_server&) = delete;

  bool ready() const { return listener_ >= 0; }
  // http://localhost:port followed by path.
  std::string url(const std::string& path) const;
  // Bytes of pieces written so far, over every connection.
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void accept_connections();
  void stream_to(int connection);
  // Waits the plan's pause; false when the server is being destroyed.
  bool wait_pause();

  int port_;
  stream_plan plan_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to by the destructor
  std::atomic<std::uint64_t> sent_{0};
  std::mutex connections_mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> streams_;
  std::thread acceptor_;
};

// How a body without end is framed.
enum class body_framing {
  until_close,     // no length: the body ends when the connection does
  chunked,         // chunks without a last one
  declared_length, // a Content-Length of 3 GiB
};

// A body far past any bound in the framing, sent as fast as the client reads: 256 MiB in 16 KiB
// pieces, a ceiling only so that a client without a bound cannot exhaust the machine.
stream_plan endless_body(body_framing framing);

// A 200 answer of `count` pieces of five bytes, one every `pause`, its length announced.
stream_plan trickled_body(std::uint64_t count, std::chrono::milliseconds pause);

// Sets every fetch's limits while it lives, then restores the ones before.
class scoped_transfer_limits {
 public:
  explicit scoped_transfer_limits(const transfer_limits& limits);
  ~scoped_transfer_limits();
  scoped_transfer_limits(const scoped_transfer_limits&) = delete;
  scoped_transfer_limits& operator=(const scoped_transfer_limits&) = delete;

 private:
  transfer_limits before_;
};

}  // namespace test_support
