// Protects the server session against foreign TLS peers (OpenSSL s_server): the pin decides
// acceptance, only TLS 1.2 is spoken, the client certificate is given only when asked for, data
// flows both ways, and the result is -1 exactly when no TCP connection was made.
#include "connection/tls_session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/tls_client.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "protocol/client_frames.h"
#include "connection/tls_callbacks.h"
#include "connection/client_credentials.h"
#include "support/environment.h"
#include "support/openssl_peer.h"
#include "support/paths.h"
#include "support/private_mounts.h"
#include "support/scratch_folder.h"

namespace {

using test_support::made_certificate;
using test_support::openssl_server;
using test_support::openssl_workshop;

// Gives the client certificate when the server asks and counts how often it was asked.
class counting_credentials final : public Botan::Credentials_Manager {
 public:
  // The certificate is read once, in the constructor. The key file is read again on each
  // private_key_for call.
  explicit counting_credentials(const made_certificate& identity)
      : certificate_(identity.certificate.string()), key_path_(identity.key) {}
  std::vector<Botan::X509_Certificate> cert_chain(const std::vector<std::string>&,
                                                  const std::vector<Botan::AlgorithmIdentifier>&,
                                                  const std::string&, const std::string&) override {
    // Botan asks cert_chain only when the server requests a client certificate, so this count
    // shows whether a request happened.
    ++cert_chain_calls;
    return {certificate_};
  }
  std::shared_ptr<Botan::Private_Key> private_key_for(const Botan::X509_Certificate&,
                                                      const std::string&, const std::string&) override {
    Botan::DataSource_Stream source(key_path_.string());
    return Botan::PKCS8::load_key(source);
  }
  std::atomic<int> cert_chain_calls{0};

 private:
  Botan::X509_Certificate certificate_;
  std::filesystem::path key_path_;
};

// result starts at 99, which is neither 0 nor -1, so a session that never set it cannot pass the
// result checks.
struct outcome {
  int result = 99;
  bool activated = false;
  std::string received;
};

// The target host:port, pinned to pin, with the credentials make_credentials gives.
session_target target_at(int port, const server_pin& pin,
                         std::function<std::shared_ptr<Botan::Credentials_Manager>()> make_credentials,
                         const std::string& host = "127.0.0.1") {
  // The port goes in twice, as the service text and as the number. read_pin returns the captured
  // copy of pin on every call.
  session_target target;
  target.host = host;
  target.service = std::to_string(port);
  target.port = static_cast<std::uint16_t>(port);
  target.read_pin = [pin] { return pin; };
  target.make_credentials = std::move(make_credentials);
  return target;
}

// Runs one session against 127.0.0.1:port. On activation the tool sends "hello-from-tool" in a
// client frame and the server is told to send "ping-from-server"; when that arrives the tool
// closes. A watchdog stops the server after 20 s so no test can hang.
outcome run_session(int port, const server_pin& pin, const std::shared_ptr<counting_credentials>& credentials,
                    openssl_server* server, const std::string& host = "127.0.0.1") {
  outcome out;
  const session_target target = target_at(port, pin, [credentials] { return credentials; }, host);

  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  // The watchdog waits up to 20 s for finished. If that time runs out and a server exists, it
  // stops the server so the session's read ends. With no server, it only waits.
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }) && server) server->stop();
  });
  // On activation, the tool sends a 0x41 frame holding "hello-from-tool" and then types
  // "ping-from-server" into the server. The data handler collects bytes across deliveries, because
  // the ping may be split, and closes the client once the whole text is seen.
  out.result = run_server_session_to(
      target,
      [&] {
        out.activated = true;
        const std::string hello = "hello-from-tool";
        send_frame(0x41, reinterpret_cast<const std::uint8_t*>(hello.data()),
                   static_cast<std::uint16_t>(hello.size()));
        if (server) server->type("ping-from-server\n");
      },
      [&](std::span<const std::uint8_t> data) {
        out.received.append(data.begin(), data.end());
        if (out.received.find("ping-from-server") != std::string::npos) tls_client->close();
      });
  {
    // finished is set under the lock and then notified, so the watchdog wakes at once instead of
    // sleeping out its 20 s. It is joined before returning because it refers to these locals.
    const std::lock_guard lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return out;
}

