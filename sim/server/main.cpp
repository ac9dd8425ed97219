// kaldrion-sim-server: the maker's server as far as the tool can tell. TLS 1.2 on loopback with
// the demo identity, logging every frame the tool sends, answering the opening frames with
// control flags, echoing dongle reports back to the dongle, and sending whatever a script or the
// control socket asks for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "common/control_channel.h"
#include "common/hex.h"
#include "common/program.h"
#include "server/client_stream.h"
#include "server/commands.h"
#include "server/inverter_search.h"
#include "server/dialog_answers.h"
#include "server/server_frames.h"
#include "server/tls_server.h"
#include "server/window_answers.h"

namespace {

using sim::stop_requested;

// With no arguments the server listens on port 41902, echoes dongle reports and sends control
// flags 0x1F once the opening frames have been seen.
struct options {
  int port = 41902;
  std::string certificate, key, client_certificate;
  std::string log_path;  // empty: standard output
  std::string control_path;
  std::string script_path;
  // nullopt (from --flags none) means no flags frame is sent after the opening frames, though the
  // script still starts.
  std::optional<std::uint8_t> opening_flags = std::uint8_t{0x1F};
  bool echo = true;
  bool timestamps = false;
};

void usage() {
  std::cerr <<
      "usage: kaldrion-sim-server [--port N] [--certificate F] [--key F] [--client-certificate F]\n"
      "                           [--log F] [--control SOCKET] [--script F] [--flags HEX|none]\n"
      "                           [--no-echo] [--timestamps]\n"
      "       kaldrion-sim-server --tell SOCKET LINE...\n";
}

// For an executable at <prefix>/bin/name this gives <prefix>/demo; if the link cannot be read, the
// result is the relative path "demo".
std::filesystem::path demo_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "demo";
}

