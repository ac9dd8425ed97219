/*
 * Runs one TLS 1.2 server session for a connected socket through Botan. load_server_identity reads
 * the certificate, the key and the single accepted client certificate. The credentials hand the
 * server chain and key to the handshake, and the callbacks refuse every other client chain. Bytes
 * Botan emits go into the callbacks' output queue and leave through flush. The owner calls
 * read_ready and write_ready when poll reports the socket ready, polls for writing while
 * wants_write is true, sends only once active, and ends with close_notify or destruction. Once
 * broken is set, every later call reports the connection over.
 */
#include "server/tls_server.h"

#include <botan/auto_rng.h>
#include <botan/certstor.h>
#include <botan/credentials_manager.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/tls_exceptn.h>
#include <botan/tls_policy.h>
#include <botan/tls_session_manager_noop.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>


namespace sim {

namespace {

// Allows only TLS 1.2 and both requests and requires a client certificate. A client without one
// cannot finish the handshake.
class tls12_policy final : public Botan::TLS::Policy {
 public:
  bool allow_tls12() const override { return true; }
  bool allow_tls13() const override { return false; }
  bool require_client_certificate_authentication() const override { return true; }
  bool request_client_certificate_authentication() const override { return true; }
};

// Feeds the handshake from one shared server_identity. Members initialise in declaration order, so
// identity is set before client_store is built from identity->client_certificate.
class server_credentials final : public Botan::Credentials_Manager {
 public:
  explicit server_credentials(std::shared_ptr<const server_identity> id)
      : identity(std::move(id)), client_store(identity->client_certificate) {}

  std::vector<Botan::Certificate_Store*> trusted_certificate_authorities(
      const std::string& type, const std::string&) override {
    // Names the accepted client certificate in the certificate request.
    if (type == "tls-server") return {&client_store};
    return {};
  }

  // Returns the chain only when the client's acceptable key types include the algorithm of the
  // loaded key, for example "ECDSA". Otherwise it returns an empty chain.
  std::vector<Botan::X509_Certificate> find_cert_chain(
      const std::vector<std::string>& key_types, const std::vector<Botan::AlgorithmIdentifier>&,
      const std::vector<Botan::X509_DN>&, const std::string& type, const std::string&) override {
    if (type != "tls-server") return {};
    const auto algo = identity->key->algo_name();
    for (const auto& k : key_types)
      if (k == algo) return identity->chain;
    return {};
  }

  std::shared_ptr<Botan::Private_Key> private_key_for(const Botan::X509_Certificate& cert,
                                                      const std::string&,
                                                      const std::string&) override {
    // The key is given out only for the leaf certificate, matched by equality with the first
    // element of the chain.
    if (!identity->chain.empty() && cert == identity->chain.front()) return identity->key;
    return nullptr;
  }

 private:
  std::shared_ptr<const server_identity> identity;
  Botan::Certificate_Store_In_Memory client_store;
};

// Rewraps any std::exception from load with the file's role and path, for example "cannot read the
// server key /x/key.pem: <reason>".
template <typename F>
auto loading(const std::string& what, const std::string& path, F load) {
  try {
    return load();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the " + what + " " + path + ": " + e.what());
  }
}

}  // namespace

server_identity load_server_identity(const std::string& certificate_path,
                                     const std::string& key_path,
                                     const std::string& client_certificate_path) {
  server_identity id{};
  id.chain.push_back(loading("server certificate", certificate_path,
                             [&] { return Botan::X509_Certificate(certificate_path); }));
  id.key = loading("server key", key_path, [&] {
    // The stream is opened in binary mode so that DER bytes reach the PKCS#8 parser unchanged.
    Botan::DataSource_Stream in(key_path, true);
    return std::shared_ptr<Botan::Private_Key>(Botan::PKCS8::load_key(in));
  });
  id.client_certificate = loading("client certificate", client_certificate_path, [&] {
    return Botan::X509_Certificate(client_certificate_path);
  });
  return id;
}

// Owns the output queue. written is an offset into output, so sent bytes need not be erased on
// every send.
class tls_connection::callbacks final : public Botan::TLS::Callbacks {
 public:
  callbacks(int fd, std::shared_ptr<const server_identity> id, tls_events ev)
      : socket_fd(fd), identity(std::move(id)), events(std::move(ev)) {}

  void tls_emit_data(std::span<const std::uint8_t> data) override {
    // A chunk that would push the unsent bytes past output_queue_limit is dropped whole.
    // write_failed then tells read_ready and send to end the connection after Botan returns.
    if (waiting() + data.size() > output_queue_limit) {
      if (events.note) events.note("output queue full: the client reads nothing");
      write_failed = true;
      return;
    }
    output.insert(output.end(), data.begin(), data.end());
  }

  std::size_t waiting() const { return output.size() - written; }

