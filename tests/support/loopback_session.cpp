/*
 * Joins a Botan TLS client and server in one process through two byte queues that one pump thread
 * drains. Each side's tls_emit_data appends to the other side's queue under queue_mutex_. The pump
 * takes both queues out and feeds them to the server under server_mutex_ and to the client under
 * tls_client_mutex, outside the queue lock. queue_changed_ wakes the pump, flush() and
 * wait_active() whenever the queues or the paused_, busy_, stopping_ or active_ flags change. The
 * client reaches other code through tls_client, which is published at activation or earlier and
 * cleared before the endpoints are destroyed.
 */
#include "support/loopback_session.h"

#include <botan/auto_rng.h>
#include <botan/credentials_manager.h>
#include <botan/ecdsa.h>
#include <botan/tls_callbacks.h>
#include <botan/tls_client.h>
#include <botan/tls_policy.h>
#include <botan/tls_server.h>
#include <botan/tls_session_manager_memory.h>
#include <botan/x509self.h>

#include <chrono>

#include "connection/tls_session.h"

namespace test_support {

namespace {

// One throwaway server identity per test process: a P-256 key and a self-signed certificate.
struct server_identity {
  std::shared_ptr<Botan::Private_Key> key;
  Botan::X509_Certificate certificate;
};

// Built on first use through a function-local static, so every session in the process shares one
// key and one certificate.
const server_identity& loopback_identity() {
  static const server_identity identity = [] {
    Botan::AutoSeeded_RNG rng;
    auto key = std::make_shared<Botan::ECDSA_PrivateKey>(rng, Botan::EC_Group::from_name("secp256r1"));
    Botan::X509_Cert_Options options("loopback.test/DE/Kaldrion Test");
    auto certificate = Botan::X509::create_self_signed_cert(options, *key, "SHA-256", rng);
    return server_identity{key, certificate};
  }();
  return identity;
}

class server_credentials final : public Botan::Credentials_Manager {
 public:
  std::vector<Botan::X509_Certificate> cert_chain(const std::vector<std::string>&,
                                                  const std::vector<Botan::AlgorithmIdentifier>&,
                                                  const std::string& type,
                                                  const std::string&) override {
    // Only the server role gets a chain; every other request gets none.
    if (type != "tls-server") return {};
    return {loopback_identity().certificate};
  }
  std::shared_ptr<Botan::Private_Key> private_key_for(const Botan::X509_Certificate&,
                                                      const std::string&,
                                                      const std::string&) override {
    // The same key is returned for any certificate asked about, since only one identity exists.
    return loopback_identity().key;
  }
};

}  // namespace

class loopback_session::client_callbacks final : public Botan::TLS::Callbacks {
 public:
  explicit client_callbacks(loopback_session& owner) : owner_(owner) {}
  // Client output goes into to_server_.
  void tls_emit_data(std::span<const std::uint8_t> data) override { owner_.enqueue(true, data); }
  void tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) override {
    // Runs on the pump thread under tls_client_mutex, the lock client_received() also takes before
    // it copies client_received_.
    owner_.client_received_.insert(owner_.client_received_.end(), data.begin(), data.end());
    if (owner_.options_.on_data) owner_.options_.on_data(data);
  }
  void tls_alert(Botan::TLS::Alert) override {}
  // Publishes before setting active_, so when wait_active() returns true the client is already in
  // tls_client.
  void tls_session_activated() override {
    owner_.publish();
    {
      const std::lock_guard lock(owner_.queue_mutex_);
      owner_.active_ = true;
    }
    owner_.queue_changed_.notify_all();
    if (owner_.options_.on_activated) owner_.options_.on_activated();
  }
  // The fixture trusts its own server.
  void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>&,
                             const std::vector<std::optional<Botan::OCSP::Response>>&,
                             const std::vector<Botan::Certificate_Store*>&, Botan::Usage_Type,
                             std::string_view, const Botan::TLS::Policy&) override {}

 private:
  loopback_session& owner_;
};

