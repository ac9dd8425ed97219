#pragma once
// A stand-in for the session's TLS client that records what reaches it: every send, every close.
// Published as tls_client for its lifetime, so send_frame and the dongle reader write into it and
// a test sees exactly which calls got through their checks.
//
//   test_support::counting_channel channel;   // not active: as during the handshake
//   send_frame(cmd_run_data, nullptr, 0);
//   EXPECT_TRUE(channel.sent().empty());
#include <botan/tls_channel.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace test_support {

class counting_channel final : public Botan::TLS::Channel {
 public:
  // Publishes itself as tls_client; `active` is what is_active reports until changed.
  explicit counting_channel(bool active = false);
  ~counting_channel() override;
  counting_channel(const counting_channel&) = delete;
  counting_channel& operator=(const counting_channel&) = delete;

  void set_active(bool active);
  // Each send that reached the channel, in order.
  std::vector<std::vector<std::uint8_t>> sent();
  int closes();
  // How often is_active was asked: each is one session test of a caller.
  int activity_tests();

  std::size_t from_peer(std::span<const std::uint8_t> data) override;
  void to_peer(std::span<const std::uint8_t> data) override;
  void send_alert(const Botan::TLS::Alert& alert) override;
  void send_warning_alert(Botan::TLS::Alert::Type type) override;
  void send_fatal_alert(Botan::TLS::Alert::Type type) override;
  void close() override;
  bool is_handshake_complete() const override;
  bool is_active() const override;
  bool is_closed() const override;
  bool is_closed_for_reading() const override;
  bool is_closed_for_writing() const override;
  std::vector<Botan::X509_Certificate> peer_cert_chain() const override;
  std::shared_ptr<const Botan::Public_Key> peer_raw_public_key() const override;
  std::optional<std::string> external_psk_identity() const override;
  Botan::SymmetricKey key_material_export(std::string_view label, std::string_view context,
                                          std::size_t length) const override;
  void renegotiate(bool force_full_renegotiation) override;
  void update_traffic_keys(bool request_peer_update) override;
  bool secure_renegotiation_supported() const override;
  bool timeout_check() override;
  std::string application_protocol() const override;

 private:
  mutable std::mutex mutex_;
  bool active_;
  bool closed_ = false;
  int closes_ = 0;
  mutable int activity_tests_ = 0;
  std::vector<std::vector<std::uint8_t>> sent_;
};

}  // namespace test_support
