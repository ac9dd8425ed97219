// kaldrion-sim-dongle: the USB dongle as libhidsim presents it to the tool. Plugged in or not,
// with a serial number; sends input reports at a chosen rate to every open handle and records
// every output report it is given.
//
// A generated input report is 64 bytes: byte 0 the report type (0x02), byte 1 its data length L
// (12 unless set otherwise), then a 32-bit little-endian sequence number and the 64-bit
// little-endian CLOCK_MONOTONIC time of sending in nanoseconds, then zeros.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/control_channel.h"
#include "common/hex.h"
#include "common/program.h"
#include "common/unix_socket.h"
#include "hidsim/protocol.h"

namespace {

using sim::stop_requested;

constexpr std::size_t report_size = 64;

// Command-line settings; socket_path may also come from the environment (see parse_options), and
// rate 0 means no generated reports.
struct options {
  std::string socket_path;
  std::string control_path;
  std::string log_path;
  std::string serial = "KD0000000001";
  bool plugged = true;
  double rate = 0;
  int length = 12;
  unsigned vendor = 0x1902;
  unsigned product = 0x0002;
};

void usage() {
  std::cerr << "usage: kaldrion-sim-dongle [--socket PATH] [--control SOCKET] [--log F]\n"
               "                           [--serial TEXT] [--unplugged] [--rate N] [--length L]\n"
               "                           [--vendor ID] [--product ID]\n"
               "       kaldrion-sim-dongle --tell SOCKET LINE...\n"
               "control lines: plug, unplug, serial TEXT, rate N, length L, input HEX, stats, wait MS\n";
}

std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

class log_file {
 public:
  explicit log_file(const std::string& path) {
    // An empty path logs to standard output; a file is opened for appending, and ok() is false
    // when that fails.
    out = path.empty() ? stdout : std::fopen(path.c_str(), "a");
  }
  ~log_file() {
    if (out && out != stdout) std::fclose(out);
  }
  bool ok() const { return out != nullptr; }
  void line(const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
  }

 private:
  FILE* out = nullptr;
};

// Holds the dongle's state and serves its socket. Query connections ask for the device list or to
// open a handle; open handles get input reports and send output reports; the control channel
// changes the state through run_command. generation grows on each plug, so an open that names an
// earlier generation is refused.
class sim_dongle {
 public:
  sim_dongle(const options& o, log_file& l)
      : serial(o.serial), plugged(o.plugged), length(o.length), vendor(o.vendor),
        product(o.product), log(l) {
    set_rate(o.rate);
  }
  ~sim_dongle() {
    for (const auto& l : links) ::close(l.fd);
    if (listen_fd >= 0) ::close(listen_fd);
  }

  bool listen(const std::string& path) {
    listen_fd = sim::listen_unix(path, SOCK_STREAM);
    return listen_fd >= 0;
  }

  // The first word is the verb, and the rest of the line, with leading blanks skipped, is the
  // argument; e.g. "rate 250" sets one report every 4 ms.
  std::string run_command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb;
    std::getline(in >> std::ws, arg);
    if (verb == "plug") {
      if (!plugged) {
        plugged = true;
        // A new generation makes paths handed out before the replug unusable for opening.
        ++generation;
        log.line("plug");
      }
      return "ok";
    }
    if (verb == "unplug") {
      if (plugged) {
        plugged = false;
        // Only device handles are closed; query connections stay open.
        std::erase_if(links, [](const link& l) {
          if (l.device) ::close(l.fd);
          return l.device;
        });
        log.line("unplug");
      }
      return "ok";
    }
    if (verb == "serial") {
      if (arg.size() > 126) return "error serial number too long";
      serial = arg;
      return "ok";
    }
    if (verb == "rate") {
      try {
        const double r = std::stod(arg);
        if (r < 0 || r > 100000) return "error rate out of range";
        set_rate(r);
      } catch (...) {
        return "error rate needs a number";
      }
      return "ok";
    }
    if (verb == "length") {
      try {
        const int l = std::stoi(arg);
        if (l < 0 || l > 255) return "error length from 0 to 255";
        length = l;
      } catch (...) {
        return "error length needs a number";
      }
      return "ok";
    }
    if (verb == "input") {
      const auto bytes = sim::parse_hex(arg);
      // Any hex bytes up to 1024 are sent as one input report to every open handle, without the
      // 64-byte layout of generated reports.
      if (!bytes || bytes->empty() || bytes->size() > 1024) return "error input needs hex bytes";
      if (open_handles() == 0) return "error no open handle";
      broadcast(*bytes);
      return "ok";
    }
    // e.g. "ok plugged=1 open=1 sent=40 dropped=0 outputs=3 opens=1"; sent and dropped count
    // reports, not deliveries to each handle.
    if (verb == "stats") {
      return "ok plugged=" + std::to_string(plugged ? 1 : 0) + " open=" +
             std::to_string(open_handles()) + " sent=" + std::to_string(sent) +
             " dropped=" + std::to_string(dropped) + " outputs=" + std::to_string(outputs) +
             " opens=" + std::to_string(opens);
    }
    return "error unknown command " + verb;
  }