  // Writes queued bytes until the socket would block; false when the socket failed.
  bool flush() {
    while (waiting() > 0) {
      // MSG_NOSIGNAL turns a peer that has gone into an error return instead of SIGPIPE.
      // MSG_DONTWAIT keeps each call from waiting.
      const ssize_t sent = ::send(socket_fd, output.data() + written, waiting(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // A return of zero is treated like an error, because no bytes moved.
      if (sent <= 0) return false;
      written += static_cast<std::size_t>(sent);
    }
    // What was written is dropped from the front once it is the larger part.
    if (written > 0 && written * 2 >= output.size()) {
      // For example, with output at 100 bytes and written at 60, the 60 sent bytes are erased and
      // written restarts at 0. With written at 40 nothing moves, so the queue is not shifted after
      // every small send.
      output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written));
      written = 0;
    }
    return true;
  }
  // Decrypted application data goes straight to the owner's data event, still inside
  // received_data.
  void tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) override {
    if (events.data) events.data(data);
  }
  void tls_alert(Botan::TLS::Alert alert) override {
    if (events.note) events.note("alert " + alert.type_string());
  }
  void tls_session_activated() override {
    if (events.activated) events.activated();
  }
  void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>& chain,
                             const std::vector<std::optional<Botan::OCSP::Response>>&,
                             const std::vector<Botan::Certificate_Store*>&, Botan::Usage_Type,
                             std::string_view, const Botan::TLS::Policy&) override {
    // Only the one expected client certificate is accepted; the handshake's signature proves
    // that the client holds its key.
    if (chain.size() != 1 || chain.front() != identity->client_certificate) {
      // The thrown TLS_Exception aborts the handshake with a BadCertificate alert.
      if (events.note) events.note("client certificate refused");
      throw Botan::TLS::TLS_Exception(Botan::TLS::Alert::BadCertificate,
                                      "not the expected client certificate");
    }
  }

  bool write_failed = false;
  std::vector<std::uint8_t> output;
  std::size_t written = 0;  // bytes of output already on the socket

 private:
  int socket_fd;
  std::shared_ptr<const server_identity> identity;
  tls_events events;
};

tls_connection::tls_connection(int fd, std::shared_ptr<const server_identity> identity,
                               tls_events events)
    : socket_fd(fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // The callbacks are shared with Botan's server and also kept in cb, so the connection can flush
  // the queue itself.
  cb = std::make_shared<callbacks>(fd, identity, std::move(events));
  auto rng = std::make_shared<Botan::AutoSeeded_RNG>();
  // The no-op session manager keeps no sessions, so every connection runs a full handshake,
  // including the client certificate check.
  server = std::make_unique<Botan::TLS::Server>(
      cb, std::make_shared<Botan::TLS::Session_Manager_Noop>(),
      std::make_shared<server_credentials>(identity), std::make_shared<tls12_policy>(), rng);
}

tls_connection::~tls_connection() {
  // The server goes first while cb is still held here, so the flush below sends whatever has been
  // queued up to this point.
  server.reset();
  // Whatever the socket takes at once (a close notification, say) still goes out.
  cb->flush();
  ::close(socket_fd);
}

bool tls_connection::write_ready() {
  if (broken) return false;
  // A socket failure while flushing is permanent; write_ready returns false from then on.
  if (!cb->flush()) broken = true;
  return !broken;
}

bool tls_connection::wants_write() const { return cb->waiting() > 0; }

bool tls_connection::read_ready() {
  if (broken) return false;
  // One recv of up to 16 KiB happens per call, and the owner's poll loop calls again when more
  // arrives.
  std::uint8_t buffer[16384];
  const ssize_t n = ::recv(socket_fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // n == 0 means the peer closed its side.
  if (n <= 0) {
    broken = true;
    return false;
  }
  try {
    // Botan may call back during this call: records arrive as data events, and replies such as
    // handshake messages land in the queue.
    server->received_data(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  } catch (const std::exception&) {
    // Botan has sent its alert where one applies; the connection is over.
    broken = true;
    return false;
  }
  // After feeding, the connection ends if the queue overflowed, the socket failed, or the client
  // closed the session.
  if (cb->write_failed || !cb->flush() || server->is_closed()) broken = true;
  return !broken;
}

// Becomes true only after the handshake completes, and turns false once broken is set.
bool tls_connection::active() const { return !broken && server->is_active(); }

bool tls_connection::send(std::span<const std::uint8_t> bytes) {
  if (!active()) return false;
  try {
    // Botan encrypts the bytes and hands the records to tls_emit_data, which queues them for the
    // flush below.
    server->send(bytes);
  } catch (const std::exception&) {
    broken = true;
    return false;
  }
  if (cb->write_failed || !cb->flush()) broken = true;
  return !broken;
}

void tls_connection::close_notify() {
  if (broken) return;
  try {
    server->close();
    cb->flush();
  } catch (const std::exception&) {
  }
  // broken is set even when close or flush threw, so later reads and writes report the connection
  // over.
  broken = true;
}

}  // namespace sim
