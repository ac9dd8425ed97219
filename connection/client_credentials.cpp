#include "connection/client_credentials.h"

#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/secmem.h>
#include <botan/x509cert.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Reads a whole file straight into the caller's buffer (no stream buffer keeps a copy);
// false when it cannot be opened or read.
template <typename Buffer>
bool read_whole_file(const std::filesystem::path& path, Buffer& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = false;
      } else {
        done += static_cast<std::size_t>(got);
      }
    }
  }
  ::close(fd);
  return ok;
}

std::string file_problem(const std::filesystem::path& path, const char* what) {
  if (::access(path.c_str(), F_OK) != 0)
    return std::string("The client ") + what + " file " + path.string() + " is missing.";
  Botan::secure_vector<std::uint8_t> bytes;  // may be the key: wiped when released
  if (!read_whole_file(path, bytes) || bytes.empty())
    return std::string("The client ") + what + " file " + path.string() + " cannot be read.";
  return {};
}

}  // namespace

std::filesystem::path client_identity_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "kaldrion";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".config" / "kaldrion";
}

std::filesystem::path client_certificate_path() { return client_identity_folder() / "client-certificate.der"; }
std::filesystem::path client_key_path() { return client_identity_folder() / "client-key.der"; }

std::string client_identity_problem() {
  std::string problem = file_problem(client_certificate_path(), "certificate");
  if (problem.empty()) problem = file_problem(client_key_path(), "key");
  return problem;
}

Client_Credentials::Client_Credentials() = default;
Client_Credentials::~Client_Credentials() = default;

std::vector<Botan::Certificate_Store*> Client_Credentials::trusted_certificate_authorities(const std::string&,
                                                                                           const std::string&) {
  return {&system_store};
}

std::vector<Botan::X509_Certificate> Client_Credentials::cert_chain(const std::vector<std::string>&,
                                                                    const std::vector<Botan::AlgorithmIdentifier>&,
                                                                    const std::string&, const std::string&) {
  std::vector<std::uint8_t> bytes;
  if (!read_whole_file(client_certificate_path(), bytes))
    throw std::runtime_error("the client certificate cannot be read");
  return {Botan::X509_Certificate(bytes)};
}

std::shared_ptr<Botan::Private_Key> Client_Credentials::private_key_for(const Botan::X509_Certificate&,
                                                                        const std::string&, const std::string&) {
  Botan::secure_vector<std::uint8_t> key_bytes;  // wiped when released
  if (!read_whole_file(client_key_path(), key_bytes)) throw std::runtime_error("the client key cannot be read");
  Botan::DataSource_Memory source(key_bytes);
  return std::shared_ptr<Botan::Private_Key>(Botan::PKCS8::load_key(source));
}