  void attach_control(sim::control_channel* c) { control = c; }

  // Each pass polls the listening socket, every connection and the control channel. The timeout is
  // the nearer of the next report and the next delayed control line. The pass then accepts,
  // services ready connections, sends due reports and runs control lines, until stop_requested is
  // set or ppoll fails.
  int serve() {
    while (!stop_requested) {
      std::vector<pollfd> fds;
      fds.push_back({listen_fd, POLLIN, 0});
      for (const auto& l : links) fds.push_back({l.fd, POLLIN, 0});
      if (control) control->add_poll_fds(fds);

      // Wait for the next report (nanosecond precision), a socket or a delayed control line.
      timespec wait{};
      timespec* timeout = nullptr;
      std::int64_t wait_ns = -1;
      // Only a plugged dongle with a rate and an open handle schedules reports; otherwise wait_ns
      // stays -1 and only control lines can set a timeout.
      if (period_ns > 0 && plugged && open_handles() > 0) {
        const auto now = monotonic_ns();
        // Late reports are caught up, but not after a long stall (or a new handle).
        if (next_report + 100000000ULL < now) next_report = now;
        wait_ns = next_report > now ? static_cast<std::int64_t>(next_report - now) : 0;
      }
      if (control) {
        const int d = control->due_in_ms();
        // A control delay of d ms becomes d million ns; e.g. 3 ms left wins over a report due in
        // 5000000 ns.
        if (d >= 0 && (wait_ns < 0 || d * 1000000LL < wait_ns)) wait_ns = d * 1000000LL;
      }
      // With nothing scheduled, timeout stays null and ppoll blocks until a socket is ready or a
      // signal interrupts it.
      if (wait_ns >= 0) {
        wait.tv_sec = wait_ns / 1000000000LL;
        wait.tv_nsec = wait_ns % 1000000000LL;
        timeout = &wait;
      }
      const int n = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
      // An interrupted wait, e.g. by a stop signal, falls through so the loop test sees
      // stop_requested; any other ppoll failure ends serve with 1.
      if (n < 0 && errno != EINTR) return 1;
      const auto ready = [&fds](int fd) {
        for (const auto& p : fds)
          if (p.fd == fd) return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return false;
      };
      if (ready(listen_fd)) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) links.push_back(link{fd, {}, false});
      }
      // A connection is dropped when it hung up, failed, broke the protocol or was answered and
      // finished; only a device handle logs "close".
      std::erase_if(links, [&](link& l) {
        if (!ready(l.fd) || service_link(l)) return false;
        if (l.device) log.line("close");
        ::close(l.fd);
        return true;
      });
      send_due_reports();
      // The control channel reads revents from the same fds vector, so it must run on this pass's
      // poll results.
      if (control) control->service(fds);
    }
    return 0;
  }

 private:
  void set_rate(double r) {
    // e.g. rate 3 gives 333333333 ns; restarting next_report at now stops a rate change from
    // releasing a burst of missed reports.
    period_ns = r > 0 ? static_cast<std::uint64_t>(1e9 / r) : 0;
    next_report = monotonic_ns();
  }

  struct link {
    int fd;
    std::vector<std::uint8_t> input;
    bool device;  // opened as the dongle's handle (else a query connection)
  };

  std::size_t open_handles() const {
    return static_cast<std::size_t>(std::count_if(links.begin(), links.end(), [](const link& l) { return l.device; }));
  }

  static bool send_message(int fd, std::uint8_t kind, const std::vector<std::uint8_t>& body) {
    const auto bytes = hidsim::encode(kind, body.data(), body.size());
    return sim::write_all(fd, bytes.data(), bytes.size());
  }

  // Reads what a connection sent and answers it; false when the connection is done with.
  bool service_link(link& l) {
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(l.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    l.input.insert(l.input.end(), chunk, chunk + n);
    bool bad = false;
    // Handles every complete message in the buffer; bad, set by take_message, drops the connection
    // after the good messages before it.
    while (auto m = hidsim::take_message(l.input, bad)) {
      if (!handle_message(l, *m)) return false;
    }
    return !bad;
  }

  bool handle_message(link& l, const hidsim::message& m) {
    // Once opened, a connection only sends output reports; other kinds are ignored but keep it
    // open.
    if (l.device) {
      if (m.kind == hidsim::msg_output_report) {
        ++outputs;
        log.line("output " + sim::to_hex(m.body));
      }
      return true;
    }
    if (m.kind == hidsim::msg_enumerate) {
      // Reply layout: byte 0 is 1 when plugged, then vendor and product low byte first, generation
      // in four bytes low first, then the serial; e.g. vendor 0x1234 gives 0x34, 0x12. Unplugged,
      // the reply is the single zero byte.
      std::vector<std::uint8_t> reply{static_cast<std::uint8_t>(plugged)};
      if (plugged) {
        for (const unsigned v : {vendor & 0xFF, vendor >> 8, product & 0xFF, product >> 8})
          reply.push_back(static_cast<std::uint8_t>(v));
        for (int shift = 0; shift < 32; shift += 8)
          reply.push_back(static_cast<std::uint8_t>(generation >> shift));
        reply.insert(reply.end(), serial.begin(), serial.end());
      }
      send_message(l.fd, hidsim::msg_device_list, reply);
      return false;
    }
    if (m.kind == hidsim::msg_open && m.body.size() == 4) {
      const std::uint32_t asked = static_cast<std::uint32_t>(m.body[0]) |
                                  static_cast<std::uint32_t>(m.body[1]) << 8 |
                                  static_cast<std::uint32_t>(m.body[2]) << 16 |
                                  static_cast<std::uint32_t>(m.body[3]) << 24;
      // Any open while unplugged, or for a generation other than the current one, is refused and
      // the connection dropped; e.g. a path of generation 1 after an unplug and plug (generation
      // 2).
      if (!plugged || asked != generation) {
        send_message(l.fd, hidsim::msg_refused, {});
        return false;
      }
      // The first open handle gets reports from now on, not those due while none was open.
      if (open_handles() == 0) next_report = monotonic_ns();
      // The serial goes back as the body of the opened message; a failed send drops the connection
      // before it becomes a handle.
      if (!send_message(l.fd, hidsim::msg_opened, {serial.begin(), serial.end()})) return false;
      l.device = true;
      ++opens;
      log.line("open");
      return true;
    }
    return false;
  }

  // One report counts as sent when at least one handle took it whole, and as dropped when none
  // did.
  void broadcast(const std::vector<std::uint8_t>& report) {
    const auto message = hidsim::encode(hidsim::msg_input_report, report.data(), report.size());
    bool delivered = false;
    for (auto& l : links) {
      if (!l.device) continue;
      // A reader that does not keep up loses the reports its socket cannot hold, as it would
      // lose those beyond a device's input queue. A message this small is sent whole or not at all.
      if (::send(l.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
          static_cast<ssize_t>(message.size()))
        delivered = true;
    }
    if (delivered) {
      ++sent;
    } else {
      ++dropped;
    }
  }

  void send_due_reports() {
    if (period_ns == 0 || !plugged || open_handles() == 0) return;
    const auto now = monotonic_ns();
    // Sends every report due up to now, one period apart in schedule; the timestamp is the actual
    // sending time, not the scheduled one.
    while (next_report <= now) {
      std::vector<std::uint8_t> report(report_size, 0);
      report[0] = 0x02;
      report[1] = static_cast<std::uint8_t>(length);
      const std::uint64_t t = monotonic_ns();
      // Sequence in bytes 2-5 and time in bytes 6-13, low byte first; e.g. sequence 258 gives 02
      // 01 00 00.
      for (int i = 0; i < 4; ++i) report[2 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
      for (int i = 0; i < 8; ++i) report[6 + i] = static_cast<std::uint8_t>(t >> (8 * i));
      ++sequence;
      broadcast(report);
      next_report += period_ns;
    }
  }

  std::string serial;
  bool plugged;
  int length;
  unsigned vendor, product;
  log_file& log;
  sim::control_channel* control = nullptr;
  int listen_fd = -1;
  std::vector<link> links;
  std::uint32_t generation = 1;
  std::uint64_t period_ns = 0;
  std::uint64_t next_report = 0;
  std::uint32_t sequence = 0;
  std::uint64_t sent = 0, dropped = 0, outputs = 0, opens = 0;
};

// The socket path comes from the environment variable unless --socket overrides it. --unplugged is
// the only option without a value. A missing value, an unknown option or an unparsable number
// fails.
bool parse_options(int argc, char** argv, options& o) {
  if (const char* env = std::getenv(hidsim::socket_variable)) o.socket_path = env;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--unplugged") {
      o.plugged = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    try {
      if (a == "--socket") o.socket_path = v;
      else if (a == "--control") o.control_path = v;
      else if (a == "--log") o.log_path = v;
      else if (a == "--serial") o.serial = v;
      else if (a == "--rate") o.rate = std::stod(v);
      else if (a == "--length") o.length = std::stoi(v);
      else if (a == "--vendor") o.vendor = static_cast<unsigned>(std::stoul(v, nullptr, 0)) & 0xFFFF;
      else if (a == "--product") o.product = static_cast<unsigned>(std::stoul(v, nullptr, 0)) & 0xFFFF;
      else return false;
    } catch (...) {
      return false;
    }
  }
  // A socket path is required, and length must fit the report's one length byte, 0 to 255.
  return !o.socket_path.empty() && o.rate >= 0 && o.length >= 0 && o.length <= 255;
}

}  // namespace