class wire_log {
 public:
  wire_log(const std::string& path, bool stamps) : timestamps(stamps) {
    // With no path the log goes to standard output; a file is opened for appending, and a failure
    // leaves out null for ok() to report.
    out = path.empty() ? stdout : std::fopen(path.c_str(), "a");
  }
  ~wire_log() {
    if (out && out != stdout) std::fclose(out);
  }
  bool ok() const { return out != nullptr; }
  void line(const std::string& text) {
    if (timestamps) {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      // The stamp is CLOCK_MONOTONIC in nanoseconds, which is only useful for comparing lines with
      // each other.
      std::fprintf(out, "%s t=%lld\n", text.c_str(),
                   static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    } else {
      std::fprintf(out, "%s\n", text.c_str());
    }
    // Flushed after every line so that anyone reading the log while the server runs sees each line
    // at once.
    std::fflush(out);
  }

 private:
  FILE* out = nullptr;
  bool timestamps;
};

// Returns a listening socket bound to the loopback address only, or -1 after closing the socket on
// any failure.
int listen_tcp(int family, int port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class sim_server {
 public:
  sim_server(const options& o, std::shared_ptr<const sim::server_identity> id, wire_log& l)
      : opts(o), identity(std::move(id)), log(l), echo(o.echo) {
    stream.on_client = [this](const sim::client_frame_seen& f) { client_frame(f); };
    stream.on_dongle = [this](std::span<const std::uint8_t> f) { dongle_report(f); };
    // The stream is out of step from here on; the connection is ended later in serve, not inside
    // this callback.
    stream.on_unknown = [this](std::uint8_t b) {
      log.line("note unknown frame origin " + sim::to_hex({&b, 1}));
      drop_requested = true;
    };
    if (!o.script_path.empty()) {
      bool ok = false;
      script = sim::read_script(o.script_path, ok);
      // Throws so that main reports the error and exits with status 1 before anything listens.
      if (!ok) throw std::runtime_error("cannot read the script " + o.script_path);
    }
  }

  // Listens on 127.0.0.1 and, where the system has it, ::1. Port 0 picks a free port (then
  // IPv4 only); port() tells which.
  bool open_listeners() {
    const int v4 = listen_tcp(AF_INET, opts.port);
    if (v4 < 0) return false;
    listeners.push_back(v4);
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(v4, reinterpret_cast<sockaddr*>(&a), &size);
    bound_port = ntohs(a.sin_port);
    // With port 0 the IPv6 socket would be given a different free port, so it is left out.
    if (opts.port != 0) {
      const int v6 = listen_tcp(AF_INET6, opts.port);
      if (v6 >= 0) listeners.push_back(v6);
    }
    return true;
  }
  int port() const { return bound_port; }

  void attach_control(sim::control_channel* c) { control = c; }

  // Control verbs (status, read, echo, close, drop) are handled first, then frame commands.
  // Replies begin with "ok" or "error"; the script pump logs any reply that does not begin with
  // "ok".
  std::string run_command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb >> arg;
    if (verb == "status") {
      // sessions counts accepted connections, including ones whose TLS start failed.
      return std::string("ok session=") + (connection && connection->active() ? "active" : "none") +
             " sessions=" + std::to_string(sessions);
    }
    if (verb == "read") {
      if (arg != "on" && arg != "off") return "error read needs on or off";
      reading = arg == "on";
      log.line(reading ? "reading on" : "reading off");
      return "ok";
    }
    if (verb == "echo") {
      if (arg != "on" && arg != "off") return "error echo needs on or off";
      echo = arg == "on";
      return "ok";
    }
    if (verb == "close" || verb == "drop") {
      if (!connection) return "error no session";
      // close sends a close_notify before ending the session; drop ends it without one.
      if (verb == "close") connection->close_notify();
      end_connection(verb == "close" ? "closed by command" : "dropped by command");
      return "ok";
    }
    std::string error;
    const auto frame = sim::frame_for_command(line, error);
    // A malformed frame command is reported even when there is no session, because the session
    // check comes after.
    if (!frame) return error.empty() ? "error unknown command " + verb : "error " + error;
    if (!connection || !connection->active()) return "error no session";
    send(*frame);
    return "ok";
  }

  int serve() {
    while (!stop_requested) {
      std::vector<pollfd> fds;
      for (const int fd : listeners) fds.push_back({fd, POLLIN, 0});
      // Reading and writing at once: the socket is watched for writing while output waits, and
      // for reading unless reading is switched off.
      if (connection) {
        // With reading off, POLLIN is not requested, but poll still reports hang-up and error,
        // which the branch further down handles.
        const short events = static_cast<short>((reading ? POLLIN : 0) | (connection->wants_write() ? POLLOUT : 0));
        fds.push_back({connection->fd(), events, 0});
      }
      if (control) control->add_poll_fds(fds);
      // Blocks until a socket event unless the control channel or the script queue has something
      // due sooner.
      int timeout = -1;
      const auto now = std::chrono::steady_clock::now();
      const auto consider = [&timeout](int d) {
        if (d >= 0 && (timeout < 0 || d < timeout)) timeout = d;
      };
      if (control) consider(control->due_in_ms());
      consider(script_queue.due_in_ms(now));
      const int n = ::poll(fds.data(), fds.size(), timeout);
      // An interrupted poll, for example by a stop signal, goes round again so that stop_requested
      // is checked.
      if (n < 0 && errno != EINTR) return 1;
      const auto events_of = [&fds](int fd) -> short {
        for (const auto& p : fds)
          if (p.fd == fd) return p.revents;
        return 0;
      };
      // Hang-up and error count as ready, so the read or accept that follows finds out about the
      // failure.
      const auto ready = [&events_of](int fd) { return (events_of(fd) & (POLLIN | POLLHUP | POLLERR)) != 0; };
      for (const int fd : listeners)
        if (ready(fd)) accept_from(fd);
      if (connection) {
        const int fd = connection->fd();
        const short revents = events_of(fd);
        // The branches exclude each other: a failed write ends the session before any read is
        // tried in the same pass.
        if ((revents & (POLLOUT | POLLERR)) != 0 && !connection->write_ready()) {
          end_connection("closed by peer");
        } else if (reading && ready(fd)) {
          if (!connection->read_ready()) end_connection("closed by peer");
        } else if (!reading && (revents & (POLLHUP | POLLERR)) != 0) {
          end_connection("closed by peer");
        }
      }
      // Checked after reading, since on_unknown only sets the flag while bytes are being fed.
      if (connection && drop_requested) end_connection("dropped: stream out of step");
      // Runs any script lines whose wait has passed; a "wait" line moves resume and so shortens
      // the next poll timeout.
      script_queue.pump(std::chrono::steady_clock::now(),
                        [this](const std::string& l) { return run_command(l); },
                        [this](const std::string& reply) {
                          if (reply.rfind("ok", 0) != 0) log.line("note script: " + reply);
                        });
      if (control) control->service(fds);
    }
    // On stop, the tool gets a close_notify before the connection is released.
    if (connection) {
      connection->close_notify();
      end_connection("server stopping");
    }
    return 0;
  }

 private:
  // All per-session state is reset here, so flags, the script and the reading switch start afresh
  // for every client.
  void accept_from(int listen_fd) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // One client at a time: a new connection replaces the current one.
    if (connection) end_connection("replaced by a new connection");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++sessions;
    stream.reset();
    seen_report = false;
    flags_sent = false;
    drop_requested = false;
    reading = true;
    // Queued lines from the old session are dropped; the script is queued again only after the new
    // session's opening frames.
    script_queue = {};
    log.line("connect");
    sim::tls_events events;
    events.activated = [this] { log.line("active"); };
    events.data = [this](std::span<const std::uint8_t> bytes) { stream.feed(bytes); };
    events.note = [this](const std::string& text) { log.line("note " + text); };
    try {
      connection = std::make_unique<sim::tls_connection>(fd, identity, std::move(events));
    } catch (const std::exception& e) {
      log.line(std::string("note cannot start TLS: ") + e.what());
      ::close(fd);
    }
  }

