// Protects the scrambling operation (byte j with key byte j mod 8, little-endian, its own
// inverse), the per-thread copies (made plain once, one per thread, zeroed at thread end) and the
// built-in texts' limits.
#include "protocol/scrambled_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

// The test key's bytes run 0x11 to 0x88 from lowest to highest, so the position of each key byte
// shows in the output.
constexpr std::uint64_t key = 0x8877665544332211ULL;

// XOR over zeros exposes the key stream itself. Byte j gets key byte j mod 8, lowest first, so
// byte 8 starts again at 0x11 and byte 18 is 0x33.
TEST(xor_with_key64, zero_bytes_become_the_key_bytes_repeated_from_the_lowest) {
  std::vector<std::uint8_t> buffer(19, 0);
  xor_with_key64(buffer.data(), buffer.size(), key);
  const std::vector<std::uint8_t> expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22,
                                              0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33};
  EXPECT_EQ(buffer, expected);
}

// The lengths fall below, at and above multiples of 8, so a partial final key cycle is covered.
// The EXPECT_NE proves each length actually changed the bytes.
TEST(xor_with_key64, applying_it_twice_restores_the_bytes_for_every_length) {
  for (const std::size_t length : {1u, 7u, 8u, 9u, 16u, 60u, 97u}) {
    std::vector<std::uint8_t> original(length);
    std::iota(original.begin(), original.end(), std::uint8_t{0x30});
    auto buffer = original;
    xor_with_key64(buffer.data(), buffer.size(), key);
    EXPECT_NE(buffer, original) << length;
    xor_with_key64(buffer.data(), buffer.size(), key);
    EXPECT_EQ(buffer, original) << length;
  }
}

// Length 0 changes nothing, and length 9 changes bytes 0 to 8 only.
TEST(xor_with_key64, length_limits_the_bytes_changed) {
  std::vector<std::uint8_t> buffer(10, 0xAB);
  xor_with_key64(buffer.data(), 0, key);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(10, 0xAB));
  xor_with_key64(buffer.data(), 9, key);
  EXPECT_EQ(buffer[8], 0xAB ^ 0x11);  // byte 8 takes the lowest key byte again
  EXPECT_EQ(buffer[9], 0xAB);         // beyond the length: untouched
}

// Builds an 8-byte constant holding "abc" and zeros, scrambled with the test key, so unscrambling
// must give back a terminated "abc".
scrambled_constant<8> scrambled_abc() {
  scrambled_constant<8> text{{'a', 'b', 'c', 0, 0, 0, 0, 0}, key};
  xor_with_key64(text.bytes.data(), text.bytes.size(), text.key);
  return text;
}

// The operation is its own inverse, so unscrambling on every call would alternate between plain
// and scrambled text. The same pointer and the same text are required on each call.
TEST(thread_plain_text, is_plain_from_the_first_use_and_unscrambled_only_once) {
  thread_plain_text<8> copy(scrambled_abc());
  const char* first = copy.plain();
  EXPECT_STREQ(first, "abc");
  const char* again = copy.plain();  // a second unscrambling would scramble it again
  EXPECT_EQ(again, first);
  EXPECT_STREQ(again, "abc");
}

// Constructing in raw storage and destroying explicitly lets the test read the bytes after the
// destructor ran; all 8 must be zero.
TEST(thread_plain_text, destruction_overwrites_the_plain_text_with_zeros) {
  alignas(thread_plain_text<8>) unsigned char storage[sizeof(thread_plain_text<8>)];
  auto* copy = new (storage) thread_plain_text<8>(scrambled_abc());
  const char* plain = copy->plain();
  ASSERT_STREQ(plain, "abc");
  copy->~thread_plain_text<8>();
  const auto* bytes = reinterpret_cast<const unsigned char*>(plain);
  EXPECT_EQ(std::count(bytes, bytes + 8, 0), 8);
}

// Gives one getter's name, the getter itself, and the longest length its text may have.
struct text_limit {
  const char* name;
  const char* (*get)();
  std::size_t longest;
};

// Each getter must return a non-empty text within its limit. The fingerprint must be exactly 59
// characters with ':' at 2, 5, 8 and so on, which is 20 two-character groups joined by 19 colons.
TEST(scrambled_strings, built_in_texts_are_plain_and_within_their_sizes) {
  const text_limit limits[] = {{"server_host", server_host, 21},
                               {"pinned_server_name", pinned_server_name, 26},
                               {"pinned_server_fingerprint", pinned_server_fingerprint, 59}};
  for (const auto& limit : limits) {
    const std::string text = limit.get();
    EXPECT_FALSE(text.empty()) << limit.name;
    EXPECT_LE(text.size(), limit.longest) << limit.name;
  }
  const std::string fingerprint = pinned_server_fingerprint();
  ASSERT_EQ(fingerprint.size(), 59u);
  for (std::size_t i = 2; i < fingerprint.size(); i += 3) EXPECT_EQ(fingerprint[i], ':');
}

// The eight server texts, indexed by code 0 to 7, must already be set when the test runs, each
// non-empty and within its bound.
TEST(scrambled_strings, server_texts_are_filled_before_main_within_their_sizes) {
  const std::size_t longest[8] = {17, 46, 21, 21, 58, 94, 96, 33};
  for (int code = 0; code < 8; ++code) {
    ASSERT_NE(server_texts[code], nullptr) << code;
    const std::size_t length = std::strlen(server_texts[code]);
    EXPECT_GT(length, 0u) << code;
    EXPECT_LE(length, longest[code]) << code;
  }
}

// Repeated calls on one thread return the same pointer: the first call makes the copy, and later
// calls reuse it.
TEST(scrambled_strings, a_thread_gets_the_same_buffer_on_every_use) {
  const char* first = pinned_server_name();
  EXPECT_EQ(pinned_server_name(), first);
  EXPECT_STREQ(pinned_server_name(), first);
}

// Other threads must get pointers different from the main thread's. A thread's text must stay
// intact while a different thread ends and that thread's copy is wiped.
TEST(scrambled_strings, each_thread_has_its_own_copy_and_keeps_it_when_another_ends) {
  const std::string expected = server_host();
  const char* main_copy = server_host();

  std::promise<const char*> first_copy;
  std::thread first([&] { first_copy.set_value(server_host()); });
  const char* first_pointer = first_copy.get_future().get();
  first.join();  // the first thread's copy is wiped now

  std::promise<void> ended;
  std::string second_text_after;
  const char* second_pointer = nullptr;
  std::thread second([&] {
    second_pointer = server_host();
    // The second thread waits here until the third has ended, then reads its own copy again.
    ended.get_future().wait();
    second_text_after = server_host();
  });
  std::thread third([] { (void)server_host(); });
  third.join();  // another thread ends while the second still holds its copy
  ended.set_value();
  second.join();

  // These checks compare only against the main thread's pointer, because storage freed by an ended
  // thread may be reused by a later one.
  EXPECT_NE(first_pointer, main_copy);
  EXPECT_NE(second_pointer, main_copy);
  EXPECT_EQ(second_text_after, expected);
  EXPECT_STREQ(server_host(), expected.c_str());  // the main thread's copy is untouched
}

}  // namespace
