// Test helper that links every scrambled text: it prints the length of each plain text, so the
// plain-text scan can check a program that certainly holds the scrambled constants.
#include <cstdio>
#include <cstring>

#include "protocol/scrambled_strings.h"

int main() {
  std::printf("%zu %zu %zu", std::strlen(server_host()), std::strlen(pinned_server_name()),
              std::strlen(pinned_server_fingerprint()));
  for (const char* text : server_texts) std::printf(" %zu", std::strlen(text));
  std::printf("\n");
  return 0;
}