class tls_session : public ::testing::Test {
 protected:
  void SetUp() override {
    client = workshop.self_signed("client", "/C=DE/O=Kaldrion Test/CN=Kaldrion Client");
    credentials = std::make_shared<counting_credentials>(client);
  }
  // The pin's texts live as long as the fixture.
  server_pin pin_of(const made_certificate& certificate, const std::string& name) {
    // A deque keeps earlier names in place when new ones are added, so a pin made earlier in a
    // test still refers to a live string.
    return {pin_names.emplace_back(name), certificate.sha1_fingerprint};
  }
  std::deque<std::string> pin_names;
  openssl_workshop workshop;
  made_certificate client;
  std::shared_ptr<counting_credentials> credentials;
};

// -Verify 1 makes s_server require a client certificate. Once the session returns, tls_client must
// be null and server_socket -1, so the process-wide state is reset for the next session.
TEST_F(tls_session, matching_pin_gives_active_session_with_data_both_ways) {
  const auto server_cert = workshop.self_signed("server", "/O=Other/CN=pinned.example");
  openssl_server server(workshop, server_cert, {"-Verify", "1"});
  ASSERT_TRUE(server.listening());
  const auto out = run_session(server.port(), pin_of(server_cert, "pinned.example"), credentials, &server);
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.activated);
  EXPECT_NE(out.received.find("ping-from-server"), std::string::npos);
  EXPECT_TRUE(server.wait_for_output("hello-from-tool"));
  EXPECT_GE(credentials->cert_chain_calls, 1) << "the server required the client certificate";
  EXPECT_EQ(tls_client, nullptr);
  EXPECT_EQ(server_socket, -1);
}

// The -brief server prints the negotiated version. Against a server that speaks only TLS 1.3, TCP
// still connects, so the result is 0, but the session never activates.
TEST_F(tls_session, only_tls_1_2_is_negotiated) {
  const auto server_cert = workshop.self_signed("server", "/CN=pinned.example");
  {
    openssl_server server(workshop, server_cert, {"-brief"});
    ASSERT_TRUE(server.listening());
    const auto out = run_session(server.port(), pin_of(server_cert, "pinned.example"), credentials, &server);
    EXPECT_TRUE(out.activated);
    EXPECT_TRUE(server.wait_for_output("Protocol version: TLSv1.2")) << server.output();
  }
  openssl_server only_13(workshop, server_cert, {"-tls1_3"});
  ASSERT_TRUE(only_13.listening());
  const auto out = run_session(only_13.port(), pin_of(server_cert, "pinned.example"), credentials, &only_13);
  EXPECT_EQ(out.result, 0);
  EXPECT_FALSE(out.activated) << "a server that speaks only TLS 1.3 is not reached";
}

// The leaf is signed by an intermediate that is signed by the CA, and -cert_chain makes the server
// send two certificates. Every case still connects over TCP (result 0) but never activates. The
// server logs alert 42, which is TLS bad_certificate.
TEST_F(tls_session, rejected_server_certificates_end_the_session_with_bad_certificate) {
  const auto ca = workshop.self_signed("ca", "/CN=Test Root");
  const auto intermediate = workshop.signed_by("intermediate", "/CN=Test Intermediate", ca, true);
  const auto leaf = workshop.signed_by("leaf", "/O=Other/CN=pinned.example", intermediate, false);
  const auto not_last = workshop.self_signed("notlast", "/CN=pinned.example/O=Other");
  const auto plain = workshop.self_signed("plain", "/O=Other/CN=pinned.example");
  std::string lower = plain.sha1_fingerprint;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  struct rejection {
    const char* what;
    made_certificate certificate;
    std::vector<std::string> extra;
    server_pin pin;
  };
  const rejection cases[] = {
      {"leaf with intermediate", leaf, {"-cert_chain", intermediate.certificate.string()},
       {"pinned.example", leaf.sha1_fingerprint}},
      {"name in a non-last attribute", not_last, {}, {"pinned.example", not_last.sha1_fingerprint}},
      {"lower-case fingerprint setting", plain, {}, {"pinned.example", lower}},
      {"name differs in case", plain, {}, {"Pinned.example", plain.sha1_fingerprint}},
      {"fingerprint of another certificate", plain, {}, {"pinned.example", not_last.sha1_fingerprint}},
  };
  for (const auto& c : cases) {
    openssl_server server(workshop, c.certificate, c.extra);
    ASSERT_TRUE(server.listening()) << c.what;
    const auto out = run_session(server.port(), c.pin, credentials, &server);
    EXPECT_EQ(out.result, 0) << c.what;
    EXPECT_FALSE(out.activated) << c.what;
    EXPECT_TRUE(server.wait_for_output("alert number 42")) << c.what << "\n" << server.output();
  }
}

