#pragma once
// The tool's client identity for the TLS handshake, read at run time from the user's configuration
// folder, and the system's root store offered as trusted authorities.
#include <botan/certstor.h>
#include <botan/credentials_manager.h>

#include <filesystem>
#include <memory>
#include <string>

// $XDG_CONFIG_HOME/kaldrion (default ~/.config/kaldrion); never fails.
std::filesystem::path client_identity_folder();
std::filesystem::path client_certificate_path();  // .../client-certificate.der
std::filesystem::path client_key_path();          // .../client-key.der

// Empty when both identity files can be read; otherwise a sentence for the user that names the
// missing or unreadable file.
std::string client_identity_problem();

// Construction opens the system's root store; a system without one (no CA bundle) gets an empty
// store instead, since the server is accepted by its pin alone. Never throws for a missing store.
// cert_chain and private_key_for read the identity files at every call and throw when a file
// cannot be read or parsed, which ends the handshake; a file that exists but does not parse is
// named on stderr once, with the reason, until it parses again.
class Client_Credentials : public Botan::Credentials_Manager {
 public:
  Client_Credentials();
  ~Client_Credentials() override;

  std::vector<Botan::Certificate_Store*> trusted_certificate_authorities(
      const std::string& type, const std::string& context) override;
  std::vector<Botan::X509_Certificate> cert_chain(
      const std::vector<std::string>& cert_key_types,
      const std::vector<Botan::AlgorithmIdentifier>& cert_signature_schemes,
      const std::string& type, const std::string& context) override;
  std::shared_ptr<Botan::Private_Key> private_key_for(const Botan::X509_Certificate& cert,
                                                      const std::string& type,
                                                      const std::string& context) override;

 private:
  std::unique_ptr<Botan::Certificate_Store> system_store;
};
