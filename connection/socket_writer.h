#pragma once
// The outgoing side of one session: a bounded buffer of encrypted bytes and the one thread that
// writes it to the socket, in order and whole. Appending never waits on the socket; the writer goes
// on after short writes and interruptions, and gives up (calling on_lost) when the socket accepts
// nothing for the stall limit while bytes wait, or when it fails.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

struct send_limits {
  // Past this many waiting bytes the buffer counts as full: reports from the dongle are dropped
  // (frames of the user's own actions are still taken).
  std::size_t soft_bound = 256 * 1024;
  // Past this many the session is given up as lost: only a server that reads nothing while it
  // makes the tool answer it reaches it.
  std::size_t hard_limit = 16 * 1024 * 1024;
  // Bytes wait and the socket accepted none for this long: the session is lost.
  std::chrono::milliseconds stall_limit{60'000};
  // At the end of the session, how long what is still waiting (the close notification) may take.
  std::chrono::milliseconds final_drain{250};
};

class socket_writer {
 public:
  // Starts the writer thread on the connected socket `fd` (which stays the caller's to close).
  // on_lost runs once, on the writer thread or on an appending one, when the session must end.
  socket_writer(int fd, send_limits limits, std::function<void()> on_lost);
  ~socket_writer();  // finish() if not done yet
  socket_writer(const socket_writer&) = delete;
  socket_writer& operator=(const socket_writer&) = delete;

  // Takes a copy of the bytes for the writer. Never waits on the socket. Past the hard limit, or
  // once the writer has given up or finished, the bytes are dropped (past the limit on_lost runs).
  void append(std::span<const std::uint8_t> bytes);
  // Whether the waiting bytes are past the soft bound.
  bool full() const;
  // Lets the writer send what waits for at most final_drain, then joins it.
  void finish();

 private:
  void run();
  bool write_batch(std::deque<std::vector<std::uint8_t>>& batch);
  // Waits until the socket takes bytes; false once the writer must stop.
  bool wait_writable(std::chrono::steady_clock::time_point progress);
  void give_up();
  void accepted(std::size_t count);

  const int fd_;
  const send_limits limits_;
  std::function<void()> on_lost_;
  int wake_[2] = {-1, -1};  // a byte written here ends the writer's wait for the socket

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> chunks_;
  std::size_t waiting_ = 0;
  bool finishing_ = false;
  bool stopped_ = false;  // gave up or finished: later bytes are dropped
  bool lost_reported_ = false;
  std::chrono::steady_clock::time_point drain_deadline_{};

  std::thread thread_;
};
