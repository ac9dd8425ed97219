/*
 * Pure helpers for the input request. read_input_request picks the valid questions out of the
 * JSON, and the two text filters shape what the input box holds. input_answer encodes the typed
 * answers into one payload, passing numbers through numeric_answer_value.
 */
#include "panel/dialogs/input_answer.h"

#include <charconv>
#include <cmath>

#include "panel/json_payload.h"

namespace {

constexpr std::size_t max_text_bytes = 255;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of the text: digits with at most one ".", at least one digit.
std::string_view leading_number(std::string_view text) {
  // Stops at the first other character or a second "."; "1.2.3x" gives "1.2", and "." alone gives
  // empty because no digit was seen.
  std::size_t end = 0;
  bool point = false, digit = false;
  for (; end < text.size(); ++end) {
    if (is_digit(text[end])) {
      digit = true;
    } else if (text[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return digit ? text.substr(0, end) : std::string_view{};
}

}  // namespace

std::optional<input_request_message> read_input_request(const std::uint8_t* payload, std::uint16_t size) {
  const auto doc = parse_json_payload(payload, size);
  if (!doc) return std::nullopt;
  const auto* questions = json_member(*doc, "q");
  const auto code = json_int32(json_member(*doc, "c"));
  if (questions == nullptr || !questions->IsArray() || !code) return std::nullopt;
  input_request_message m;
  // Only the low 8 bits of "c" are kept, so 258 gives code 2.
  m.answer_code = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*code) & 0xFF);
  for (const auto& q : questions->GetArray()) {
    const auto* numeric = json_member(q, "n");
    auto prompt = json_text(json_member(q, "q"));
    if (numeric == nullptr || !numeric->IsBool() || !prompt) continue;
    m.questions.push_back({std::move(*prompt), numeric->GetBool()});
  }
  if (m.questions.empty()) return std::nullopt;
  return m;
}

std::string numeric_input_text(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == ',')) ++end;
  return std::string(text.substr(0, end));
}

std::string limited_input_text(std::string_view text) {
  if (text.size() <= max_text_bytes) return std::string(text);
  // text[cut] is the first byte past the limit. If it is a UTF-8 continuation byte, the character
  // began inside the limit and is backed off: a two-byte character at bytes 254 and 255 leaves 254
  // bytes.
  std::size_t cut = max_text_bytes;
  // Back off to the first byte of the character the limit falls inside.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

std::uint32_t numeric_answer_value(std::string_view text) {
  const std::string_view number = leading_number(text);
  if (number.empty()) return 0;
  double x = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), x,
                                            std::chars_format::fixed);
  if (error != std::errc{} || end != number.data() + number.size() || !std::isfinite(x)) return 0;
  // Subnormal values give 0; zero itself passes.
  if (x != 0 && !std::isnormal(x)) return 0;
  const double product = x * 100.0;
  // A plain cast is undefined from 2^63 on.
  if (!(product < 9223372036854775808.0)) return 0;
  // For example, "12.345kg" gives 12.345, and times 100 that is about 1234.5, truncated to 1234.
  // The int64 step keeps products past 2^32 defined, and the uint32 cast keeps their low bits.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(product)));
}

std::optional<std::vector<std::uint8_t>> input_answer(const std::vector<input_answer_item>& answers) {
  std::vector<std::uint8_t> payload;
  for (const auto& a : answers) {
    if (a.numeric) {
      const std::uint32_t v = numeric_answer_value(a.text);
      // Little-endian, so 1234 goes out as D2 04 00 00.
      for (int shift = 0; shift < 32; shift += 8) payload.push_back(static_cast<std::uint8_t>(v >> shift));
    } else {
      const std::string text = limited_input_text(a.text);
      payload.push_back(static_cast<std::uint8_t>(text.size()));
      payload.insert(payload.end(), text.begin(), text.end());
    }
    // Checked after each item, so building stops once one item pushes the payload past the frame
    // limit.
    if (payload.size() > max_answer_size) return std::nullopt;
  }
  return payload;
}
