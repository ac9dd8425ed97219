#pragma once
// The TLS client's callbacks: bytes to the session's writer, decrypted data and activation queued
// for the connection thread to hand upwards once the client's lock is released, and the server
// certificate pin in place of path validation.
#include <botan/tls_callbacks.h>
#include <botan/x509cert.h>

#include <cstdint>
#include <functional>
#include <span>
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

// Takes encrypted bytes for the socket; never waits on it.
using byte_sink = std::function<void(std::span<const std::uint8_t>)>;

class OurCallbacks final : public Botan::TLS::Callbacks {
 public:
  // read_pin is called at each certificate check, on the thread that checks; emit takes every
  // byte the client has to send, on whichever thread is calling into the client.
  OurCallbacks(activated_handler on_activated, data_handler on_data, pin_reader read_pin, byte_sink emit = {});
  ~OurCallbacks() override;

  // Hands the bytes to emit (dropped when there is none).
  void tls_emit_data(std::span<const std::uint8_t> data) override;
  // Queues the decrypted bytes for dispatch_received.
  void tls_record_received(std::uint64_t seq_no, std::span<const std::uint8_t> data) override;
  // Alerts are not acted on here; the library closes the channel on a fatal one.
  void tls_alert(Botan::TLS::Alert alert) override;
  // Queues the activation for dispatch_received; until it has run, only this thread may send
  // (session_opening_thread).
  void tls_session_activated() override;
  // The pin is the whole test: no path, validity, revocation or host-name check.
  void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate>& cert_chain,
                             const std::vector<std::optional<Botan::OCSP::Response>>& ocsp_responses,
                             const std::vector<Botan::Certificate_Store*>& trusted_roots,
                             Botan::Usage_Type usage, std::string_view hostname,
                             const Botan::TLS::Policy& policy) override;

  // Runs on_activated and on_data for what the client delivered since the last call, in the order
  // delivered. Called on the connection thread holding no lock, so a handler may send and may take
  // its time. An exception from a handler passes through (the rest of the queue is dropped).
  void dispatch_received();

 private:
  struct delivery {
    bool activation = false;
    std::vector<std::uint8_t> data;
  };
  activated_handler on_activated;
  data_handler on_data;
  pin_reader read_pin;
  byte_sink emit;
  // What the client delivered during the last received_data (at most one read's worth of
  // records). Guarded by tls_client_mutex.
  std::vector<delivery> delivered;
};