class loopback_session::server_callbacks final : public Botan::TLS::Callbacks {
 public:
  explicit server_callbacks(loopback_session& owner) : owner_(owner) {}
  // Server output goes into to_client_.
  void tls_emit_data(std::span<const std::uint8_t> data) override { owner_.enqueue(false, data); }
  void tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) override {
    // Runs on the pump thread under server_mutex_, the lock received() takes to copy
    // server_received_.
    owner_.server_received_.insert(owner_.server_received_.end(), data.begin(), data.end());
  }
  void tls_alert(Botan::TLS::Alert) override {}

 private:
  loopback_session& owner_;
};

loopback_session::loopback_session(loopback_options options)
    : options_(std::move(options)), paused_(options_.start_paused) {
  // Both endpoints share this RNG and one default policy.
  rng_ = std::make_shared<Botan::AutoSeeded_RNG>();
  auto policy = std::make_shared<Botan::TLS::Policy>();
  // Both endpoints exist before the pump starts, so the handshake bytes the client constructor
  // emits only wait in to_server_ until then.
  server_ = std::make_shared<Botan::TLS::Server>(
      std::make_shared<server_callbacks>(*this),
      std::make_shared<Botan::TLS::Session_Manager_In_Memory>(rng_, 10),
      std::make_shared<server_credentials>(), policy, rng_);
  {
    // Creating the client and, optionally, publishing it early both happen under tls_client_mutex,
    // so any reader of tls_client sees the client only after client_ is set.
    const std::lock_guard lock(tls_client_mutex);
    client_ = std::make_shared<Botan::TLS::Client>(
        std::make_shared<client_callbacks>(*this),
        std::make_shared<Botan::TLS::Session_Manager_In_Memory>(rng_, 10),
        std::make_shared<Botan::Credentials_Manager>(), policy, rng_,
        Botan::TLS::Server_Information("loopback.test", 41902), Botan::TLS::Protocol_Version::TLS_V12);
    if (options_.publish_during_handshake) publish();
  }
  // Started last because pump() dereferences server_ and client_.
  pump_thread_ = std::thread([this] { pump(); });
}

loopback_session::~loopback_session() {
  // Taken out of tls_client first, so that no other thread picks up the client while it is being
  // torn down.
  unpublish();
  {
    const std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  // After the join, no pump round can still be using the endpoints when they are reset.
  pump_thread_.join();
  // The endpoints are released under tls_client_mutex, so a thread writing through tls_client
  // never sees client_ destroyed during its call.
  const std::lock_guard lock(tls_client_mutex);
  client_.reset();
  server_.reset();
}

void loopback_session::publish() {
  const std::lock_guard lock(tls_client_mutex);
  // published_ stays set after unpublish(), so a session publishes its client at most once.
  if (published_) return;
  tls_client = client_.get();
  published_ = true;
}

void loopback_session::unpublish() {
  const std::lock_guard lock(tls_client_mutex);
  // Clears tls_client only while it still points at this client, which leaves another session's
  // client in place.
  if (tls_client == client_.get()) tls_client = nullptr;
}

void loopback_session::resume() {
  {
    const std::lock_guard lock(queue_mutex_);
    paused_ = false;
  }
  queue_changed_.notify_all();
}

bool loopback_session::wait_active() {
  std::unique_lock lock(queue_mutex_);
  // Returns false after 10 s without activation; the predicate also covers spurious wakeups.
  return queue_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return active_; });
}

void loopback_session::flush() {
  std::unique_lock lock(queue_mutex_);
  // Ends when both queues are empty and no round is in flight. A paused or stopping pump also ends
  // the wait, so a paused session returns at once with bytes still queued. After 10 s it gives up
  // without any signal.
  queue_changed_.wait_for(lock, std::chrono::seconds(10), [this] {
    return paused_ || stopping_ || (to_server_.empty() && to_client_.empty() && !busy_);
  });
}

