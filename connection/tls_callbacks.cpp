/*
 * Implements the TLS client's callbacks and the server certificate pin check. Record and
 * activation callbacks only queue into delivered, which is guarded by tls_client_mutex.
 * dispatch_received later takes that queue under the lock and runs the handlers with the lock
 * released. The certificate check compares the chain with the pin read at that moment.
 */
#include "connection/tls_callbacks.h"

#include <botan/tls_exceptn.h>

#include <mutex>
#include <thread>
#include <utility>

#include "protocol/scrambled_strings.h"

server_pin built_in_pin() { return {pinned_server_name(), pinned_server_fingerprint()}; }

bool server_certificate_matches(const std::vector<Botan::X509_Certificate>& chain,
                                const server_pin& pin) {
  // Any chain other than exactly one certificate fails here, an empty one included, before front()
  // is reached.
  if (chain.size() != 1) return false;
  const auto& attributes = chain.front().subject_dn().dn_info();
  if (attributes.empty()) return false;
  // Compared as whole strings, so a name that only begins with pin.name fails.
  if (attributes.back().second.value() != pin.name) return false;
  return chain.front().fingerprint("SHA-1") == pin.fingerprint;
}

void check_server_pin(const std::vector<Botan::X509_Certificate>& chain, const server_pin& pin) {
  if (!server_certificate_matches(chain, pin))
    throw Botan::TLS::TLS_Exception(Botan::TLS::Alert::BadCertificate, "");
}

OurCallbacks::OurCallbacks(activated_handler on_activated, data_handler on_data, pin_reader read_pin,
                           byte_sink emit)
    : on_activated(std::move(on_activated)),
      on_data(std::move(on_data)),
      read_pin(std::move(read_pin)),
      emit(std::move(emit)) {}

OurCallbacks::~OurCallbacks() = default;

void OurCallbacks::tls_emit_data(std::span<const std::uint8_t> data) {
  if (emit) emit(data);
}

void OurCallbacks::tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) {
  // Consecutive records merge into one delivery, but an activation breaks the run: A, activation,
  // B, C queue as [A], [activation], [B+C], keeping data on its side of the activation.
  if (!delivered.empty() && !delivered.back().activation) {
    delivered.back().data.insert(delivered.back().data.end(), data.begin(), data.end());
  } else {
    delivered.push_back({false, {data.begin(), data.end()}});
  }
}

void OurCallbacks::tls_alert(Botan::TLS::Alert) {}

void OurCallbacks::tls_session_activated() {
  session_opening_thread = std::this_thread::get_id();
  delivered.push_back({true, {}});
}

void OurCallbacks::dispatch_received() {
  std::vector<delivery> taken;
  {
    const std::lock_guard lock(tls_client_mutex);
    // Swapped under the lock, so the handlers below run without it and may send.
    taken.swap(delivered);
  }
  for (const delivery& d : taken) {
    if (!d.activation) {
      if (on_data) on_data(d.data);
      continue;
    }
    if (on_activated) on_activated();
    // session_opening_thread is cleared only after on_activated returns, so until then only the
    // activating thread may send.
    const std::lock_guard lock(tls_client_mutex);
    session_opening_thread = std::thread::id{};
  }
}

void OurCallbacks::tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>& cert_chain,
                                         const std::vector<std::optional<Botan::OCSP::Response>>&,
                                         const std::vector<Botan::Certificate_Store*>&,
                                         Botan::Usage_Type, std::string_view,
                                         const Botan::TLS::Policy&) {
  check_server_pin(cert_chain, read_pin ? read_pin() : server_pin{});
}
