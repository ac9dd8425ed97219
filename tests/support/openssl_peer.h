#pragma once
// OpenSSL as a foreign TLS peer: certificates made with the openssl command in a private temporary
// folder, and an `openssl s_server` process on a loopback port whose output the test reads.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct made_certificate {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PKCS#8 PEM
  std::string sha1_fingerprint;       // "AB:CD:...", as openssl prints it
};

class openssl_workshop {
 public:
  openssl_workshop();  // makes a fresh temporary folder
  ~openssl_workshop(); // removes it
  openssl_workshop(const openssl_workshop&) = delete;
  openssl_workshop& operator=(const openssl_workshop&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // A self-signed P-256 certificate with the subject given in openssl's "/A=x/B=y" form, the
  // attributes in that order; valid from now for a year unless start and end ("YYYYMMDDhhmmssZ")
  // are given.
  made_certificate self_signed(const std::string& name, const std::string& subject,
                               const std::string& start = "", const std::string& end = "");
  // A certificate for subject signed by issuer (CA extensions when ca is true).
  made_certificate signed_by(const std::string& name, const std::string& subject,
                             const made_certificate& issuer, bool ca);

 private:
  made_certificate finish(const std::string& name);
  std::filesystem::path folder_;
  int serial_ = 1;
};

// Runs openssl with the arguments in folder; returns its exit status (-1 when it could not start).
int run_openssl(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

// A free TCP port on 127.0.0.1 (bound once and released).
int free_loopback_port();

class openssl_server {
 public:
  // Starts `openssl s_server -accept 127.0.0.1:<port> -cert .. -key .. <extra>` and waits until it
  // listens. Its standard input is a pipe (lines written there are sent to the client).
  openssl_server(const openssl_workshop& workshop, const made_certificate& certificate,
                 const std::vector<std::string>& extra);
  ~openssl_server();  // kills the process
  openssl_server(const openssl_server&) = delete;
  openssl_server& operator=(const openssl_server&) = delete;

  int port() const { return port_; }
  bool listening() const { return listening_; }
  // Writes text to the server's standard input.
  void type(const std::string& text);
  // Everything the server printed so far (standard output and error).
  std::string output() const;
  // Waits (at most timeout_ms) until output() contains text.
  bool wait_for_output(const std::string& text, int timeout_ms = 10000) const;
  // Ends the server process now.
  void stop();

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  bool listening_ = false;
  std::filesystem::path log_;
};

}  // namespace test_support
