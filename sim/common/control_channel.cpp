/*
 * Serves a line-based command socket from a caller's poll loop. add_poll_fds lists the listening
 * socket and each client, and service takes those descriptors back after poll: it accepts
 * connections, splits received bytes into trimmed lines, queues them per client and pumps each
 * queue through the handler, one reply line per command. A "wait" line pushes its queue's resume
 * time ahead, and due_in_ms turns the nearest resume into a poll timeout. tell is the client side,
 * sending lines and reading one reply for each.
 */
#include "common/control_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "common/unix_socket.h"

namespace sim {

namespace {
// True for any line starting with "wait ", so such a line never reaches the handler; "wait 250"
// gives 250 and "wait soon" gives -1, which pump rejects.
bool parse_wait(const std::string& line, long& ms) {
  if (line.rfind("wait ", 0) != 0) return false;
  try {
    ms = std::stol(line.substr(5));
  } catch (...) {
    ms = -1;
  }
  return true;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}
}  // namespace

// Runs lines in order while now has reached resume; a wait moves resume ahead and ends the loop.
// With "wait 100" then "plug" queued, this call answers the wait, and "plug" runs on a call at
// least 100 ms later.
void line_queue::pump(steady_time now, const command_handler& run,
                      const std::function<void(const std::string&)>& reply) {
  while (!lines.empty() && now >= resume) {
    const std::string line = lines.front();
    lines.pop_front();
    long ms = 0;
    if (parse_wait(line, ms)) {
      if (ms < 0) {
        reply("error bad wait");
        continue;
      }
      resume = now + std::chrono::milliseconds(ms);
      reply("ok");
      continue;
    }
    reply(run(line));
  }
}

// Returns one more than the whole milliseconds left: 2.4 ms left is cast down to 2 and returned as
// 3, so a poll using it does not time out before resume.
int line_queue::due_in_ms(steady_time now) const {
  if (lines.empty()) return -1;
  if (now >= resume) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(resume - now).count();
  return static_cast<int>(left) + 1;
}

std::vector<std::string> read_script(const std::string& path, bool& ok) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

control_channel::control_channel(const std::string& path_, command_handler run_)
    : path(path_), run(std::move(run_)) {
  listen_fd = listen_unix(path, SOCK_STREAM);
}

control_channel::~control_channel() {
  for (const auto& c : clients) ::close(c.fd);
  if (listen_fd >= 0) {
    ::close(listen_fd);
    ::unlink(path.c_str());
  }
}

void control_channel::add_poll_fds(std::vector<pollfd>& fds) const {
  if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
  for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
}

// fds must be the vector filled by add_poll_fds and passed to poll. Hang-up and error count as
// ready, so recv sees the end of the connection and marks the client closing.
void control_channel::service(const std::vector<pollfd>& fds) {
  const auto ready = [&fds](int fd) {
    for (const auto& p : fds)
      if (p.fd == fd) return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return false;
  };
  if (listen_fd >= 0 && ready(listen_fd)) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) clients.push_back(client{fd, {}, {}});
  }
  const auto now = std::chrono::steady_clock::now();
  for (auto& c : clients) {
    if (ready(c.fd)) {
      char buffer[4096];
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        // nothing after all
      } else if (n <= 0) {
        c.closing = true;
      } else {
        c.input.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // A partial line stays in input until its newline arrives: "plug\nunp" queues "plug" and
        // keeps "unp".
        while ((end = c.input.find('\n')) != std::string::npos) {
          const std::string line = trimmed(c.input.substr(0, end));
          c.input.erase(0, end + 1);
          if (!line.empty()) c.queue.lines.push_back(line);
        }
      }
    }
    // Every client is pumped, not only the ready ones, so delayed lines run when due even without
    // new input.
    c.queue.pump(now, run, [&c](const std::string& reply) {
      const std::string out = reply + "\n";
      if (!write_all(c.fd, out.data(), out.size())) c.closing = true;
    });
  }
  // A client that hung up is dropped once its waiting lines have run.
  std::erase_if(clients, [](const client& c) {
    if (!c.closing || !c.queue.lines.empty()) return false;
    ::close(c.fd);
    return true;
  });
}

int control_channel::due_in_ms() const {
  const auto now = std::chrono::steady_clock::now();
  int best = -1;
  for (const auto& c : clients) {
    const int d = c.queue.due_in_ms(now);
    if (d >= 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

int tell(const std::string& path, const std::vector<std::string>& lines) {
  const int fd = connect_unix(path, SOCK_STREAM);
  if (fd < 0) {
    std::cerr << "cannot reach the control socket " << path << "\n";
    return 1;
  }
  int status = 0;
  std::string pending;
  for (const auto& line : lines) {
    const std::string out = line + "\n";
    if (!write_all(fd, out.data(), out.size())) {
      status = 1;
      break;
    }
    // One reply line per command.
    std::string reply;
    // pending keeps bytes past the first newline, so two replies in one read are still matched one
    // per command; a closed socket gives an error reply and status 1.
    while (true) {
      const auto end = pending.find('\n');
      if (end != std::string::npos) {
        reply = pending.substr(0, end);
        pending.erase(0, end + 1);
        break;
      }
      char buffer[1024];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        reply = "error control socket closed";
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::cout << reply << "\n";
    if (reply.rfind("ok", 0) != 0) status = 1;
  }
  ::close(fd);
  return status;
}

}  // namespace sim
