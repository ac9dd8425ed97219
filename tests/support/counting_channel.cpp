/*
 * Implements a Botan TLS channel that does no TLS at all: construction publishes it as the global
 * tls_client and destruction withdraws it, while every buffer handed to to_peer is kept in order,
 * closes and is_active queries are counted, and a settable flag stands for the session being
 * active. One mutex guards all recorded state, so a test thread can read sent, closes and
 * activity_tests while the code under test writes from another thread. The rest of the channel
 * interface answers with empty, false or null values and has no effect.
 */
#include "support/counting_channel.h"

#include <botan/pk_keys.h>
#include <botan/x509cert.h>

#include "connection/tls_session.h"

namespace test_support {

counting_channel::counting_channel(bool active) : active_(active) {
  // The global pointer has its own mutex, apart from mutex_, which guards only this channel's
  // records.
  const std::lock_guard lock(tls_client_mutex);
  tls_client = this;
}

counting_channel::~counting_channel() {
  const std::lock_guard lock(tls_client_mutex);
  // Cleared only while it still points here, so a channel constructed later and already published
  // is left in place.
  if (tls_client == this) tls_client = nullptr;
}

void counting_channel::set_active(bool active) {
  const std::lock_guard lock(mutex_);
  active_ = active;
}

std::vector<std::vector<std::uint8_t>> counting_channel::sent() {
  const std::lock_guard lock(mutex_);
  // Returned by value under the lock, so the caller holds a snapshot that later sends do not
  // change.
  return sent_;
}

int counting_channel::closes() {
  const std::lock_guard lock(mutex_);
  return closes_;
}

int counting_channel::activity_tests() {
  const std::lock_guard lock(mutex_);
  return activity_tests_;
}

// Incoming bytes are discarded.
std::size_t counting_channel::from_peer(std::span<const std::uint8_t>) { return 0; }

void counting_channel::to_peer(std::span<const std::uint8_t> data) {
  const std::lock_guard lock(mutex_);
  sent_.emplace_back(data.begin(), data.end());
}

void counting_channel::send_alert(const Botan::TLS::Alert&) {}
void counting_channel::send_warning_alert(Botan::TLS::Alert::Type) {}
void counting_channel::send_fatal_alert(Botan::TLS::Alert::Type) {}

void counting_channel::close() {
  const std::lock_guard lock(mutex_);
  ++closes_;
  // After a close, is_active and is_handshake_complete report false and is_closed true; repeated
  // closes each add to the count.
  active_ = false;
  closed_ = true;
}

bool counting_channel::is_handshake_complete() const {
  const std::lock_guard lock(mutex_);
  // Mirrors the active flag but, unlike is_active, is not counted.
  return active_;
}

bool counting_channel::is_active() const {
  const std::lock_guard lock(mutex_);
  // The counter is mutable because is_active is const; each call counts, whatever it returns.
  ++activity_tests_;
  return active_;
}

bool counting_channel::is_closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

// Both directions share the single closed flag.
bool counting_channel::is_closed_for_reading() const { return is_closed(); }
bool counting_channel::is_closed_for_writing() const { return is_closed(); }
std::vector<Botan::X509_Certificate> counting_channel::peer_cert_chain() const { return {}; }
std::shared_ptr<const Botan::Public_Key> counting_channel::peer_raw_public_key() const { return nullptr; }
std::optional<std::string> counting_channel::external_psk_identity() const { return std::nullopt; }
Botan::SymmetricKey counting_channel::key_material_export(std::string_view, std::string_view, std::size_t) const {
  return Botan::SymmetricKey();
}
void counting_channel::renegotiate(bool) {}
void counting_channel::update_traffic_keys(bool) {}
bool counting_channel::secure_renegotiation_supported() const { return false; }
bool counting_channel::timeout_check() { return false; }
std::string counting_channel::application_protocol() const { return {}; }

}  // namespace test_support