  // Clearing the queue keeps pending script or search lines from reaching the next session.
  void end_connection(const std::string& why) {
    connection.reset();
    script_queue = {};
    log.line("closed " + why);
  }

  void send(const std::vector<std::uint8_t>& bytes) {
    // Only bytes the connection accepted are logged as sent.
    if (connection && connection->send(bytes)) log.line("sent " + sim::to_hex(bytes));
  }

  void client_frame(const sim::client_frame_seen& f) {
    std::string text = "client " + std::to_string(f.code) + " " + sim::to_hex(f.payload);
    if (!f.padding_zero) text += " bad-padding";
    log.line(text);
    if (auto answer = sim::answer_log_line(f)) log.line(*answer);
    if (auto dialog = sim::dialog_for_command(f)) send(*dialog);
    // Search answers go through the script queue so that their wait lines space out the found
    // inverters.
    for (auto& answer : sim::inverter_search_answer(f.code, f.payload)) script_queue.lines.push_back(answer);
    for (const auto& answer : windows.answer(f.code, f.payload)) send(answer);
    if (f.code == 253) seen_report = true;
    // The opening sequence is a code 253 frame and then a code 252 frame. A 252 arriving before
    // any 253 does nothing, and flags_sent limits the flags and the script start to once per
    // session.
    if (f.code == 252 && seen_report && !flags_sent) {
      flags_sent = true;
      if (opts.opening_flags) {
        const std::uint8_t flags = *opts.opening_flags;
        send(sim::program_frame(0, {&flags, 1}));
      }
      script_queue.lines.assign(script.begin(), script.end());
      // resume set to now makes the first script line due at once.
      script_queue.resume = std::chrono::steady_clock::now();
    }
  }

  void dongle_report(std::span<const std::uint8_t> frame) {
    log.line("dongle " + sim::to_hex(frame));
    if (echo) send(sim::echo_answer(frame));
  }