void loopback_session::enqueue(bool to_server, std::span<const std::uint8_t> data) {
  {
    const std::lock_guard lock(queue_mutex_);
    // Bytes are appended whole, so each direction keeps its order.
    auto& queue = to_server ? to_server_ : to_client_;
    queue.insert(queue.end(), data.begin(), data.end());
  }
  queue_changed_.notify_all();
}

void loopback_session::pump() {
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    // Sleeps until a stop is asked for or, while not paused, either queue holds bytes.
    queue_changed_.wait(lock, [this] {
      return stopping_ || (!paused_ && (!to_server_.empty() || !to_client_.empty()));
    });
    if (stopping_) return;
    // busy_ covers the time the bytes are out of the queues, so flush() cannot see empty queues
    // and return before those bytes are processed.
    busy_ = true;
    // Both queues are emptied in one step; anything an endpoint emits during this round lands in
    // the fresh queues and waits for the next round.
    const bytes for_server(to_server_.begin(), to_server_.end());
    const bytes for_client(to_client_.begin(), to_client_.end());
    to_server_.clear();
    to_client_.clear();
    lock.unlock();
    // Handing the bytes over outside the queue lock and outside any callback keeps the two
    // endpoints from calling into each other re-entrantly.
    try {
      // The server is fed first and the client second.
      if (!for_server.empty()) {
        const std::lock_guard server_lock(server_mutex_);
        server_->received_data(for_server);
      }
    } catch (const std::exception&) {
      // A broken record ends the server side; the client notices from the alert.
    }
    // An exception from the server side is dropped, and the client still gets its bytes in this
    // round.
    try {
      if (!for_client.empty()) {
        const std::lock_guard client_lock(tls_client_mutex);
        client_->received_data(for_client);
      }
    } catch (const std::exception&) {
    }
    // Relocked before busy_ is cleared, so flush() sees the empty queues and the cleared flag
    // together.
    lock.lock();
    busy_ = false;
    queue_changed_.notify_all();
  }
}

bytes loopback_session::received() {
  // Flushing first makes the copy include every byte already queued for the server.
  flush();
  const std::lock_guard lock(server_mutex_);
  return server_received_;
}

std::vector<bytes> loopback_session::frames() { return cut_tool_frames(received()); }

bytes loopback_session::client_received() {
  flush();
  const std::lock_guard lock(tls_client_mutex);
  return client_received_;
}

void loopback_session::server_send(std::span<const std::uint8_t> data) {
  const std::lock_guard lock(server_mutex_);
  server_->send(data);
}

void loopback_session::server_close() {
  const std::lock_guard lock(server_mutex_);
  server_->close();
}

bool loopback_session::client_closed() {
  flush();
  const std::lock_guard lock(tls_client_mutex);
  return client_->is_closed();
}

// A 0x01 frame is 4 bytes plus a big-endian length from bytes 2–3, rounded up to 16; length 20
// gives 4 + 32 = 36. A 0x00 frame is 3 bytes plus byte 2 rounded up to 16 and capped at 64; 70
// gives 80, then 64, so 67. Any other lead byte, or a header too short to read, takes the rest of
// the stream.
std::vector<bytes> cut_tool_frames(const bytes& stream) {
  std::vector<bytes> frames;
  std::size_t at = 0;
  while (at < stream.size()) {
    std::size_t size = stream.size() - at;  // a cut-off or unknown tail
    if (stream[at] == 0x01 && stream.size() - at >= 4) {
      const std::size_t n = std::size_t{stream[at + 2]} << 8 | stream[at + 3];
      size = 4 + (n + 15) / 16 * 16;
    } else if (stream[at] == 0x00 && stream.size() - at >= 3) {
      const std::size_t r = (std::size_t{stream[at + 2]} + 15) / 16 * 16;
      size = 3 + std::min<std::size_t>(r, 64);
    }
    // Clamps a frame whose declared size runs past the end, which makes it the cut-off tail.
    size = std::min(size, stream.size() - at);
    frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return frames;
}

}  // namespace test_support
