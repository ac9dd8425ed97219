/*
 * Buffers the session's encrypted bytes and writes them to the socket from one thread of its own.
 * append copies bytes into chunks_ under mutex_ and wakes run, which takes all waiting chunks at
 * once for write_batch. write_batch sends them with sendmsg, counts accepted bytes off waiting_,
 * and waits in wait_writable while the socket is full. finish lets the thread drain until a short
 * deadline, give_up stops it and calls on_lost once, and a self-pipe lets finish interrupt a wait
 * in poll.
 */
#include "connection/socket_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/log.h"

namespace {

constexpr std::size_t max_iovecs = 64;

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  // Example: 0.4 ms left truncates to 0 and becomes 1; a passed deadline gives 0, so poll returns
  // at once; waits are capped at 60 s.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Rounded up so that a wait never ends just before its deadline and spins.
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count() + 1, 0, 60'000));
}

}  // namespace

socket_writer::socket_writer(int fd, send_limits limits, std::function<void()> on_lost)
    : fd_(fd), limits_(limits), on_lost_(std::move(on_lost)) {
  // If the pipe cannot be made, both ends stay -1; poll then watches the socket alone and sees the
  // start of finishing only at its time-out.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

socket_writer::~socket_writer() {
  // finish joins the thread before the pipe is closed, so the writer never polls a closed
  // descriptor.
  finish();
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void socket_writer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  bool overflow = false;
  {
    const std::lock_guard lock(mutex_);
    if (stopped_ || finishing_) return;
    // Example: with the default hard limit of 16 MiB and 16 MiB minus 10 bytes waiting, appending
    // 20 bytes drops them and ends the session.
    if (waiting_ + bytes.size() > limits_.hard_limit) {
      overflow = true;
      stopped_ = true;
    } else {
      chunks_.emplace_back(bytes.begin(), bytes.end());
      waiting_ += bytes.size();
    }
  }
  changed_.notify_one();
  if (overflow) {
    platform::log_line("session ended: more than " + std::to_string(limits_.hard_limit) +
                       " bytes wait to be sent to a server that reads nothing");
    // Called after the lock is released: give_up takes mutex_ itself, and std::mutex is not
    // recursive.
    give_up();
  }
}

bool socket_writer::full() const {
  const std::lock_guard lock(mutex_);
  return waiting_ > limits_.soft_bound;
}

void socket_writer::finish() {
  {
    const std::lock_guard lock(mutex_);
    // Only the first call sets the drain deadline, so calling finish again, as the destructor
    // does, never extends it.
    if (!finishing_) {
      finishing_ = true;
      drain_deadline_ = std::chrono::steady_clock::now() + limits_.final_drain;
    }
  }
  changed_.notify_one();
  // The notify ends a wait in run; the pipe byte ends a wait in poll inside wait_writable.
  if (wake_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
}

void socket_writer::give_up() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    // lost_reported_ makes on_lost run once, even when the writer thread and an appending thread
    // give up together.
    if (lost_reported_) return;
    lost_reported_ = true;
  }
  if (on_lost_) on_lost_();
}

void socket_writer::accepted(std::size_t count) {
  const std::lock_guard lock(mutex_);
  waiting_ -= std::min(count, waiting_);
}

void socket_writer::run() {
  for (;;) {
    std::deque<std::vector<std::uint8_t>> batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopped_ || finishing_ || !chunks_.empty(); });
      // When finishing with chunks left, the loop goes on to send them; it returns once it finds
      // none, since append drops new bytes after finishing begins.
      if (stopped_ || chunks_.empty()) return;
      batch.swap(chunks_);
    }
    if (!write_batch(batch)) return;
  }
}

bool socket_writer::write_batch(std::deque<std::vector<std::uint8_t>>& batch) {
  std::size_t offset = 0;  // bytes of batch.front() already written
  auto progress = std::chrono::steady_clock::now();
  while (!batch.empty()) {
    std::array<iovec, max_iovecs> parts{};
    std::size_t count = 0;
    for (auto chunk = batch.begin(); chunk != batch.end() && count < max_iovecs; ++chunk, ++count) {
      const std::size_t skip = count == 0 ? offset : 0;
      parts[count].iov_base = chunk->data() + skip;
      parts[count].iov_len = chunk->size() - skip;
    }
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    // MSG_NOSIGNAL: a peer that has gone away shows up as an error here, not as SIGPIPE ending
    // the process. MSG_DONTWAIT: waiting is done in poll, where the stall limit is kept.
    const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      progress = std::chrono::steady_clock::now();
      accepted(static_cast<std::size_t>(sent));
      // Example: chunks of 10 and 20 bytes, offset 0, 15 sent: the first is popped with 5 left
      // over, which becomes offset 5 in the second.
      std::size_t left = static_cast<std::size_t>(sent);
      while (left > 0) {
        const std::size_t rest = batch.front().size() - offset;
        if (left < rest) {
          offset += left;
          break;
        }
        left -= rest;
        offset = 0;
        batch.pop_front();
      }
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // progress is the time of the last accepted bytes, so the stall limit runs from then, not
      // from the start of this wait.
      if (!wait_writable(progress)) return false;
      continue;
    }
    give_up();  // the connection is broken
    return false;
  }
  return true;
}

bool socket_writer::wait_writable(std::chrono::steady_clock::time_point progress) {
  const auto stall_deadline = progress + limits_.stall_limit;
  for (;;) {
    auto deadline = stall_deadline;
    {
      const std::lock_guard lock(mutex_);
      if (stopped_) return false;
      if (finishing_) deadline = std::min(deadline, drain_deadline_);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Out of time at the end of the session: what waits is dropped with it. Otherwise the
      // socket took nothing for the stall limit.
      if (deadline != stall_deadline) return false;
      platform::log_line("session ended: the server accepted nothing for " +
                         std::to_string(limits_.stall_limit.count() / 1000) + " s while bytes waited");
      give_up();
      return false;
    }
    std::array<pollfd, 2> watched{pollfd{fd_, POLLOUT, 0}, pollfd{wake_[0], POLLIN, 0}};
    const int ready = ::poll(watched.data(), wake_[0] >= 0 ? 2 : 1, milliseconds_until(deadline));
    if (ready < 0 && errno != EINTR) {
      give_up();
      return false;
    }
    // Errors and hang-ups count as writable, so the next sendmsg meets them and gives up.
    if (ready > 0 && (watched[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) return true;
    if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
      char drained[16];
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    // A wake-up (the end of the session began), an interruption or a time-out: look again.
  }
}
