#pragma once
// One TLS 1.2 connection seen from the stand-in server: Botan's server over a connected TCP
// socket, with the server certificate, a request for the client certificate and a refusal of
// any client that does not present the expected one. The socket is non-blocking: what the server
// sends waits in an output queue (bounded) until the socket takes it, so reading never waits for
// the client to read.
#include <botan/tls_server.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct server_identity {
  std::vector<Botan::X509_Certificate> chain;  // the server's, leaf first
  std::shared_ptr<Botan::Private_Key> key;
  Botan::X509_Certificate client_certificate;  // the one client certificate accepted
};

// Loads the server certificate (PEM or DER), its PKCS#8 key (PEM or DER) and the accepted client
// certificate; throws std::runtime_error naming the file that cannot be read.
server_identity load_server_identity(const std::string& certificate_path,
                                     const std::string& key_path,
                                     const std::string& client_certificate_path);

struct tls_events {
  std::function<void()> activated;
  std::function<void(std::span<const std::uint8_t>)> data;
  std::function<void(const std::string&)> note;  // alerts and failures, for the log
};

// Past this many bytes waiting for a client that reads nothing, the connection is given up.
inline constexpr std::size_t output_queue_limit = 64 * 1024 * 1024;

class tls_connection {
 public:
  // Makes socket_fd non-blocking.
  tls_connection(int socket_fd, std::shared_ptr<const server_identity> identity, tls_events events);
  ~tls_connection();  // closes the socket
  tls_connection(const tls_connection&) = delete;
  tls_connection& operator=(const tls_connection&) = delete;

  int fd() const { return socket_fd; }
  // Reads what the socket has and feeds it to TLS; false when the connection is over.
  bool read_ready();
  // Writes what waits as far as the socket takes it; false when the connection is over.
  bool write_ready();
  // Whether bytes wait for the socket (poll it for writing then).
  bool wants_write() const;
  bool active() const;
  // Application data to the client; false when the session is not active.
  bool send(std::span<const std::uint8_t> bytes);
  // Sends the TLS close notification.
  void close_notify();

 private:
  class callbacks;
  int socket_fd;
  bool broken = false;
  std::shared_ptr<callbacks> cb;
  std::unique_ptr<Botan::TLS::Server> server;
};

}  // namespace sim
