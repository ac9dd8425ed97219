// Protects the stand-in server: what it logs of the tool's frames (client and dongle frames,
// whatever the chunking), its opening control flags, its echo to the dongle, the frames its
// control lines and scripts send, its refusal of clients without the demo certificate, and its
// reading while what it writes waits for a client that does not read.
#include <arpa/inet.h>
#include <botan/auto_rng.h>
#include <botan/credentials_manager.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/tls_client.h>
#include <botan/tls_policy.h>
#include <botan/tls_session_manager_noop.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "support/paths.h"
#include "support/sim_harness.h"

namespace {

using test_support::bytes;
using test_support::hex;
using test_support::lines_starting;
using test_support::scratch_dir;
using test_support::sim_server;
using test_support::wait_for_line;

std::filesystem::path demo(const char* name) { return test_paths::build_dir() / "demo" / name; }

class test_credentials final : public Botan::Credentials_Manager {
 public:
  // Without an identity the client holds no certificate; foreign swaps in the server's own pair.
  explicit test_credentials(bool with_identity, bool foreign = false) {
    if (!with_identity) return;
    if (foreign) {
      // A certificate the server does not know: its own server certificate and key.
      certificate = Botan::X509_Certificate(demo("server-certificate.pem").string());
      Botan::DataSource_Stream in(demo("server-key.pem").string(), true);
      key = Botan::PKCS8::load_key(in);
    } else {
      certificate = Botan::X509_Certificate(demo("client-certificate.der").string());
      Botan::DataSource_Stream in(demo("client-key.der").string(), true);
      key = Botan::PKCS8::load_key(in);
    }
  }
  std::vector<Botan::X509_Certificate> find_cert_chain(
      const std::vector<std::string>&, const std::vector<Botan::AlgorithmIdentifier>&,
      const std::vector<Botan::X509_DN>&, const std::string& type, const std::string&) override {
    // A certificate is offered only for a client request and only when one was loaded, so the
    // identity-less client sends an empty chain.
    if (type == "tls-client" && certificate) return {*certificate};
    return {};
  }
  std::shared_ptr<Botan::Private_Key> private_key_for(const Botan::X509_Certificate&,
                                                      const std::string&,
                                                      const std::string&) override {
    // Null when the credentials were built without an identity.
    return key;
  }

 private:
  std::optional<Botan::X509_Certificate> certificate;
  std::shared_ptr<Botan::Private_Key> key;
};

class tls12_only final : public Botan::TLS::Policy {
  // Together with the TLS_V12 version passed in start, this keeps the session at TLS 1.2.
  bool allow_tls13() const override { return false; }
};

// A blocking TLS 1.2 client over TCP that collects what the server sends.
class test_client final : public Botan::TLS::Callbacks {
 public:
  // Only the TCP connection is made here; the TLS client comes from start(), which connect_client
  // calls right after construction.
  test_client(int port, bool with_identity = true, bool foreign = false) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    creds = std::make_shared<test_credentials>(with_identity, foreign);
  }
  ~test_client() override {
    // The client, whose emit callback writes to fd, is destroyed before fd is closed.
    client.reset();
    ::close(fd);
  }
  // The Botan client takes its callbacks by shared pointer. It gets one that does not own this
  // object: this object owns the client and destroys it first, and an owning pointer would make
  // a cycle that is never freed.
  void start() {
    client = std::make_unique<Botan::TLS::Client>(
        std::shared_ptr<Botan::TLS::Callbacks>(this, [](Botan::TLS::Callbacks*) {}),
        std::make_shared<Botan::TLS::Session_Manager_Noop>(), creds,
        std::make_shared<tls12_only>(), std::make_shared<Botan::AutoSeeded_RNG>(),
        Botan::TLS::Server_Information("localhost", 0), Botan::TLS::Protocol_Version::TLS_V12);
  }

