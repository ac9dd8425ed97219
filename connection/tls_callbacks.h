#pragma once
// The TLS client's callbacks: bytes to the socket, decrypted data and activation upwards, and the
// server certificate pin in place of path validation.
#include <botan/tls_callbacks.h>
#include <botan/x509cert.h>

#include <functional>
#include <string_view>
#include <vector>

#include "connection/tls_session.h"

// The two expected values of the server certificate: the last attribute of its subject name
// (UTF-8) and its SHA-1 fingerprint ("AB:CD:..." upper case). Views: the texts stay where they
// are kept (the built-in ones in the connection thread's own buffers) and are never copied.
struct server_pin {
  std::string_view name;
  std::string_view fingerprint;
};

// Reads the pin at the moment of the certificate check.
using pin_reader = std::function<server_pin()>;

// The built-in pin: views of the calling thread's plain buffers of the scrambled texts.
server_pin built_in_pin();

// True only for a chain of exactly one certificate whose last subject attribute equals pin.name
// byte for byte and whose SHA-1 fingerprint equals pin.fingerprint; false for everything else.
bool server_certificate_matches(const std::vector<Botan::X509_Certificate>& chain,
                                const server_pin& pin);

// Returns when the chain matches; otherwise throws Botan::TLS::TLS_Exception (bad_certificate).
void check_server_pin(const std::vector<Botan::X509_Certificate>& chain, const server_pin& pin);

class OurCallbacks final : public Botan::TLS::Callbacks {
 public:
  // read_pin is called at each certificate check, on the thread that checks.
  OurCallbacks(activated_handler on_activated, data_handler on_data, pin_reader read_pin);
  ~OurCallbacks() override;

  // One send of all bytes on server_socket; a failed or short send is not reported.
  void tls_emit_data(std::span<const std::uint8_t> data) override;
  void tls_record_received(std::uint64_t seq_no, std::span<const std::uint8_t> data) override;
  // Alerts are not acted on here; the library closes the channel on a fatal one.
  void tls_alert(Botan::TLS::Alert alert) override;
  void tls_session_activated() override;
  // The pin is the whole test: no path, validity, revocation or host-name check.
  void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>& cert_chain,
                             const std::vector<std::optional<Botan::OCSP::Response>>& ocsp_responses,
                             const std::vector<Botan::Certificate_Store*>& trusted_roots,
                             Botan::Usage_Type usage, std::string_view hostname,
                             const Botan::TLS::Policy& policy) override;

 private:
  activated_handler on_activated;
  data_handler on_data;
  pin_reader read_pin;
};
