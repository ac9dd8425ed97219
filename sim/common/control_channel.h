#pragma once
// A line-oriented control socket for the stand-ins, served from their poll loops. Every line is
// one command; its reply ("ok ...", "error ...") goes back as one line. "wait <ms>" delays the
// lines after it on the same connection. Scripts read from files use the same queue.
#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using steady_time = std::chrono::steady_clock::time_point;

// Runs one command line and returns its reply line.
using command_handler = std::function<std::string(const std::string& line)>;

// Lines waiting to run, with the time before which none may run.
struct line_queue {
  std::deque<std::string> lines;
  steady_time resume{};

  // Runs the lines that are due; each reply goes to reply (may be empty).
  void pump(steady_time now, const command_handler& run,
            const std::function<void(const std::string&)>& reply);
  // Milliseconds until the next line is due, -1 when none is waiting.
  int due_in_ms(steady_time now) const;
};

// The lines of a script file (blank lines and lines starting with '#' left out); empty on failure.
std::vector<std::string> read_script(const std::string& path, bool& ok);

class control_channel {
 public:
  // Listens on path; listening() tells whether that worked.
  control_channel(const std::string& path, command_handler run);
  ~control_channel();
  control_channel(const control_channel&) = delete;
  control_channel& operator=(const control_channel&) = delete;

  bool listening() const { return listen_fd >= 0; }
  // Appends the descriptors to watch.
  void add_poll_fds(std::vector<pollfd>& fds) const;
  // Handles whatever is ready among fds and runs due lines.
  void service(const std::vector<pollfd>& fds);
  // Milliseconds until a delayed line is due, -1 when none.
  int due_in_ms() const;

 private:
  struct client {
    int fd;
    std::string input;
    line_queue queue;
    bool closing = false;
  };
  std::string path;
  int listen_fd = -1;
  command_handler run;
  std::vector<client> clients;
};

// Sends each line to the control socket at path and prints each reply; returns 0 when every
// reply starts with "ok", 1 otherwise (or when the socket cannot be reached).
int tell(const std::string& path, const std::vector<std::string>& lines);

}  // namespace sim