  void tls_emit_data(std::span<const std::uint8_t> data) override {
    (void)::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
  }
  void tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) override {
    // Decrypted application data piles up here until take() removes it from the front.
    received.insert(received.end(), data.begin(), data.end());
  }
  void tls_alert(Botan::TLS::Alert alert) override {
    // Only a close notification is recorded; other alerts are ignored.
    if (alert.type() == Botan::TLS::Alert::CloseNotify) close_notified = true;
  }
  // Empty, so the client rejects no server certificate chain.
  void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>&,
                             const std::vector<std::optional<Botan::OCSP::Response>>&,
                             const std::vector<Botan::Certificate_Store*>&, Botan::Usage_Type,
                             std::string_view, const Botan::TLS::Policy&) override {}

  // Pumps the socket for up to timeout or until done() holds; false when the connection ended.
  template <typename Done>
  bool pump_until(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The deadline is fixed once; each poll waits only for the time still left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      // A poll time-out or error loops back so that done() and the deadline are checked again.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative value a failure; both end the connection, yet
      // done() decides the result, so bytes already received still count.
      if (n <= 0) {
        ended = true;
        return done();
      }
      try {
        // An exception from the TLS client, such as one raised by a refused handshake, is treated
        // as the end of the connection.
        client->received_data(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
      } catch (const std::exception&) {
        ended = true;
        return done();
      }
    }
    return true;
  }
  bool handshake() {
    // Pumping stops on an active, ended or closed session, but only an active one counts as
    // success.
    return pump_until([this] { return client->is_active() || ended || client->is_closed(); }) &&
           client->is_active();
  }
  void send(const bytes& data) { client->send(data); }
  // Each byte in a record of its own.
  void send_bytewise(const bytes& data) {
    // One record per byte makes the server reassemble a frame split over many records.
    for (const auto b : data) client->send(std::span<const std::uint8_t>(&b, 1));
  }
  // Waits for n more bytes than were taken so far and returns them (fewer on time-out).
  bytes take(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The pump's result is ignored: whatever has arrived by then is returned.
    pump_until([&] { return received.size() >= n; }, timeout);
    const auto count = std::min(n, received.size());
    bytes out(received.begin(), received.begin() + static_cast<long>(count));
    received.erase(received.begin(), received.begin() + static_cast<long>(count));
    return out;
  }

  bool ended = false;
  bool close_notified = false;
  bytes received;

 private:
  int fd = -1;
  std::shared_ptr<test_credentials> creds;
  std::unique_ptr<Botan::TLS::Client> client;
};

// start() hands the TLS client a pointer to this object, so it runs only once the object is fully
// built.
std::shared_ptr<test_client> connect_client(int port, bool with_identity = true, bool foreign = false) {
  auto c = std::make_shared<test_client>(port, with_identity, foreign);
  c->start();
  return c;
}

// A client frame is 0x01, the code, the payload length as two big-endian bytes and the payload
// zero-padded to a multiple of 16; "report" gives 4 + 16 = 20 bytes with bytes 2 and 3 at 0 and 6.
bytes client_frame(std::uint8_t code, const std::string& payload) {
  bytes f(4 + (payload.size() + 15) / 16 * 16, 0);
  f[0] = 0x01;
  f[1] = code;
  f[2] = static_cast<std::uint8_t>(payload.size() >> 8);
  f[3] = static_cast<std::uint8_t>(payload.size() & 0xFF);
  std::copy(payload.begin(), payload.end(), f.begin() + 4);
  return f;
}

bytes padded(bytes head, std::size_t total) {
  // Zero bytes fill the frame up to total.
  head.resize(total, 0);
  return head;
}

const bytes flags_1f = padded({0x00, 0x00, 0x00, 0x01, 0x1F}, 20);

// Opens a session the way the tool does: version report, then the dongle's serial number.
std::shared_ptr<test_client> opened_session(const sim_server& server) {
  auto c = connect_client(server.port());
  // A throw rather than ASSERT, since gtest's ASSERT macros work only in functions returning void.
  if (!c->handshake()) throw std::runtime_error("no TLS session");
  c->send(client_frame(253, "report"));
  c->send(client_frame(252, "KD42"));
  return c;
}

TEST(sim_server, logs_opening_frames_and_answers_them_with_control_flags) {
  scratch_dir dir;
  sim_server server(dir);
  auto c = opened_session(server);
  // The first 20 bytes after the opening frames are the control flags frame.
  EXPECT_EQ(hex(c->take(20)), hex(flags_1f));
  // Waiting for the serial's line, which follows the report's, means both are in the log before it
  // is read.
  ASSERT_TRUE(wait_for_line(server.log(), "client 252 "));
  EXPECT_EQ(lines_starting(server.log(), "client "),
            (std::vector<std::string>{"client 253 " + hex({'r', 'e', 'p', 'o', 'r', 't'}),
                                      "client 252 4b443432"}));
  EXPECT_EQ(lines_starting(server.log(), "active").size(), 1u);
}

