// Protects the reading of the server's JSON messages against hostile payloads: only a whole
// byte-order mark at the very start is skipped, no depth of nesting in a payload of the largest
// size ends the process even on a thread with a small stack, and no reader looks past the
// payload's last byte (each payload sits in a heap block of exactly its size, so the sanitizer build
// sees any read beyond it). Every message reader (tables, alarm lists, choice lists, input
// requests) is fed the same payloads.
#include "panel/json_payload.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/dialogs/choice_list.h"
#include "panel/dialogs/input_answer.h"
#include "panel/server_windows/alarm_list.h"
#include "panel/server_windows/table_message.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t largest_payload = 65520;
constexpr std::size_t small_stack = 256 * 1024;

// Runs work on a new thread with a stack of small_stack bytes and waits for it to end.
void run_on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, small_stack), 0);
  const auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A payload's bytes in a heap block of exactly their count.
struct exact_payload {
  explicit exact_payload(const std::string& bytes)
      : size(bytes.size()), data(std::make_unique<std::uint8_t[]>(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), data.get());
  }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> data;
};

struct message_reader {
  const char* name;
  std::string before_json;  // bytes in front of the JSON text
  bool reads_any_root;      // a root without the members the message needs still gives a message
  std::function<bool(const std::uint8_t*, std::uint16_t)> reads;
  std::string whole;  // one complete message
};

const std::vector<message_reader>& message_readers() {
  static const std::vector<message_reader> readers = {
      {"table", "", true,
       [](const std::uint8_t* p, std::uint16_t n) { return read_table_message(p, n).has_value(); },
       R"({"t":"T","d":{"S":[{"n":"a","v":1.5},{"n":"b","v":"x"}]},"i":7,"c":3})"},
      {"alarm list", "", true,
       [](const std::uint8_t* p, std::uint16_t n) { return read_alarm_list(p, n).has_value(); },
       R"([{"m":"a","s":"b","e":"c"},{"m":"d","s":"e","e":"f"}])"},
      {"choice list", "\x07", false,
       [](const std::uint8_t* p, std::uint16_t n) { return read_choice_message(p, n).has_value(); },
       "\x07" R"({"a":[{"i":1,"d":"A"},{"i":2,"d":"B"}]})"},
      {"input request", "", false,
       [](const std::uint8_t* p, std::uint16_t n) { return read_input_request(p, n).has_value(); },
       R"({"c":1,"q":[{"n":true,"q":"x"},{"n":false,"q":"y"}]})"},
  };
  return readers;
}

// Text repeated until it holds count bytes (the last copy cut short).
std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  while (out.size() < count) out += text;
  out.resize(count);
  return out;
}

// Nested to the full depth a payload of the largest size holds after the reader's leading bytes.
std::string open_brackets(std::size_t room) { return std::string(room, '['); }
std::string open_objects(std::size_t room) { return repeated(R"({"x":)", room); }
std::string closed_brackets(std::size_t room) { return std::string(room / 2, '[') + std::string(room / 2, ']'); }
std::string closed_objects(std::size_t room) {
  const std::size_t depth = (room - 1) / 6;  // {"x": and } per level, and the innermost value
  return repeated(R"({"x":)", depth * 5) + "0" + std::string(depth, '}');
}

TEST(json_payload, only_a_whole_byte_order_mark_at_the_very_start_is_skipped) {
  struct mark_case {
    std::string bytes;
    bool parses;
  };
  const mark_case cases[] = {
      {"\xEF\xBB\xBF{}", true},
      {"\xEF\xBB\xBF[]", true},
      {"\xEF\xBB\xBF  {}", true},
      {"\xBF" "0", false},
      {"\xEF{}", false},
      {"\xBB\xBF[]", false},
      {"\xEF\xBB{}", false},
      {"\xEF\xBF{}", false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
      {" \xEF\xBB\xBF{}", false},
      {"\xEF\xBB\xBF", false},
      {"\xEF\xBB\xBF\0{}"s, false},
  };
  for (const auto& c : cases) {
    const exact_payload payload(c.bytes);
    EXPECT_EQ(parse_json_payload(payload.data.get(), payload.size).has_value(), c.parses) << "payload: " << c.bytes;
  }
  const auto kept = parse_json_payload(reinterpret_cast<const std::uint8_t*>("[\"\xEF\xBB\xBF\"]"), 7);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->GetArray()[0].GetStringLength(), 3u) << "a mark inside a string is text";
}

TEST(json_payload, every_reader_survives_the_deepest_nesting_on_a_small_stack_and_refuses_stray_marks) {
  struct nesting_case {
    const char* what;
    std::function<std::string(std::size_t)> json;  // JSON text filling the room it is given
    bool parses;
  };
  const nesting_case cases[] = {
      {"unclosed brackets", open_brackets, false},
      {"unclosed objects", open_objects, false},
      {"closed brackets", closed_brackets, true},
      {"closed objects", closed_objects, true},
      {"a stray mark byte", [](std::size_t) { return "\xBF" "0"s; }, false},
      {"a cut mark", [](std::size_t) { return "\xEF\x7B\x7D"s; }, false},
      {"a mark without its first byte", [](std::size_t) { return "\xBB\xBF\x5B\x5D"s; }, false},
      {"a whole mark", [](std::size_t) { return "\xEF\xBB\xBF{}"s; }, true},
  };
  for (const auto& reader : message_readers()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reader.name) + ", " + c.what);
      const exact_payload payload(reader.before_json + c.json(largest_payload - reader.before_json.size()));
      ASSERT_LE(payload.size, largest_payload);
      bool read = false;
      run_on_small_stack([&] { read = reader.reads(payload.data.get(), static_cast<std::uint16_t>(payload.size)); });
      EXPECT_EQ(read, c.parses && reader.reads_any_root);
    }
  }
}

TEST(json_payload, every_reader_takes_a_whole_message_and_no_part_of_one) {
  for (const auto& reader : message_readers()) {
    SCOPED_TRACE(reader.name);
    const exact_payload whole(reader.whole);
    EXPECT_TRUE(reader.reads(whole.data.get(), static_cast<std::uint16_t>(whole.size)));
    for (std::size_t size = 0; size < reader.whole.size(); ++size) {
      const exact_payload part(reader.whole.substr(0, size));
      EXPECT_FALSE(reader.reads(part.data.get(), static_cast<std::uint16_t>(part.size))) << size << " bytes";
    }
  }
}

}  // namespace
