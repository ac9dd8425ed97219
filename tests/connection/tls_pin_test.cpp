// Protects the server certificate pin: exactly one certificate, its last subject attribute equal
// byte for byte, its SHA-1 fingerprint equal character for character; every other chain is
// refused with bad_certificate, and nothing else (dates, issuer) is looked at. Also that the
// callbacks hand data and activation upwards only when dispatched, once each, in order.
#include <gtest/gtest.h>

#include <botan/tls_exceptn.h>

#include <string>
#include <thread>
#include <vector>

#include "connection/tls_callbacks.h"
#include "support/openssl_peer.h"

namespace {

using test_support::made_certificate;

// Reads the certificate from the file path the workshop wrote.
Botan::X509_Certificate load(const made_certificate& made) {
  return Botan::X509_Certificate(made.certificate.string());
}

// Each certificate probes one pin rule. plain has CN as its last subject attribute, while not_last
// puts CN first. expired has a validity window only in 2020. empty has no subject attributes, and
// utf8 has a non-ASCII CN.
class tls_pin : public ::testing::Test {
 protected:
  void SetUp() override {
    plain = workshop.self_signed("plain", "/C=DE/O=Other/CN=pinned.example");
    not_last = workshop.self_signed("notlast", "/CN=pinned.example/O=Other");
    expired = workshop.self_signed("expired", "/CN=pinned.example", "20200101000000Z", "20210101000000Z");
    empty = workshop.self_signed("empty", "/");
    utf8 = workshop.self_signed("utf8", "/CN=Wärme Übergabe");
  }
  test_support::openssl_workshop workshop;
  made_certificate plain, not_last, expired, empty, utf8;
};

// The lower-case copy of the SHA-1 fingerprint and the SHA-256 fingerprint are both refused, so
// only the exact SHA-1 text matches. The expired certificate is accepted, because dates are not
// checked.
TEST_F(tls_pin, accepts_only_the_exact_single_certificate) {
  const auto p = load(plain);
  const std::string fp = plain.sha1_fingerprint;
  const std::string sha256 = Botan::X509_Certificate(p).fingerprint("SHA-256");
  std::string lower = fp;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct pin_case {
    const char* what;
    std::vector<Botan::X509_Certificate> chain;
    server_pin pin;
    bool accepted;
  };
  const pin_case cases[] = {
      {"matching", {p}, {"pinned.example", fp}, true},
      {"empty chain", {}, {"pinned.example", fp}, false},
      {"leaf plus another certificate", {p, load(not_last)}, {"pinned.example", fp}, false},
      {"name in a non-last attribute", {load(not_last)}, {"pinned.example", not_last.sha1_fingerprint}, false},
      {"name with other case", {p}, {"Pinned.example", fp}, false},
      {"name with trailing space", {p}, {"pinned.example ", fp}, false},
      {"name prefix", {p}, {"pinned", fp}, false},
      {"lower-case fingerprint", {p}, {"pinned.example", lower}, false},
      {"fingerprint without colons", {p}, {"pinned.example", sha256}, false},
      {"expired but matching", {load(expired)}, {"pinned.example", expired.sha1_fingerprint}, true},
      {"subject without attributes", {load(empty)}, {"", empty.sha1_fingerprint}, false},
      {"UTF-8 name byte for byte", {load(utf8)}, {"Wärme Übergabe", utf8.sha1_fingerprint}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_certificate_matches(c.chain, c.pin), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_NO_THROW(check_server_pin(c.chain, c.pin)) << c.what;
    } else {
      // Each refused chain must throw from check_server_pin, with alert type BadCertificate and an
      // empty message. Returning normally counts as a failure.
      try {
        check_server_pin(c.chain, c.pin);
        ADD_FAILURE() << c.what << ": not refused";
      } catch (const Botan::TLS::TLS_Exception& e) {
        EXPECT_EQ(e.type(), Botan::TLS::Alert::BadCertificate) << c.what;
        EXPECT_STREQ(e.what(), "") << c.what;
      }
    }
  }
}

// Alert, activation and two records are fed in before any handler may run. A single
// dispatch_received then hands over "activated" followed by the records joined into "abc", and a
// second dispatch hands over nothing.
TEST_F(tls_pin, callbacks_hand_data_and_activation_to_their_handlers_in_order_once_dispatched) {
  std::vector<std::string> events;
  OurCallbacks callbacks([&] { events.push_back("activated"); },
                         [&](std::span<const std::uint8_t> d) { events.emplace_back(d.begin(), d.end()); },
                         [this] { return server_pin{"pinned.example", plain.sha1_fingerprint}; });
  const auto record = [&](const std::string& text) {
    callbacks.tls_record_received(7, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  // A close_notify alert is fed first to show that alerts reach no handler.
  callbacks.tls_alert(Botan::TLS::Alert(Botan::TLS::Alert::CloseNotify));
  callbacks.tls_session_activated();
  record("ab");
  record("c");
  // Inside the client's processing nothing runs yet: the handlers run outside its lock.
  EXPECT_TRUE(events.empty());
  callbacks.dispatch_received();
  EXPECT_EQ(events, (std::vector<std::string>{"activated", "abc"})) << "an alert calls no handler";
  EXPECT_EQ(session_opening_thread, std::thread::id{}) << "the opening is over once its handler returned";
  callbacks.dispatch_received();
  EXPECT_EQ(events.size(), 2u) << "each delivery is handed over once";
}

}  // namespace