TEST(sim_server, opening_flags_can_be_left_out) {
  scratch_dir dir;
  sim_server server(dir, {"--flags", "none"});
  auto c = opened_session(server);
  // With no opening flags, nothing arrives within 500 ms and take returns an empty vector.
  EXPECT_TRUE(c->take(1, std::chrono::milliseconds(500)).empty());
  EXPECT_EQ(server.tell("flags 07"), "ok");
  EXPECT_EQ(hex(c->take(20)), hex(padded({0x00, 0x00, 0x00, 0x01, 0x07}, 20)));
}

TEST(sim_server, logs_dongle_frames_by_their_length_and_echoes_them_to_the_dongle) {
  struct dongle_case {
    std::uint8_t length;
    std::size_t frame_size;
    std::size_t echo_length;
    bool bytewise;
  };
  // A dongle frame is 0x00, the code 0x5A, a length byte and data up to 64 bytes; the echo caps
  // the length at 64, so length 250 gets a 67-byte frame and an echo whose length byte is 64.
  const dongle_case cases[] = {
      {0, 3, 0, false},   {1, 19, 1, false},  {16, 19, 16, true},
      {17, 35, 17, false}, {49, 67, 49, false}, {250, 67, 64, true},
  };
  scratch_dir dir;
  sim_server server(dir);
  auto c = opened_session(server);
  // The flags frame is taken first so that each take below sees only the echo.
  c->take(20);
  std::size_t seen = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.length));
    bytes frame{0x00, 0x5A, k.length};
    // Each data byte is its own index, so the echo's content can be checked position by position.
    for (std::size_t i = 3; i < k.frame_size; ++i) frame.push_back(static_cast<std::uint8_t>(i));
    if (k.bytewise) c->send_bytewise(frame); else c->send(frame);
    // seen counts the dongle lines, so each case waits for its own frame's line.
    ASSERT_TRUE(test_support::wait_for_lines(server.log(), "dongle ", ++seen));
    EXPECT_EQ(lines_starting(server.log(), "dongle ").back(), "dongle " + hex(frame));
    // The echo is 0x01, the code, the length and that many data bytes zero-padded to a multiple of
    // 16; length 17 gives 3 + 32 = 35 bytes.
    bytes echo(3 + (k.echo_length + 15) / 16 * 16, 0);
    echo[0] = 0x01;
    echo[1] = 0x5A;
    echo[2] = static_cast<std::uint8_t>(k.echo_length);
    // Only echo_length data bytes are copied: for length 1 the frame carried 16 data bytes, yet
    // the echo keeps one and pads the rest with zeros.
    std::copy_n(frame.begin() + 3, k.echo_length, echo.begin() + 3);
    EXPECT_EQ(hex(c->take(echo.size())), hex(echo));
  }
}

TEST(sim_server, echo_can_be_turned_off) {
  scratch_dir dir;
  sim_server server(dir, {"--no-echo"});
  auto c = opened_session(server);
  c->take(20);
  c->send({0x00, 0x02, 0x00});
  ASSERT_TRUE(wait_for_line(server.log(), "dongle 000200"));
  EXPECT_TRUE(c->take(1, std::chrono::milliseconds(300)).empty());
}

TEST(sim_server, control_lines_send_their_frames) {
  struct line_case {
    std::string line;
    bytes sent;
  };
  // Server frames are 0x00, a code, a two-byte big-endian payload length and the payload padded to
  // 16; "notice 258 7" writes 258 as 01 02 and 7 as 00 07, an empty payload adds no padding, and
  // "send" writes its bytes unframed.
  const line_case cases[] = {
      {"busy 1", padded({0x00, 0x04, 0x00, 0x01, 0x01}, 20)},
      {"updating 0", padded({0x00, 0x09, 0x00, 0x01, 0x00}, 20)},
      {"notice 258 7", padded({0x00, 0x02, 0x00, 0x04, 0x01, 0x02, 0x00, 0x07}, 20)},
      {"inverters", {0x00, 0x0B, 0x00, 0x00}},
      {"inverters 010203040506", padded({0x00, 0x0B, 0x00, 0x06, 1, 2, 3, 4, 5, 6}, 20)},
      {"message 3 7b7d", padded({0x00, 0x03, 0x00, 0x02, 0x7B, 0x7D}, 20)},
      {"text 8 {}", padded({0x00, 0x08, 0x00, 0x02, 0x7B, 0x7D}, 20)},
      {"dongle 7", {0x01, 0x07, 0x00}},
      {"dongle 0x10 aabb", padded({0x01, 0x10, 0x02, 0xAA, 0xBB}, 19)},
      {"send 0a 0b", {0x0A, 0x0B}},
  };
  scratch_dir dir;
  sim_server server(dir);
  // A line that sends a frame is refused while no session is open.
  EXPECT_EQ(server.tell("busy 1"), "error no session");
  auto c = opened_session(server);
  c->take(20);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    EXPECT_EQ(server.tell(k.line), "ok");
    EXPECT_EQ(hex(c->take(k.sent.size())), hex(k.sent));
  }
}