  const options& opts;
  std::shared_ptr<const sim::server_identity> identity;
  wire_log& log;
  bool echo;
  std::vector<int> listeners;
  int bound_port = 0;
  sim::control_channel* control = nullptr;
  std::unique_ptr<sim::tls_connection> connection;
  sim::client_stream stream;
  sim::window_answers windows;
  std::vector<std::string> script;
  sim::line_queue script_queue;
  // seen_report and flags_sent track the opening frames of the current session only.
  bool seen_report = false;
  bool flags_sent = false;
  bool drop_requested = false;
  bool reading = true;  // false: the connection is not read (a server that stops reading)
  int sessions = 0;
};

// Certificate paths default to the demo directory before the loop, so the options can override
// them. Only --no-echo and --timestamps take no value; an option missing its value, or an unknown
// option, returns false and main exits with status 2.
bool parse_options(int argc, char** argv, options& o) {
  const auto dir = demo_dir();
  o.certificate = (dir / "server-certificate.pem").string();
  o.key = (dir / "server-key.pem").string();
  o.client_certificate = (dir / "client-certificate.der").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--no-echo") {
      o.echo = false;
      continue;
    }
    if (a == "--timestamps") {
      o.timestamps = true;
      continue;
    }
    if (!(v = value())) return false;
    if (a == "--port") {
      try {
        o.port = std::stoi(*v);
      } catch (...) {
        return false;
      }
      // stoi accepts values outside the port range, so they are checked here; 0 asks for a free
      // port.
      if (o.port < 0 || o.port > 65535) return false;
    } else if (a == "--certificate") {
      o.certificate = *v;
    } else if (a == "--key") {
      o.key = *v;
    } else if (a == "--client-certificate") {
      o.client_certificate = *v;
    } else if (a == "--log") {
      o.log_path = *v;
    } else if (a == "--control") {
      o.control_path = *v;
    } else if (a == "--script") {
      o.script_path = *v;
    } else if (a == "--flags") {
      if (*v == "none") {
        o.opening_flags.reset();
      } else {
        const auto bytes = sim::parse_hex(*v);
        // --flags takes exactly one hex byte or the word none.
        if (!bytes || bytes->size() != 1) return false;
        o.opening_flags = bytes->front();
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --tell is handled before option parsing, so that form never starts a server.
  if (int status = 0; sim::run_tell_command(argc, argv, usage, status)) return status;
  options o;
  if (!parse_options(argc, argv, o)) {
    usage();
    return 2;
  }
  // Installed before anything listens, so a signal at any later point makes serve stop and send
  // close_notify.
  sim::install_stop_signals();

  wire_log log(o.log_path, o.timestamps);
  if (!log.ok()) {
    std::cerr << "kaldrion-sim-server: cannot open the log " << o.log_path << "\n";
    return 1;
  }
  try {
    auto identity = std::make_shared<const sim::server_identity>(
        sim::load_server_identity(o.certificate, o.key, o.client_certificate));
    sim_server server(o, identity, log);
    if (!server.open_listeners()) {
      std::cerr << "kaldrion-sim-server: cannot listen on port " << o.port << "\n";
      return 1;
    }
    std::unique_ptr<sim::control_channel> control;
    if (!o.control_path.empty()) {
      // Lines from the control socket run through the same run_command as script lines.
      control = std::make_unique<sim::control_channel>(
          o.control_path, [&server](const std::string& line) { return server.run_command(line); });
      if (!control->listening()) {
        std::cerr << "kaldrion-sim-server: cannot listen on " << o.control_path << "\n";
        return 1;
      }
      server.attach_control(control.get());
    }
    log.line("listening " + std::to_string(server.port()));
    return server.serve();
  } catch (const std::exception& e) {
    std::cerr << "kaldrion-sim-server: " << e.what() << "\n";
    return 1;
  }
}