int main(int argc, char** argv) {
  // --tell is checked first, so a client call needs none of the dongle's options.
  if (int status = 0; sim::run_tell_command(argc, argv, usage, status)) return status;
  options o;
  if (!parse_options(argc, argv, o)) {
    usage();
    return 2;
  }
  sim::install_stop_signals();

  log_file log(o.log_path);
  if (!log.ok()) {
    std::cerr << "kaldrion-sim-dongle: cannot open the log " << o.log_path << "\n";
    return 1;
  }
  sim_dongle dongle(o, log);
  if (!dongle.listen(o.socket_path)) {
    std::cerr << "kaldrion-sim-dongle: cannot listen on " << o.socket_path << "\n";
    return 1;
  }
  // Declared after dongle so it is destroyed first, since its handler refers to dongle.
  std::unique_ptr<sim::control_channel> control;
  if (!o.control_path.empty()) {
    control = std::make_unique<sim::control_channel>(
        o.control_path, [&dongle](const std::string& line) { return dongle.run_command(line); });
    if (!control->listening()) {
      std::cerr << "kaldrion-sim-dongle: cannot listen on " << o.control_path << "\n";
      return 1;
    }
    dongle.attach_control(control.get());
  }
  log.line(std::string("ready ") + (o.plugged ? "plugged" : "unplugged"));
  const int status = dongle.serve();
  ::unlink(o.socket_path.c_str());
  return status;
}
