/*
 * Supplies the TLS client identity from two DER files under the user's configuration folder, and
 * the system root store as trusted authorities. client_identity_problem checks beforehand that
 * both files exist and read as non-empty, naming the first one that does not. cert_chain and
 * private_key_for reread and parse the files at every call and throw on failure. Parse failures go
 * to one process-wide reporter that prints each distinct message to stderr once and forgets it
 * when that file parses again.
 */
#include "connection/client_credentials.h"

#include <botan/certstor_system.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/secmem.h>
#include <botan/x509cert.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {

// Reads a whole file straight into the caller's buffer (no stream buffer keeps a copy);
// false when it cannot be opened or read.
template <typename Buffer>
bool read_whole_file(const std::filesystem::path& path, Buffer& bytes) {
  // O_CLOEXEC keeps the descriptor out of any process started while it is open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  // Only regular files are read; for anything else the result is false and the buffer is left
  // untouched.
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (ok) {
    // The size is taken once from fstat, so a file that shrinks meanwhile makes read return 0
    // early and the call fails.
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      // An interrupted read retries at the same offset.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = false;
      } else {
        done += static_cast<std::size_t>(got);
      }
    }
  }
  ::close(fd);
  // On false the buffer may hold a partial read, so callers use it only on true.
  return ok;
}

std::string file_problem(const std::filesystem::path& path, const char* what) {
  // access separates a missing file from an unreadable one; a zero-byte file also counts as
  // unreadable.
  if (::access(path.c_str(), F_OK) != 0)
    return std::string("The client ") + what + " file " + path.string() + " is missing.";
  Botan::secure_vector<std::uint8_t> bytes;  // may be the key: wiped when released
  if (!read_whole_file(path, bytes) || bytes.empty())
    return std::string("The client ") + what + " file " + path.string() + " cannot be read.";
  // The empty string means no problem; the file is read here, not parsed.
  return {};
}

// The system's roots, or an empty store where the system has none: the roots are offered to the
// library but never consulted, as the pin decides.
std::unique_ptr<Botan::Certificate_Store> open_system_store() {
  try {
    return std::make_unique<Botan::System_Certificate_Store>();
  } catch (const std::exception&) {
    // When the system store's constructor throws, an empty store stands in, so construction does
    // not fail for that.
    return std::make_unique<Botan::Certificate_Store_In_Memory>();
  }
}

// Says on stderr which identity file does not parse and why, once while the problem lasts: the
// session loop retries every few seconds and would otherwise repeat it (or, without this, stay
// silent). A file that parses again clears it.
class parse_problem_reporter {
 public:
  void failed(const std::filesystem::path& path, const char* what, const std::exception& e) {
    // The whole line is the key: the same file failing for the same reason prints once, while
    // another reason or file prints and replaces it.
    const std::string line = std::string("Kaldrion: the client ") + what + " file " + path.string() +
                             " cannot be read: " + e.what() + "\n";
    const std::lock_guard lock(mutex_);
    if (line == last_) return;
    last_ = line;
    std::fputs(line.c_str(), stderr);
  }
  void parsed(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    // The match needs " file <path> ", so a good certificate does not clear a pending key message.
    if (last_.find(" file " + path.string() + " ") != std::string::npos) last_.clear();
  }

 private:
  std::mutex mutex_;
  std::string last_;
};

parse_problem_reporter& parse_problems() {
  static parse_problem_reporter reporter;
  return reporter;
}

}  // namespace

std::filesystem::path client_identity_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; without HOME the result is the relative path
  // .config/kaldrion.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "kaldrion";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".config" / "kaldrion";
}

std::filesystem::path client_certificate_path() { return client_identity_folder() / "client-certificate.der"; }
std::filesystem::path client_key_path() { return client_identity_folder() / "client-key.der"; }

std::string client_identity_problem() {
  std::string problem = file_problem(client_certificate_path(), "certificate");
  // The key is checked only when the certificate is fine, so one problem is named at a time.
  if (problem.empty()) problem = file_problem(client_key_path(), "key");
  return problem;
}

Client_Credentials::Client_Credentials() : system_store(open_system_store()) {}
Client_Credentials::~Client_Credentials() = default;

std::vector<Botan::Certificate_Store*> Client_Credentials::trusted_certificate_authorities(const std::string&,
                                                                                           const std::string&) {
  // The same store is returned for every type and context.
  return {system_store.get()};
}

std::vector<Botan::X509_Certificate> Client_Credentials::cert_chain(const std::vector<std::string>&,
                                                                    const std::vector<Botan::AlgorithmIdentifier>&,
                                                                    const std::string&, const std::string&) {
  const std::filesystem::path path = client_certificate_path();
  std::vector<std::uint8_t> bytes;
  // A read failure throws a plain runtime_error; only parse failures reach the reporter.
  if (!read_whole_file(path, bytes)) throw std::runtime_error("the client certificate cannot be read");
  try {
    Botan::X509_Certificate certificate(bytes);
    parse_problems().parsed(path);
    return {certificate};
  } catch (const std::exception& e) {
    parse_problems().failed(path, "certificate", e);
    // The original exception is rethrown, so the handshake ends with it.
    throw;
  }
}

std::shared_ptr<Botan::Private_Key> Client_Credentials::private_key_for(const Botan::X509_Certificate&,
                                                                        const std::string&, const std::string&) {
  const std::filesystem::path path = client_key_path();
  Botan::secure_vector<std::uint8_t> key_bytes;  // wiped when released
  if (!read_whole_file(path, key_bytes)) throw std::runtime_error("the client key cannot be read");
  try {
    Botan::DataSource_Memory source(key_bytes);
    std::shared_ptr<Botan::Private_Key> key(Botan::PKCS8::load_key(source));
    parse_problems().parsed(path);
    return key;
  } catch (const std::exception& e) {
    parse_problems().failed(path, "key", e);
    throw;
  }
}
