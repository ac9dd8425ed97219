// Test helper: searches every block the process frees for secrets while the tool handles them.
// First the client key's private scalar while Client_Credentials loads the key several times;
// then the two built-in pins while a connection thread starts sessions (in a network namespace
// of its own, so nothing answers) and checks a server certificate against the pin. Exits 0 when
// no released block held a secret, 1 when one did, 2 when the key could not be loaded, 3 when it
// cannot run here (no network namespace, or the sanitizer's allocator in place of free). Reads
// the identity from $XDG_CONFIG_HOME/kaldrion like the tool.
#include <malloc.h>
#include <sched.h>

#include <botan/ecdsa.h>
#include <botan/tls_policy.h>
#include <botan/x509cert.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "connection/client_credentials.h"
#include "connection/tls_callbacks.h"
#include "connection/tls_session.h"
#include "protocol/scrambled_strings.h"

extern "C" void __libc_free(void* pointer);

namespace {

std::atomic<bool> watching{false};
std::atomic<int> residues{0};
constexpr std::size_t secret_room = 64;
unsigned char secrets[2][secret_room];
std::size_t secret_sizes[2] = {0, 0};

void watch_for(int slot, const void* secret, std::size_t size) {
  std::memcpy(secrets[slot], secret, size);
  secret_sizes[slot] = size;
}

bool holds_secret(const void* block, std::size_t size) {
  for (int slot = 0; slot < 2; ++slot)
    if (secret_sizes[slot] != 0 && ::memmem(block, size, secrets[slot], secret_sizes[slot]) != nullptr) return true;
  return false;
}

// Sessions and certificate checks on a thread of their own, as on the connection thread: the
// pins must stay in that thread's buffers, never copied into memory that is released.
int pin_residues(const Botan::X509_Certificate& not_the_server) {
  const std::string_view name = pinned_server_name();
  const std::string_view fingerprint = pinned_server_fingerprint();
  watch_for(0, name.data(), name.size());
  watch_for(1, fingerprint.data(), fingerprint.size());
  residues = 0;
  watching = true;
  std::thread connection([&] {
    for (int i = 0; i < 3; ++i)
      run_server_session([] {}, [](std::span<const std::uint8_t>) {});  // nothing listens: -1
    OurCallbacks callbacks([] {}, [](std::span<const std::uint8_t>) {}, built_in_pin);
    const Botan::TLS::Policy policy;
    for (int i = 0; i < 3; ++i) {
      try {
        callbacks.tls_verify_cert_chain({not_the_server}, {}, {}, Botan::Usage_Type::TLS_SERVER_AUTH,
                                        "localhost", policy);
      } catch (const std::exception&) {
        // Refused, as it must be.
      }
    }
  });
  connection.join();
  watching = false;
  return residues.load();
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Every free of the process passes here, including operator delete and the library's own.
extern "C" void free(void* pointer) {
  if (pointer != nullptr && watching.load(std::memory_order_relaxed)) {
    if (holds_secret(pointer, ::malloc_usable_size(pointer))) residues.fetch_add(1, std::memory_order_relaxed);
  }
  __libc_free(pointer);
}
#endif

int main() {
#if defined(__SANITIZE_ADDRESS__)
  std::printf("skipped: the address sanitizer's allocator stands in for free\n");
  return 3;
#endif
  // Before any thread exists: a network of its own, where localhost refuses every connection.
  if (::unshare(CLONE_NEWNET) != 0) {
    std::printf("skipped: no network namespace\n");
    return 3;
  }
  try {
    Client_Credentials credentials;
    const Botan::X509_Certificate certificate(client_certificate_path().string());
    {
      const auto key = credentials.private_key_for(certificate, "tls-client", "");
      const auto* ecdsa = dynamic_cast<const Botan::ECDSA_PrivateKey*>(key.get());
      if (ecdsa == nullptr) return 2;
      unsigned char scalar[32];
      ecdsa->private_value().serialize_to(scalar);
      watch_for(0, scalar, sizeof scalar);
    }
    std::vector<std::shared_ptr<Botan::Private_Key>> keys;
    keys.reserve(3);
    watching = true;
    for (int i = 0; i < 3; ++i) keys.push_back(credentials.private_key_for(certificate, "tls-client", ""));
    watching = false;
    const int key_residues = residues.load();
    std::printf("%d released blocks held the key\n", key_residues);
    const int pin_blocks = pin_residues(certificate);
    std::printf("%d released blocks held a pin\n", pin_blocks);
    return key_residues == 0 && pin_blocks == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 2;
  }
}
