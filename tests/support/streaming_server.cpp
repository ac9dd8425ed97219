/*
 * Streams a planned answer to every loopback connection. One thread accepts, and each connection
 * gets its own thread that reads the request head, writes the plan's head, and then writes its
 * piece count times with the pause before each. The destructor's byte on the wake pipe is never
 * read, so it stops the acceptor and also ends every later pause wait. Shutting the sockets down
 * frees streams blocked in a send or a read.
 */
#include "support/streaming_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "support/loopback_listener.h"

namespace test_support {

namespace {

constexpr std::size_t endless_piece = 16 * 1024;
// 256 MiB in 16 KiB pieces gives a count of 16384 pieces per connection.
constexpr std::uint64_t endless_ceiling = 256ull * 1024 * 1024;

// Writes all bytes; false when the client has gone.
bool send_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return
    // instead of SIGPIPE.
    const ssize_t written = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (written <= 0) return false;
    at += static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to the blank line that ends the request's head; false when the client has gone first.
bool read_request(int fd) {
  std::string request;
  char bytes[4096];
  // The head may arrive over several reads, so the search runs over everything gathered so far;
  // bytes past the blank line are ignored.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got <= 0) return false;
    request.append(bytes, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

streaming_server::streaming_server(int port, stream_plan plan) : port_(port), plan_(std::move(plan)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  listener_ = listen_on_loopback(port);
  if (listener_ < 0) return;
  // If the pipe or the listener fails, no acceptor starts and ready() is false.
  acceptor_ = std::thread([this] { accept_connections(); });
}

streaming_server::~streaming_server() {
  if (acceptor_.joinable()) {
    const char stop = 0;
    [[maybe_unused]] const auto written = ::write(wake_[1], &stop, 1);
    // The acceptor is joined first, so connections_ and streams_ no longer change while they are
    // walked below without the lock.
    acceptor_.join();
  }
  // A stream blocked in a write or a read returns at once; one in its pause sees the wake pipe.
  for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  for (auto& stream : streams_) stream.join();
  // Descriptors are closed only after every stream has been joined, so none is closed while a
  // stream still uses it.
  for (const int fd : connections_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
  for (const int fd : wake_)
    if (fd >= 0) ::close(fd);
}

std::string streaming_server::url(const std::string& path) const {
  return "http://localhost:" + std::to_string(port_) + path;
}

void streaming_server::accept_connections() {
  pollfd watched[] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
  while (::poll(watched, 2, -1) >= 0 && (watched[0].revents & POLLIN) == 0) {
    if ((watched[1].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const std::lock_guard lock(connections_mutex_);
    connections_.push_back(connection);
    streams_.emplace_back([this, connection] { stream_to(connection); });
  }
}

bool streaming_server::wait_pause() {
  pollfd wake{wake_[0], POLLIN, 0};
  // poll returns 0 only on timeout. With a pause of 0 it returns at once, with 0 unless the wake
  // pipe holds the byte.
  return ::poll(&wake, 1, static_cast<int>(plan_.pause.count())) == 0;
}

void streaming_server::stream_to(int connection) {
  if (read_request(connection) && send_all(connection, plan_.head)) {
    for (std::uint64_t i = 0; i < plan_.count && wait_pause() && send_all(connection, plan_.piece); ++i)
      sent_ += plan_.piece.size();
  }
  // The end of the body where no length was given; the descriptor is closed by the destructor.
  ::shutdown(connection, SHUT_WR);
}

stream_plan endless_body(body_framing framing) {
  const std::string bytes(endless_piece, 'x');
  stream_plan plan{"HTTP/1.1 200 OK\r\n", bytes, endless_ceiling / endless_piece, std::chrono::milliseconds{0}};
  switch (framing) {
    case body_framing::until_close:
      plan.head += "Connection: close\r\n";
      break;
    case body_framing::chunked:
      plan.head += "Transfer-Encoding: chunked\r\n";
      // The chunk size line is hex 4000, which is 16384, the length of bytes; no last chunk ever
      // follows.
      plan.piece = "4000\r\n" + bytes + "\r\n";
      break;
    case body_framing::declared_length:
      plan.head += "Content-Length: 3221225472\r\n";
      break;
  }
  plan.head += "\r\n";
  return plan;
}

stream_plan trickled_body(std::uint64_t count, std::chrono::milliseconds pause) {
  // For count 20, the head announces Content-Length: 100 and twenty pieces of "12345" follow.
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count * 5) + "\r\n\r\n", "12345", count, pause};
}

scoped_transfer_limits::scoped_transfer_limits(const transfer_limits& limits) : before_(current_transfer_limits()) {
  set_transfer_limits(limits);
}

scoped_transfer_limits::~scoped_transfer_limits() { set_transfer_limits(before_); }

}  // namespace test_support
