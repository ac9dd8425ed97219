#pragma once
// A stand-in for an update server that stops answering: it accepts every connection on a port of
// 127.0.0.1, reads what the client sends, writes a fixed beginning of an answer (possibly nothing)
// and then sends nothing more, holding the connection open until it is destroyed. Run it inside the
// test's private network namespace.
//
//   stalling_server stall(41990, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
//   http_get_to_string(stall.url("http", "/updates/release"), &buffer);  // fails by the stall limit
#include <atomic>
#include <string>
#include <thread>

#include "update/http_download.h"

namespace test_support {

class stalling_server {
 public:
  // Listens on the port; `beginning` is written once to every connection after its first bytes.
  stalling_server(int port, std::string beginning);
  ~stalling_server();  // closes every connection, so a client still waiting gets an error at once
  stalling_server(const stalling_server&) = delete;
  stalling_server& operator=(const stalling_server&) = delete;

  bool ready() const { return listener_ >= 0; }
  // scheme://localhost:port followed by path.
  std::string url(const std::string& scheme, const std::string& path) const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void serve();

  int port_;
  std::string beginning_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to by the destructor to end serve
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Shortens every fetch's limits to one second while it lives (connect and stall), then restores
// the ones before.
class short_transfer_limits {
 public:
  short_transfer_limits();
  ~short_transfer_limits();
  short_transfer_limits(const short_transfer_limits&) = delete;
  short_transfer_limits& operator=(const short_transfer_limits&) = delete;

 private:
  transfer_limits before_;
};

// The beginning of a 200 answer with the body's full length announced, followed by its first half.
std::string half_of_answer(const std::string& body);

}  // namespace test_support
