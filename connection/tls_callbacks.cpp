#include "connection/tls_callbacks.h"

#include <botan/tls_exceptn.h>
#include <sys/socket.h>

#include <utility>

#include "protocol/scrambled_strings.h"

server_pin built_in_pin() { return {pinned_server_name(), pinned_server_fingerprint()}; }

bool server_certificate_matches(const std::vector<Botan::X509_Certificate>& chain,
                                const server_pin& pin) {
  if (chain.size() != 1) return false;
  const auto& attributes = chain.front().subject_dn().dn_info();
  if (attributes.empty()) return false;
  if (attributes.back().second.value() != pin.name) return false;
  return chain.front().fingerprint("SHA-1") == pin.fingerprint;
}

void check_server_pin(const std::vector<Botan::X509_Certificate>& chain, const server_pin& pin) {
  if (!server_certificate_matches(chain, pin))
    throw Botan::TLS::TLS_Exception(Botan::TLS::Alert::BadCertificate, "");
}

OurCallbacks::OurCallbacks(activated_handler on_activated, data_handler on_data, pin_reader read_pin)
    : on_activated(std::move(on_activated)), on_data(std::move(on_data)), read_pin(std::move(read_pin)) {}

OurCallbacks::~OurCallbacks() = default;

void OurCallbacks::tls_emit_data(std::span<const std::uint8_t> data) {
  // MSG_NOSIGNAL: a peer that has gone away must show up as a closed socket on the receiving
  // side, not as SIGPIPE ending the process.
  [[maybe_unused]] const auto sent = ::send(server_socket, data.data(), data.size(), MSG_NOSIGNAL);
}

void OurCallbacks::tls_record_received(std::uint64_t, std::span<const std::uint8_t> data) {
  on_data(data);
}

void OurCallbacks::tls_alert(Botan::TLS::Alert) {}

void OurCallbacks::tls_session_activated() { on_activated(); }

void OurCallbacks::tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>& cert_chain,
                                         const std::vector<std::optional<Botan::OCSP::Response>>&,
                                         const std::vector<Botan::Certificate_Store*>&,
                                         Botan::Usage_Type, std::string_view,
                                         const Botan::TLS::Policy&) {
  check_server_pin(cert_chain, read_pin ? read_pin() : server_pin{});
}
