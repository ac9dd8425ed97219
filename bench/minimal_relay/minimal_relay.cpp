// The relay benchmark's baseline: the least a relay between the dongle and the server can do with
// this wire format. One thread reads the dongle through hidapi and sends each report as one TLS
// record; the main thread reads the socket, decrypts, and writes every frame meant for the dongle
// to it. No window, no opening frames, no session retry: one session, until SIGTERM or its end.
//
//   kaldrion-minimal-relay HOST PORT IDENTITY_DIR SERVER_CERTIFICATE_DER
//
// IDENTITY_DIR holds client-certificate.der and client-key.der (PKCS#8); the server is accepted
// when it presents exactly one certificate whose last subject attribute and SHA-1 fingerprint are
// those of SERVER_CERTIFICATE_DER. Exit status 0 after SIGTERM or a session the server ended,
// 1 when the dongle, the identity or the server cannot be reached or the session failed (a server
// that is not the pinned one, a broken record).
#include <botan/auto_rng.h>
#include <botan/credentials_manager.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/tls_callbacks.h>
#include <botan/tls_client.h>
#include <botan/tls_exceptn.h>
#include <botan/tls_policy.h>
#include <botan/tls_session_manager_noop.h>
#include <botan/x509cert.h>
#include <hidapi/hidapi.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned short vendor_id = 0x1902;
constexpr unsigned short product_id = 0x0002;
constexpr std::size_t report_size = 65;
constexpr int read_timeout_ms = 500;

constexpr std::size_t padded16(std::size_t n) { return (n + 15) / 16 * 16; }

// Sends all bytes; false when the socket failed.
bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The first address of host and port that accepts a connection; -1 when none does.
int connect_to(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// The first dongle hidapi lists, waiting up to 10 s for it to appear; null when none does.
hid_device* open_dongle() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    hid_device_info* list = hid_enumerate(vendor_id, product_id);
    hid_device* device = list != nullptr && list->path != nullptr ? hid_open_path(list->path) : nullptr;
    hid_free_enumeration(list);
    if (device != nullptr) return device;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

class identity final : public Botan::Credentials_Manager {
 public:
  explicit identity(const std::string& folder)
      : certificate(folder + "/client-certificate.der") {
    Botan::DataSource_Stream in(folder + "/client-key.der", true);
    key = Botan::PKCS8::load_key(in);
  }

  std::vector<Botan::X509_Certificate> find_cert_chain(
      const std::vector<std::string>& key_types, const std::vector<Botan::AlgorithmIdentifier>&,
      const std::vector<Botan::X509_DN>&, const std::string& type, const std::string&) override {
    if (type != "tls-client") return {};
    if (std::find(key_types.begin(), key_types.end(), key->algo_name()) == key_types.end()) return {};
    return {certificate};
  }

  std::shared_ptr<Botan::Private_Key> private_key_for(const Botan::X509_Certificate& cert,
                                                      const std::string&, const std::string&) override {
    return cert == certificate ? key : nullptr;
  }

 private:
  Botan::X509_Certificate certificate;
  std::shared_ptr<Botan::Private_Key> key;
};

// Socket output, the server's frames for the dongle, and the pin in place of path validation.
class relay_callbacks final : public Botan::TLS::Callbacks {
 public:
  relay_callbacks(int socket_fd, hid_device* device, const Botan::X509_Certificate& pinned)
      : socket_fd(socket_fd),
        device(device),
        pin_name(pinned.subject_dn().dn_info().back().second.value()),
        pin_fingerprint(pinned.fingerprint("SHA-1")) {}

  void tls_emit_data(std::span<const std::uint8_t> data) override {
    if (!send_all(socket_fd, data.data(), data.size())) socket_failed = true;
  }

  // Cuts the stream into frames: 0x00 type len16 payload (for the program, ignored here) and
  // 0x01 type len8 payload (for the dongle: type, len and the padded payload in one write).
  void tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) override {
    pending.insert(pending.end(), data.begin(), data.end());
    std::size_t at = 0;
    for (;;) {
      const std::size_t left = pending.size() - at;
      if (left < 1) break;
      const std::uint8_t origin = pending[at];
      std::size_t size = 0;
      if (origin == 0x00) {
        if (left < 4) break;
        size = 4 + padded16(std::size_t{pending[at + 2]} << 8 | pending[at + 3]);
      } else if (origin == 0x01) {
        if (left < 3) break;
        size = 3 + padded16(pending[at + 2]);
      } else {
        throw Botan::TLS::TLS_Exception(Botan::TLS::Alert::DecodeError, "unknown frame origin");
      }
      if (left < size) break;
      if (origin == 0x01) hid_write(device, pending.data() + at + 1, size - 1);
      at += size;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
  }

  // A fatal alert ends the channel inside the library; nothing more to do here.
  void tls_alert(Botan::TLS::Alert) override {}

  void tls_session_activated() override { activated = true; }

  void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>& chain,
                             const std::vector<std::optional<Botan::OCSP::Response>>&,
                             const std::vector<Botan::Certificate_Store*>&, Botan::Usage_Type,
                             std::string_view, const Botan::TLS::Policy&) override {
    const bool matches = chain.size() == 1 && !chain.front().subject_dn().dn_info().empty() &&
                         chain.front().subject_dn().dn_info().back().second.value() == pin_name &&
                         chain.front().fingerprint("SHA-1") == pin_fingerprint;
    if (!matches) throw Botan::TLS::TLS_Exception(Botan::TLS::Alert::BadCertificate, "server not pinned");
  }

  bool activated = false;
  bool socket_failed = false;

 private:
  int socket_fd;
  hid_device* device;
  std::string pin_name;
  std::string pin_fingerprint;
  std::vector<std::uint8_t> pending;
};

