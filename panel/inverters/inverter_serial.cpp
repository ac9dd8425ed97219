/*
 * Converts between typed serials and six-byte records. A record is a big-endian 48-bit value, and
 * nine 5-bit fields at symbol_shift map to serial_alphabet. A three-character check code follows,
 * computed from the symbols' character codes and alphabet indices. Twelve decimal digits give a
 * second typed form, read two digits per byte. filtered_serial_text bounds what the field can hold
 * before read_inverter_serial sees it.
 */
#include "panel/inverters/inverter_serial.h"

#include <algorithm>

// Written only by read_symbols, before its check comparison, so it holds the expected code even
// when the typed code differs.
std::array<char, 4> serial_check_code{};

namespace {

constexpr std::size_t symbol_count = 9;
constexpr std::size_t symbol_text_length = 13;
constexpr std::size_t decimal_text_length = 12;
// Bit position of each symbol in the 48-bit record; s2 to s3 steps 7 bits, leaving bits 31 and 30.
constexpr std::array<unsigned, symbol_count> symbol_shift = {42, 37, 32, 25, 20, 15, 10, 5, 0};
constexpr std::string_view hex_digits = "0123456789ABCDEF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> symbol_index(char c) {
  const auto at = serial_alphabet.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<unsigned>(at);
}

std::uint64_t record_value(const std::uint8_t* id) {
  std::uint64_t v = 0;
  // The first byte becomes the most significant, so record_of(record_value(id)) returns id.
  for (std::size_t i = 0; i < 6; ++i) v = (v << 8) | id[i];
  return v;
}

inverter_id record_of(std::uint64_t v) {
  inverter_id id{};
  for (std::size_t i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(v >> (8 * (5 - i)));
  return id;
}

std::optional<inverter_id> read_decimal(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  inverter_id id{};
  for (std::size_t k = 0; k < 6; ++k) {
    // Each digit pair becomes a byte as if the digits were hex: "28" gives 16*2+8 = 0x28. The
    // caller guarantees 12 characters.
    id[k] = static_cast<std::uint8_t>(16 * (text[2 * k] - '0') + (text[2 * k + 1] - '0'));
  }
  return id;
}

std::optional<inverter_id> read_symbols(std::string_view text) {
  std::array<unsigned, symbol_count> index{};
  for (std::size_t i = 0; i < symbol_count; ++i) {
    const auto at = symbol_index(text[i]);
    if (!at) return std::nullopt;
    index[i] = *at;
  }
  // Only the nine symbols feed the code, and text[9] has already been checked to be '-'.
  serial_check_code = serial_check_code_of(text.substr(0, symbol_count));
  // Compares the three typed characters after the dash; the stored zero byte is not compared.
  if (text.substr(10, 3) != std::string_view(serial_check_code.data(), 3)) return std::nullopt;
  std::uint64_t v = 0;
  // Each index is below 32, so it fills exactly its 5-bit field.
  for (std::size_t i = 0; i < symbol_count; ++i) v |= std::uint64_t{index[i]} << symbol_shift[i];
  return record_of(v);
}

}  // namespace

std::array<char, 4> serial_check_code_of(std::string_view symbols) {
  unsigned codes = 0, indices = 0;
  for (const char c : symbols.substr(0, symbol_count)) {
    codes += static_cast<unsigned char>(c);
    // An unknown character adds 0 to the index sum but still adds its character code.
    indices += symbol_index(c).value_or(0);
  }
  // Both sums are taken mod 32 and offset by one, so only table positions 1 to 32 are used. For
  // example, nine '0' symbols give codes 9*48 = 432, and 432 % 32 = 16, so the second character is
  // table[17]; their indices sum to 0, so the third is table[1].
  return {'1', serial_check_table[1 + codes % 32], serial_check_table[1 + indices % 32], '\0'};
}

std::optional<inverter_id> read_inverter_serial(std::string_view text) {
  // A text with no zero byte is left whole.
  text = text.substr(0, text.find('\0'));
  if (text.size() == decimal_text_length) return read_decimal(text);
  if (text.size() == symbol_text_length && text[9] == '-') return read_symbols(text);
  return std::nullopt;
}

char* format_inverter_serial(const std::uint8_t* id, std::size_t length, char* out, std::size_t out_size) {
  if (!id || !out || length != 6) return nullptr;
  // The output needs 13 characters plus the zero byte, so out_size must be at least 14.
  if (out_size <= symbol_text_length) {
    if (out_size > 0) out[0] = '\0';
    return nullptr;
  }
  const std::uint64_t v = record_value(id);
  // % 32 keeps the low five bits of each shifted field.
  for (std::size_t i = 0; i < symbol_count; ++i) out[i] = serial_alphabet[(v >> symbol_shift[i]) % 32];
  const auto check = serial_check_code_of(std::string_view(out, symbol_count));
  out[9] = '-';
  // Copies the three code characters and the check code's zero byte, ending the text at index 13.
  std::copy_n(check.data(), 4, out + 10);
  return out;
}

std::string hex_inverter_id(const inverter_id& id) {
  std::string text;
  for (const std::uint8_t b : id) {
    text += hex_digits[b >> 4];
    text += hex_digits[b & 0x0F];
  }
  return text;
}

bool has_symbol_serial(const inverter_id& id) { return id[0] == 0x28 && id[2] < 0x40; }

std::string listed_inverter_serial(const inverter_id& id) {
  if (!has_symbol_serial(id)) return hex_inverter_id(id);
  // This buffer is always exactly large enough, so format_inverter_serial cannot fail here.
  char text[symbol_text_length + 1];
  format_inverter_serial(id.data(), id.size(), text, sizeof text);
  return text;
}

std::string filtered_serial_text(std::string_view text) {
  if (text.size() > symbol_text_length) {
    text = text.substr(0, symbol_text_length);
    // Never keep half of a character: the field holds UTF-8.
    std::size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(text[end - 1]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // A lead byte whose continuation bytes were cut is also removed. For example, a 2-byte lead
      // at index 12 leaves one byte, fewer than 2 needed, so the text ends at 12.
      if (text.size() - (end - 1) < need) text = text.substr(0, end - 1);
    }
  }
  if (!text.empty() && text[0] == 'A') return std::string(text);
  // Stops at the first non-digit, so "12AB" keeps "12" and text that starts with a non-digit
  // becomes empty.
  return std::string(text.substr(0, std::find_if_not(text.begin(), text.end(), is_digit) - text.begin()));
}
