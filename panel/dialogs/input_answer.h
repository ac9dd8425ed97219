#pragma once
// The pure half of the server's input request: reading the message, the two text filters of the
// input box and the answer's bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct input_question {
  std::string prompt;
  bool numeric = false;
};

struct input_request_message {
  std::uint8_t answer_code = 0;
  std::vector<input_question> questions;  // the valid questions, in order
};

// Reads an input request; nullopt when it asks nothing (JSON that does not parse, no array "q", no
// 32-bit integer "c", no valid question).
std::optional<input_request_message> read_input_request(const std::uint8_t* payload, std::uint16_t size);

// The text cut just before its first character that is not a decimal digit, "." or ",".
std::string numeric_input_text(std::string_view text);
// The text cut to at most 255 bytes; a character that would straddle the limit is dropped whole.
std::string limited_input_text(std::string_view text);

// The value a numeric answer sends: the number at the start of the text times 100, truncated toward
// zero, low 32 bits. 0 when there is no number, it lies outside the normal doubles, or the product
// reaches 2^63. Never reads the locale.
std::uint32_t numeric_answer_value(std::string_view text);

struct input_answer_item {
  bool numeric = false;
  std::string text;  // as typed
};

// The largest payload a client frame carries.
inline constexpr std::size_t max_answer_size = 0xFFFF;

// The answer payload: 4 bytes little-endian per numeric answer, a length byte and the bytes per text
// answer (texts longer than 255 bytes are cut as the input box cuts them); nullopt when the whole
// would exceed max_answer_size.
std::optional<std::vector<std::uint8_t>> input_answer(const std::vector<input_answer_item>& answers);
