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
#include "common/unix_socket.h"
#include "hidsim/protocol.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_stop_signal(int) { stop_requested = 1; }

constexpr std::size_t report_size = 64;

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

class sim_dongle {
 public:
  sim_dongle(const options& o, log_file& l)
      : serial(o.serial), plugged(o.plugged), length(o.length), vendor(o.vendor),
        product(o.product), log(l) {
    set_rate(o.rate);
  }
  ~sim_dongle() {
    for (const int fd : pending) ::close(fd);
    for (const int fd : devices) ::close(fd);
    if (listen_fd >= 0) ::close(listen_fd);
  }

  bool listen(const std::string& path) {
    listen_fd = sim::listen_unix(path, SOCK_SEQPACKET);
    return listen_fd >= 0;
  }

  std::string run_command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb;
    std::getline(in >> std::ws, arg);
    if (verb == "plug") {
      if (!plugged) {
        plugged = true;
        ++generation;
        log.line("plug");
      }
      return "ok";
    }
    if (verb == "unplug") {
      if (plugged) {
        plugged = false;
        for (const int fd : devices) ::close(fd);
        devices.clear();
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
      if (!bytes || bytes->empty() || bytes->size() > 1024) return "error input needs hex bytes";
      if (devices.empty()) return "error no open handle";
      broadcast(*bytes);
      return "ok";
    }
    if (verb == "stats") {
      return "ok plugged=" + std::to_string(plugged ? 1 : 0) + " open=" +
             std::to_string(devices.size()) + " sent=" + std::to_string(sent) +
             " dropped=" + std::to_string(dropped) + " outputs=" + std::to_string(outputs) +
             " opens=" + std::to_string(opens);
    }
    return "error unknown command " + verb;
  }

  void attach_control(sim::control_channel* c) { control = c; }

  int serve() {
    while (!stop_requested) {
      std::vector<pollfd> fds;
      fds.push_back({listen_fd, POLLIN, 0});
      for (const int fd : pending) fds.push_back({fd, POLLIN, 0});
      for (const int fd : devices) fds.push_back({fd, POLLIN, 0});
      if (control) control->add_poll_fds(fds);

      // Wait for the next report (nanosecond precision), a socket or a delayed control line.
      timespec wait{};
      timespec* timeout = nullptr;
      std::int64_t wait_ns = -1;
      if (period_ns > 0 && plugged && !devices.empty()) {
        const auto now = monotonic_ns();
        // Late reports are caught up, but not after a long stall (or a new handle).
        if (next_report + 100000000ULL < now) next_report = now;
        wait_ns = static_cast<std::int64_t>(next_report - now);
      }
      if (control) {
        const int d = control->due_in_ms();
        if (d >= 0 && (wait_ns < 0 || d * 1000000LL < wait_ns)) wait_ns = d * 1000000LL;
      }
      if (wait_ns >= 0) {
        wait.tv_sec = wait_ns / 1000000000LL;
        wait.tv_nsec = wait_ns % 1000000000LL;
        timeout = &wait;
      }
      const int n = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
      if (n < 0 && errno != EINTR) return 1;
      const auto ready = [&fds](int fd) {
        for (const auto& p : fds)
          if (p.fd == fd) return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return false;
      };
      if (ready(listen_fd)) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) pending.push_back(fd);
      }
      std::vector<int> still_pending;
      for (const int fd : std::vector<int>(pending)) {
        if (!ready(fd)) {
          still_pending.push_back(fd);
          continue;
        }
        if (!answer_query(fd)) ::close(fd);
      }
      pending = std::move(still_pending);
      std::vector<int> open;
      for (const int fd : devices) {
        if (ready(fd) && !take_output(fd)) {
          ::close(fd);
          log.line("close");
          continue;
        }
        open.push_back(fd);
      }
      devices = std::move(open);
      send_due_reports();
      if (control) control->service(fds);
    }
    return 0;
  }

 private:
  void set_rate(double r) {
    period_ns = r > 0 ? static_cast<std::uint64_t>(1e9 / r) : 0;
    next_report = monotonic_ns();
  }

  // Answers a query connection's first packet; true when it became a device connection (kept
  // open), false when it is done with.
  bool answer_query(int fd) {
    std::uint8_t packet[64];
    const ssize_t n = ::recv(fd, packet, sizeof packet, 0);
    if (n <= 0) return false;
    if (packet[0] == hidsim::msg_enumerate) {
      std::vector<std::uint8_t> reply{hidsim::msg_device_list, static_cast<std::uint8_t>(plugged)};
      if (plugged) {
        for (const unsigned v : {vendor & 0xFF, vendor >> 8, product & 0xFF, product >> 8})
          reply.push_back(static_cast<std::uint8_t>(v));
        for (int shift = 0; shift < 32; shift += 8)
          reply.push_back(static_cast<std::uint8_t>(generation >> shift));
        reply.insert(reply.end(), serial.begin(), serial.end());
      }
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      return false;
    }
    if (packet[0] == hidsim::msg_open && n >= 5) {
      const std::uint32_t asked = static_cast<std::uint32_t>(packet[1]) |
                                  static_cast<std::uint32_t>(packet[2]) << 8 |
                                  static_cast<std::uint32_t>(packet[3]) << 16 |
                                  static_cast<std::uint32_t>(packet[4]) << 24;
      if (!plugged || asked != generation) {
        const std::uint8_t refused = hidsim::msg_refused;
        ::send(fd, &refused, 1, MSG_NOSIGNAL);
        return false;
      }
      std::vector<std::uint8_t> reply{hidsim::msg_opened};
      reply.insert(reply.end(), serial.begin(), serial.end());
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return false;
      devices.push_back(fd);
      ++opens;
      log.line("open");
      return true;
    }
    return false;
  }

  // Reads one packet from a device connection; false when the handle was closed.
  bool take_output(int fd) {
    std::uint8_t packet[hidsim::max_packet];
    const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    if (packet[0] == hidsim::msg_output_report) {
      ++outputs;
      log.line("output " + sim::to_hex({packet + 1, static_cast<std::size_t>(n - 1)}));
    }
    return true;
  }

  void broadcast(const std::vector<std::uint8_t>& report) {
    std::vector<std::uint8_t> packet{hidsim::msg_input_report};
    packet.insert(packet.end(), report.begin(), report.end());
    bool delivered = false;
    for (const int fd : devices) {
      // A reader that does not keep up loses reports, as a device's input queue would.
      if (::send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
          static_cast<ssize_t>(packet.size()))
        delivered = true;
    }
    if (delivered) {
      ++sent;
    } else {
      ++dropped;
    }
  }

  void send_due_reports() {
    if (period_ns == 0 || !plugged || devices.empty()) return;
    const auto now = monotonic_ns();
    while (next_report <= now) {
      std::vector<std::uint8_t> report(report_size, 0);
      report[0] = 0x02;
      report[1] = static_cast<std::uint8_t>(length);
      const std::uint64_t t = monotonic_ns();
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
  std::vector<int> pending;
  std::vector<int> devices;
  std::uint32_t generation = 1;
  std::uint64_t period_ns = 0;
  std::uint64_t next_report = 0;
  std::uint32_t sequence = 0;
  std::uint64_t sent = 0, dropped = 0, outputs = 0, opens = 0;
};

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
  return !o.socket_path.empty() && o.rate >= 0 && o.length >= 0 && o.length <= 255;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--tell") {
    if (argc < 4) {
      usage();
      return 2;
    }
    return sim::tell(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    usage();
    return 2;
  }
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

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
