// Test helper: loads the client key through Client_Credentials several times while every block
// the process frees is searched for the key's private scalar. Exits 0 when no released block held
// it, 1 when one did, 2 when the key could not be loaded. Reads the identity from
// $XDG_CONFIG_HOME/kaldrion like the tool.
#include <malloc.h>

#include <botan/ecdsa.h>
#include <botan/x509cert.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "connection/client_credentials.h"

extern "C" void __libc_free(void* pointer);

namespace {

std::atomic<bool> watching{false};
std::atomic<int> residues{0};
unsigned char secret[32];

}  // namespace

// Every free of the process passes here, including operator delete and the library's own.
extern "C" void free(void* pointer) {
  if (pointer != nullptr && watching.load(std::memory_order_relaxed)) {
    if (::memmem(pointer, ::malloc_usable_size(pointer), secret, sizeof secret) != nullptr)
      residues.fetch_add(1, std::memory_order_relaxed);
  }
  __libc_free(pointer);
}

int main() {
  try {
    Client_Credentials credentials;
    const Botan::X509_Certificate certificate(client_certificate_path().string());
    {
      const auto key = credentials.private_key_for(certificate, "tls-client", "");
      const auto* ecdsa = dynamic_cast<const Botan::ECDSA_PrivateKey*>(key.get());
      if (ecdsa == nullptr) return 2;
      ecdsa->private_value().serialize_to(secret);
    }
    std::vector<std::shared_ptr<Botan::Private_Key>> keys;
    keys.reserve(3);
    watching = true;
    for (int i = 0; i < 3; ++i) keys.push_back(credentials.private_key_for(certificate, "tls-client", ""));
    watching = false;
    std::printf("%d released blocks held the key\n", residues.load());
    return residues.load() == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 2;
  }
}