// The validity window ended in 2021, so this passes only because the pin ignores dates.
TEST_F(tls_session, expired_but_matching_certificate_is_accepted) {
  const auto expired = workshop.self_signed("expired", "/O=Other/CN=pinned.example", "20200101000000Z",
                                            "20210101000000Z");
  openssl_server server(workshop, expired, {});
  ASSERT_TRUE(server.listening());
  const auto out = run_session(server.port(), pin_of(expired, "pinned.example"), credentials, &server);
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.activated) << server.output();
}

// There is no watchdog here. A close that failed to end the session would show as a hang or as a
// run longer than 20 s.
TEST_F(tls_session, close_from_another_thread_ends_the_session) {
  const auto server_cert = workshop.self_signed("server", "/CN=pinned.example");
  openssl_server server(workshop, server_cert, {});
  ASSERT_TRUE(server.listening());
  const session_target target =
      target_at(server.port(), pin_of(server_cert, "pinned.example"), [this] { return credentials; });
  std::thread closer;
  std::atomic<bool> closed_by_other{false};
  const auto started = std::chrono::steady_clock::now();
  const int result = run_server_session_to(
      target,
      [&] {
        // As the dongle reader does after a failed read: from its own thread, under the mutex,
        // while the connection thread waits for data.
        closer = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          const std::lock_guard lock(tls_client_mutex);
          if (tls_client != nullptr) {
            tls_client->close();
            closed_by_other = true;
          }
        });
      },
      [](std::span<const std::uint8_t>) {});
  // The closer is joined only after the session returns, since it refers to closed_by_other on
  // this stack.
  closer.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(closed_by_other);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
      << "ended by the server's answer to close_notify, not by the time-out";
}

// Without -Verify the server sends no certificate request, so cert_chain must never be called.
TEST_F(tls_session, client_certificate_is_given_only_when_asked_for) {
  const auto server_cert = workshop.self_signed("server", "/CN=pinned.example");
  openssl_server server(workshop, server_cert, {});
  ASSERT_TRUE(server.listening());
  const auto out = run_session(server.port(), pin_of(server_cert, "pinned.example"), credentials, &server);
  EXPECT_TRUE(out.activated);
  EXPECT_EQ(credentials->cert_chain_calls, 0);
}

// Accepts one connection, reads what arrives first (the ClientHello) and closes.
TEST_F(tls_session, server_closing_during_handshake_gives_0_without_activation) {
  // The address is zeroed, so port 0 lets the kernel pick a free port, and getsockname then reads
  // it back.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::atomic<bool> got_hello{false};
  std::atomic<long> after_close{-1};
  std::thread peer([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    unsigned char header[5];
    // A TLS record header is 5 bytes: byte 0 is the content type (0x16 for handshake) and bytes
    // 3–4 are the big-endian length, which sizes the read of the rest of the hello.
    got_hello = ::recv(connection, header, sizeof header, MSG_WAITALL) == 5 && header[0] == 0x16;
    std::vector<char> hello(static_cast<std::size_t>(header[3] << 8 | header[4]));
    ::recv(connection, hello.data(), hello.size(), MSG_WAITALL);
    // Half-close: the tool sees the end of the stream; whatever it still sends arrives here.
    ::shutdown(connection, SHUT_WR);
    // This counts every byte the tool sends after the half-close until it closes its side. Zero
    // means the tool wrote nothing more.
    long extra = 0;
    char sink[256];
    for (ssize_t n; (n = ::recv(connection, sink, sizeof sink, 0)) > 0;) extra += n;
    after_close = extra;
    ::close(connection);
  });
  // This pin can never match, but the handshake never reaches the pin check.
  const server_pin pin{"x", "y"};
  const auto out = run_session(ntohs(address.sin_port), pin, credentials, nullptr);
  peer.join();
  ::close(listener);
  EXPECT_TRUE(got_hello) << "the ClientHello went out on the connected socket";
  EXPECT_EQ(after_close, 0) << "no alert and no close_notify of its own";
  EXPECT_EQ(out.result, 0);
  EXPECT_FALSE(out.activated);
  EXPECT_EQ(tls_client, nullptr);
  EXPECT_EQ(server_socket, -1);
}

// A free port refuses the connection, and a .invalid name does not resolve. Both fail before TCP
// connects, give -1, and never ask for a client certificate.
TEST_F(tls_session, no_tcp_connection_gives_minus_1) {
  const server_pin pin{"x", "y"};
  EXPECT_EQ(run_session(test_support::free_loopback_port(), pin, credentials, nullptr).result, -1)
      << "refused port";
  EXPECT_EQ(run_session(41902, pin, credentials, nullptr, "no-such-host.invalid").result, -1)
      << "unresolvable host";
  EXPECT_EQ(server_socket, -1);
  EXPECT_EQ(credentials->cert_chain_calls, 0);
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator{}));
}

