/*
 * Serves loopback connections on one background thread. Each connection's first bytes get a fixed
 * beginning and then nothing more, and the connection stays open until the client leaves or the
 * object is destroyed. The destructor's byte on the wake pipe ends serve's loop, and only then are
 * the descriptors closed.
 */
#include "support/stalling_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/loopback_listener.h"

namespace test_support {

stalling_server::stalling_server(int port, std::string beginning) : port_(port), beginning_(std::move(beginning)) {
  // When the pipe or the listener cannot be had, no thread starts, and ready() reports false
  // because listener_ is still -1.
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  listener_ = listen_on_loopback(port);
  if (listener_ < 0) return;
  thread_ = std::thread([this] { serve(); });
}

stalling_server::~stalling_server() {
  if (thread_.joinable()) {
    const char stop = 0;
    [[maybe_unused]] const auto written = ::write(wake_[1], &stop, 1);
    thread_.join();
  }
  if (listener_ >= 0) ::close(listener_);
  for (const int fd : wake_)
    if (fd >= 0) ::close(fd);
}

std::string stalling_server::url(const std::string& scheme, const std::string& path) const {
  return scheme + "://localhost:" + std::to_string(port_) + path;
}

void stalling_server::serve() {
  // Entry 0: the wake pipe, 1: the listener, then one per connection; `answered` per connection.
  std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
  std::vector<bool> answered;
  // The poll has no timeout, so the loop wakes only for a connection, for client bytes or for the
  // destructor's byte; a poll error also ends it.
  while (::poll(watched.data(), watched.size(), -1) >= 0 && (watched[0].revents & POLLIN) == 0) {
    if ((watched[1].revents & POLLIN) != 0) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        watched.push_back({connection, POLLIN, 0});
        answered.push_back(false);
        ++connections_;
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char bytes[4096];
      const ssize_t got = ::read(watched[i].fd, bytes, sizeof bytes);
      if (got <= 0) {
        ::close(watched[i].fd);  // the client has gone
        watched[i].fd = -1;      // poll skips it from now on
        continue;
      }
      // Only the first read of a connection is answered. Later bytes are read and dropped so that
      // poll does not keep reporting them.
      if (!answered[i - 2]) {
        answered[i - 2] = true;
        [[maybe_unused]] const auto written = ::send(watched[i].fd, beginning_.data(), beginning_.size(), MSG_NOSIGNAL);
      }
    }
  }
  for (std::size_t i = 2; i < watched.size(); ++i)
    if (watched[i].fd >= 0) ::close(watched[i].fd);
}

// The limits in force are saved before they are shortened, so the destructor can put them back.
short_transfer_limits::short_transfer_limits() : before_(current_transfer_limits()) {
  using namespace std::chrono_literals;
  set_transfer_limits(transfer_limits{1s, 1s, 1});
}

short_transfer_limits::~short_transfer_limits() { set_transfer_limits(before_); }

std::string half_of_answer(const std::string& body) {
  // For a 10-byte body, the head announces Content-Length: 10 and only 5 bytes follow, so the
  // client waits for five that never come.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body.substr(0, body.size() / 2);
}

}  // namespace test_support
