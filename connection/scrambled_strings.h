#pragma once
// Built-in texts kept scrambled in the executable and made plain once per thread, in memory of that
// thread, which is zeroed when the thread ends.
#include <cstdint>

// Scrambles or unscrambles in place: byte j is XORed with byte (j mod 8) of the key, little-endian.
void xor_with_key64(std::uint8_t* buffer, std::uint64_t length, std::uint64_t key);

// Plain, zero-terminated texts in the calling thread's own buffer.
const char* server_host();
const char* pinned_server_name();
const char* pinned_server_fingerprint();

// The eight server notice texts, made plain on the main thread before main runs.
extern const char* server_texts[8];