// The warm-up session keeps one-time descriptors out of the count. Each round then runs a match, a
// pin mismatch and a refused connection, and the count must not grow.
TEST_F(tls_session, sessions_leave_no_descriptor_behind) {
  const auto good = workshop.self_signed("server", "/CN=pinned.example");
  openssl_server server(workshop, good, {});
  ASSERT_TRUE(server.listening());
  const server_pin right = pin_of(good, "pinned.example");
  const server_pin wrong{"other", good.sha1_fingerprint};
  run_session(server.port(), right, credentials, &server);  // warm-up: one-time allocations
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(run_session(server.port(), right, credentials, &server).result, 0);
    EXPECT_EQ(run_session(server.port(), wrong, credentials, &server).result, 0);
    EXPECT_EQ(run_session(test_support::free_loopback_port(), right, credentials, nullptr).result, -1);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// The addresses a host name resolves to, in the resolver's order, as printable text.
std::vector<std::string> resolved(const std::string& host) {
  // AF_UNSPEC returns both IPv6 and IPv4 entries. SOCK_STREAM keeps one entry per address instead
  // of one per socket type. On a failed lookup the list stays empty.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  std::vector<std::string> out;
  if (::getaddrinfo(host.c_str(), "1", &hints, &results) != 0) return out;
  for (const addrinfo* e = results; e != nullptr; e = e->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    // The address field lies at a different place for each family, so the right one is picked
    // before inet_ntop.
    const void* where = e->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(e->ai_addr)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(e->ai_addr)->sin_addr);
    out.emplace_back(::inet_ntop(e->ai_family, where, text, sizeof text));
  }
  ::freeaddrinfo(results);
  return out;
}

TEST_F(tls_session, every_resolved_address_is_tried_in_order) {
  // A host name with two addresses, from a private hosts file: ::1 first (where nothing listens,
  // so it refuses), then 127.0.0.1 (where the server listens). The walk must go past the refusal.
  if (!test_support::inside_private_mounts()) {
    test_support::scratch_folder folder;
    test_support::write_file(folder / "hosts", "::1 two-addresses.test\n127.0.0.1 two-addresses.test\n");
    test_support::expect_passes_in_private_mounts({{folder / "hosts", "/etc/hosts"}});
    return;
  }
  ASSERT_EQ(resolved("two-addresses.test"), (std::vector<std::string>{"::1", "127.0.0.1"}))
      << "the refusing address must come first for this test to mean anything";
  const auto server_cert = workshop.self_signed("server", "/CN=pinned.example");
  openssl_server server(workshop, server_cert, {});
  ASSERT_TRUE(server.listening());
  const auto out = run_session(server.port(), pin_of(server_cert, "pinned.example"), credentials, &server,
                               "two-addresses.test");
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.activated);
}

TEST_F(tls_session, a_system_without_a_ca_bundle_still_connects_by_the_pin) {
  // An empty certificate folder over /etc/ssl/certs, as on a minimal system without a CA bundle.
  if (!test_support::inside_private_mounts()) {
    test_support::scratch_folder empty;
    test_support::expect_passes_in_private_mounts({{empty.path(), "/etc/ssl/certs"}});
    return;
  }
  ASSERT_TRUE(std::filesystem::is_empty("/etc/ssl/certs"));
  test_support::scratch_folder config;
  // Client_Credentials reads the client certificate and key from under the config home. The demo
  // identity is copied there because -Verify 1 makes the server require it.
  const test_support::environment_variable config_home("XDG_CONFIG_HOME", config.path().c_str());
  std::filesystem::create_directories(client_identity_folder());
  std::filesystem::copy_file(test_paths::build_dir() / "demo" / "client-certificate.der", client_certificate_path());
  std::filesystem::copy_file(test_paths::build_dir() / "demo" / "client-key.der", client_key_path());

  const auto server_cert = workshop.self_signed("server", "/CN=pinned.example");
  openssl_server server(workshop, server_cert, {"-Verify", "1"});
  ASSERT_TRUE(server.listening());
  const session_target target = target_at(server.port(), pin_of(server_cert, "pinned.example"),
                                          [] { return std::make_shared<Client_Credentials>(); });
  bool activated = false;
  // The client closes as soon as it activates, since only reaching activation matters here.
  const int result = run_server_session_to(target, [&] { activated = true; tls_client->close(); },
                                           [](std::span<const std::uint8_t>) {});
  EXPECT_EQ(result, 0) << "a TCP connection was made";
  EXPECT_TRUE(activated) << server.output();
}

}  // namespace