TEST(sim_server, malformed_control_lines_are_refused_and_send_nothing) {
  scratch_dir dir;
  sim_server server(dir);
  auto c = opened_session(server);
  c->take(20);
  for (const std::string line : {"busy", "busy x", "inverters 0102", "send", "send 0g",
                                 "dongle 300", "notice 70000 1", "flags 0102", "frobnicate"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(server.tell(line).rfind("error", 0), 0u);
  }
  // None of the refused lines put anything on the wire.
  EXPECT_TRUE(c->take(1, std::chrono::milliseconds(300)).empty());
}

TEST(sim_server, script_runs_after_the_opening_flags_with_its_waits) {
  scratch_dir dir;
  // Lines starting with # are skipped and "wait 300" pauses the script for 300 ms between its two
  // frames.
  std::ofstream(dir / "script") << "# busy for a while\nbusy 1\nwait 300\nbusy 0\n";
  sim_server server(dir, {"--script", (dir / "script").string()});
  auto c = opened_session(server);
  EXPECT_EQ(hex(c->take(20)), hex(flags_1f));
  EXPECT_EQ(hex(c->take(20)), hex(padded({0x00, 0x04, 0x00, 0x01, 0x01}, 20)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hex(c->take(20)), hex(padded({0x00, 0x04, 0x00, 0x01, 0x00}, 20)));
  // The clock starts only after the first busy frame has arrived, so the bound sits below the 300
  // ms wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(sim_server, close_ends_the_session_with_a_close_notification) {
  scratch_dir dir;
  sim_server server(dir);
  auto c = opened_session(server);
  c->take(20);
  EXPECT_EQ(server.tell("close"), "ok");
  // The result is ignored; the alert is what is checked.
  c->pump_until([&] { return c->ended; });
  EXPECT_TRUE(c->close_notified);
  // After close no session is open, yet the one it had is still counted.
  EXPECT_EQ(server.tell("status"), "ok session=none sessions=1");
}

TEST(sim_server, refuses_clients_without_the_demo_client_certificate) {
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "other certificate" : "no certificate");
    scratch_dir dir;
    sim_server server(dir);
    // foreign doubles as with_identity, so the false case sends no certificate and the true case
    // sends the server's own.
    auto c = connect_client(server.port(), foreign, foreign);
    EXPECT_FALSE(c->handshake());
    ASSERT_TRUE(wait_for_line(server.log(), "closed"));
    // A refused client is logged as closed without ever becoming active.
    EXPECT_TRUE(lines_starting(server.log(), "active").empty());
  }
}

TEST(sim_server, a_new_connection_replaces_the_current_one) {
  scratch_dir dir;
  sim_server server(dir);
  auto first = opened_session(server);
  first->take(20);
  auto second = opened_session(server);
  EXPECT_EQ(hex(second->take(20)), hex(flags_1f));
  // The server ends the first connection once the second opens.
  first->pump_until([&] { return first->ended; });
  EXPECT_TRUE(first->ended);
  EXPECT_EQ(server.tell("status"), "ok session=active sessions=2");
}

}  // namespace

TEST(sim_server, reads_the_client_while_the_client_reads_nothing_of_what_it_sends) {
  scratch_dir dir;
  sim_server server(dir, {"--no-echo"});
  auto c = opened_session(server);
  ASSERT_TRUE(wait_for_line(server.log(), "client 252 "));
  // Far more than the socket buffers hold, none of it read by the client. The control lines are
  // told from a thread of their own: a server that waited on its writes would answer none.
  const std::string big = "message 3 " + hex(bytes(65000, 0x20));
  std::atomic<int> answered{0};
  std::thread teller([&] {
    for (int i = 0; i < 200; ++i)
      if (server.tell(big) == "ok") ++answered;
  });
  // This dongle frame reaches the log only if the server keeps reading while its writes are stuck.
  c->send({0x00, 0x07, 0x00});
  EXPECT_TRUE(wait_for_line(server.log(), "dongle 000700")) << "the server stopped reading while it wrote";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answered < 200 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(answered, 200) << "a control line waited for the client to read";
  // Reading again, the client gets every frame.
  EXPECT_EQ(c->take(200 * (4 + 65008), std::chrono::seconds(60)).size(), 200u * (4 + 65008));
  teller.join();
}