// Each report, 0x00 in front, as one record of 3 + min(padded length, 64) bytes (the report's
// length byte is its second byte), until a read fails, the session ends or stop is set.
void relay_reports(hid_device* device, Botan::TLS::Client& client, std::mutex& client_mutex,
                   const std::atomic<bool>& stop) {
  std::uint8_t frame[3 + 64] = {};
  while (!stop) {
    const int n = hid_read_timeout(device, frame + 1, report_size, read_timeout_ms);
    if (n < 0) break;
    if (n == 0) continue;
    const std::lock_guard lock(client_mutex);
    if (!client.is_active()) break;
    client.send(frame, 3 + std::min<std::size_t>(padded16(frame[2]), 64));
  }
}

int run(const std::string& host, const std::string& port, const std::string& identity_folder,
        const std::string& server_certificate) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before any thread starts, so that only the signal descriptor sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const int signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);

  if (hid_init() != 0) return 1;
  hid_device* device = open_dongle();
  if (device == nullptr) {
    std::fprintf(stderr, "minimal relay: no dongle\n");
    return 1;
  }
  auto credentials = std::make_shared<identity>(identity_folder);
  const Botan::X509_Certificate pinned(server_certificate);
  const int socket_fd = connect_to(host, port);
  if (socket_fd < 0) {
    std::fprintf(stderr, "minimal relay: cannot connect to %s:%s\n", host.c_str(), port.c_str());
    return 1;
  }

  auto callbacks = std::make_shared<relay_callbacks>(socket_fd, device, pinned);
  auto rng = std::make_shared<Botan::AutoSeeded_RNG>();
  std::mutex client_mutex;
  Botan::TLS::Client client(callbacks, std::make_shared<Botan::TLS::Session_Manager_Noop>(), credentials,
                            std::make_shared<Botan::TLS::Policy>(), rng,
                            Botan::TLS::Server_Information(host, static_cast<std::uint16_t>(std::stoi(port))),
                            Botan::TLS::Protocol_Version::TLS_V12);

  std::atomic<bool> stop = false;
  bool failed = false;
  std::thread reader;
  std::uint8_t buffer[16384];
  for (;;) {
    pollfd watched[2] = {{socket_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) break;
    const ssize_t n = ::recv(socket_fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    {
      const std::lock_guard lock(client_mutex);
      try {
        client.received_data(buffer, static_cast<std::size_t>(n));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "minimal relay: session ended: %s\n", e.what());
        failed = true;
        break;
      }
      if (client.is_closed() || callbacks->socket_failed) break;
    }
    if (callbacks->activated && !reader.joinable())
      reader = std::thread([&] { relay_reports(device, client, client_mutex, stop); });
  }
  stop = true;
  if (reader.joinable()) reader.join();
  {
    const std::lock_guard lock(client_mutex);
    try {
      if (client.is_active()) client.close();
    } catch (const std::exception&) {
    }
  }
  ::close(socket_fd);
  hid_close(device);
  hid_exit();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s HOST PORT IDENTITY_DIR SERVER_CERTIFICATE_DER\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minimal relay: %s\n", e.what());
    return 1;
  }
}
