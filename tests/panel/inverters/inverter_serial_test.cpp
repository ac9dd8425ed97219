// Protects the reading, printing and filtering of inverter serials: which texts name which record,
// the printer's two forms and its null results, the field's filter, and that a serial the tool lists
// never selects another inverter than the one it shows.
#include "panel/inverters/inverter_serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The record a text must read as, or nullopt when the text must be refused.
struct read_case {
  std::string_view text;
  std::optional<inverter_id> record;
};

TEST(inverter_serial, reader_accepts_decimal_and_checked_symbol_serials_only) {
  // Accepted texts are 12 decimal digits, read as the six bytes they spell, or the 13-character
  // symbol form with '-' before a three-character check code. Refused texts include 11 or 13
  // digits, a letter or space among the digits, a missing or other separator, lower case, the
  // symbols I, O, Q or Z, a wrong check code and a trailing space. The last case stops at its zero
  // byte after "12345", too few digits.
  const read_case cases[] = {
      {"123456789012", inverter_id{0x12, 0x34, 0x56, 0x78, 0x90, 0x12}},
      {"000000000000", inverter_id{}},
      {"290000000000", inverter_id{0x29, 0, 0, 0, 0, 0}},
      {"A12345678-155", inverter_id{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8}},
      {"800000001-1T0", inverter_id{0x20, 0, 0, 0, 0, 0x01}},
      {"AYYYYYYYY-10L", inverter_id{0x2B, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF}},
      // The text ends at its first zero byte.
      {"123456789012\0xyz"sv, inverter_id{0x12, 0x34, 0x56, 0x78, 0x90, 0x12}},
      {"12345678901", std::nullopt},
      {"", std::nullopt},
      {"1234567890123", std::nullopt},
      {"12345678901a", std::nullopt},
      {"12345678901 ", std::nullopt},
      {"12345678901\xB9", std::nullopt},
      {"A12345678155", std::nullopt},
      {"A12345678+155", std::nullopt},
      {"a12345678-155", std::nullopt},
      {"A1234567I-155", std::nullopt},
      {"A1234567O-155", std::nullopt},
      {"A1234567Q-155", std::nullopt},
      {"A1234567Z-155", std::nullopt},
      {"A12345678-156", std::nullopt},
      {"A12345678-255", std::nullopt},
      {"800000001-1t0", std::nullopt},
      {"A12345678-155 ", std::nullopt},
      {"12345\0" "6789012"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_inverter_serial(c.text), c.record) << "text: " << c.text;
  }
}

// The buffer holds the check code worked out from the symbols, not the typed one. "800000001-155"
// is refused because its code is "1T0", and the buffer then holds "1T0".
TEST(inverter_serial, check_code_buffer_follows_the_last_serial_with_valid_symbols) {
  ASSERT_TRUE(read_inverter_serial("A12345678-155"));
  EXPECT_STREQ(serial_check_code.data(), "155");
  // A symbol outside the alphabet is refused whatever was read before, and leaves the buffer.
  EXPECT_FALSE(read_inverter_serial("A1234567I-155"));
  EXPECT_STREQ(serial_check_code.data(), "155");
  EXPECT_FALSE(read_inverter_serial("800000001-155"));
  EXPECT_STREQ(serial_check_code.data(), "1T0");
}

struct print_case {
  inverter_id record;
  const char* symbols;
  const char* hex;
};

TEST(inverter_serial, prints_symbol_serials_and_the_hexadecimal_form) {
  const print_case cases[] = {
      {{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8}, "A12345678-155", "2822064298E8"},
      {{0x20, 0x00, 0x00, 0x00, 0x00, 0x01}, "800000001-1T0", "200000000001"},
      {{0x12, 0x34, 0x56, 0x78, 0x90, 0x12}, "4HLB7H40J-1YL", "123456789012"},
      {{0x28, 0x00, 0x00, 0x00, 0x00, 0x00}, "A00000000-1F1", "280000000000"},
      // Bits 31 and 30 are not shown by the symbols.
      {{0x28, 0x22, 0xC6, 0x42, 0x98, 0xE8}, "A12345678-155", "2822C64298E8"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "YYYYYYYYY-1FY", "FFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    char out[14];
    // Filling with 'x' lets STREQ show that the terminator was written. The 13 characters plus the
    // terminator fill all 14 bytes, and a call that succeeds returns out itself.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(format_inverter_serial(c.record.data(), 6, out, sizeof out), out);
    EXPECT_STREQ(out, c.symbols);
    // The hexadecimal form is 12 uppercase digits, two per byte, in order.
    EXPECT_EQ(hex_inverter_id(c.record), c.hex);
  }
}

TEST(inverter_serial, printer_returns_null_for_unusable_arguments) {
  const inverter_id record{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8};
  char out[20];
  const auto reset = [&out] { std::memset(out, 'x', sizeof out); };

  reset();
  // 13 bytes is one short of the 14 the symbol form needs, so the call fails after writing only a
  // terminator at out[0].
  EXPECT_EQ(format_inverter_serial(record.data(), 6, out, 13), nullptr);
  EXPECT_EQ(out[0], '\0') << "a small buffer is left with an empty text";
  EXPECT_EQ(out[1], 'x');

  reset();
  EXPECT_EQ(format_inverter_serial(record.data(), 6, out, 1), nullptr);
  EXPECT_EQ(out[0], '\0');

  // A record length other than 6 fails before anything is written.
  for (const std::size_t length : {0u, 5u, 7u}) {
    reset();
    EXPECT_EQ(format_inverter_serial(record.data(), length, out, sizeof out), nullptr) << length;
    EXPECT_EQ(out[0], 'x') << "a wrong length leaves the buffer as it was";
  }

  reset();
  EXPECT_EQ(format_inverter_serial(record.data(), 6, out, 0), nullptr);
  EXPECT_EQ(out[0], 'x') << "a buffer of size 0 is not written";
  EXPECT_EQ(format_inverter_serial(nullptr, 6, out, sizeof out), nullptr);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(format_inverter_serial(record.data(), 6, nullptr, sizeof out), nullptr);
}

struct listed_case {
  inverter_id record;
  const char* listed;
};

TEST(inverter_serial, lists_symbol_serials_only_where_they_show_the_whole_record) {
  // A record is listed in symbols only when they read back as the whole record. In these cases
  // that holds only for first byte 0x28 with bits 31 and 30 clear. Every other record is listed in
  // hexadecimal, including 0x20 records that do have a symbol form.
  const listed_case cases[] = {
      {{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8}, "A12345678-155"},
      {{0x28, 0x22, 0x3F, 0x42, 0x98, 0xE8}, "A12YL5678-1G2"},
      {{0x28, 0x22, 0xC6, 0x42, 0x98, 0xE8}, "2822C64298E8"},
      {{0x28, 0x22, 0x46, 0x42, 0x98, 0xE8}, "2822464298E8"},
      {{0x28, 0x22, 0x86, 0x42, 0x98, 0xE8}, "2822864298E8"},
      {{0x20, 0x00, 0x00, 0x00, 0x00, 0x01}, "200000000001"},
      {{0x29, 0x00, 0x00, 0x00, 0x00, 0x00}, "290000000000"},
      {{0x12, 0x34, 0x56, 0x78, 0x90, 0x12}, "123456789012"},
  };
  for (const auto& c : cases) EXPECT_EQ(listed_inverter_serial(c.record), c.listed);
}

struct filter_case {
  std::string_view typed;
  std::string_view kept;
};

TEST(inverter_serial, filter_keeps_what_can_become_a_serial) {
  // The filter cuts the text where it can no longer become a serial: "123-" loses the '-' and
  // "2822C64298E8" stops at 'C'. "A12345678-15" plus é is 14 bytes, and cutting to 13 would split
  // é, so both of its bytes go. "A1234567-15" plus é is exactly 13 bytes and stays whole.
  const filter_case cases[] = {
      {"A12345678-155xyz", "A12345678-155"},
      {"123-", "123"},
      {"8ABCD0000-1XY", "8"},
      {"Abc", "Abc"},
      {"", ""},
      {"12a45", "12"},
      {"a123", ""},
      {"1234567890123456", "1234567890123"},
      {"A b-c d", "A b-c d"},
      {"12\xC3\xA9" "45", "12"},
      {"\xC3\xA9" "12", ""},
      {"2822C64298E8", "2822"},
      // Cutting to 13 never leaves half of a character.
      {"A12345678-15\xC3\xA9", "A12345678-15"},
      {"A1234567-15\xC3\xA9", "A1234567-15\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered_serial_text(c.typed), c.kept) << "typed: " << c.typed;
}

TEST(inverter_serial, every_printed_symbol_serial_reads_back_as_its_record) {
  // A fixed seed makes the 20000 records the same on every run.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    // Each record starts with 0x28 and has bits 31 and 30 cleared below, so its symbol form shows
    // it whole. The printed text must pass the filter unchanged and read back as the same record.
    inverter_id record{0x28};
    for (std::size_t k = 1; k < 6; ++k) record[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    record[2] &= 0x3F;  // bits 31 and 30 clear
    char printed[14];
    ASSERT_NE(format_inverter_serial(record.data(), 6, printed, sizeof printed), nullptr);
    const std::string field = filtered_serial_text(printed);
    ASSERT_EQ(field, printed) << "the filter keeps a printed serial whole";
    ASSERT_EQ(read_inverter_serial(field), record) << "printed: " << printed;
  }
}

TEST(inverter_serial, a_listed_serial_never_selects_another_record) {
  std::mt19937_64 random(4711);
  int selected = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    inverter_id record{};
    for (std::size_t k = 0; k < 6; ++k) record[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    // Half of the cases start like the records the server lists most.
    if (i % 2 == 0) record[0] = (i % 4 == 0) ? 0x28 : 0x20;
    // Each record takes the path a chosen menu item takes: listed text, then the filter, then the
    // reader.
    const auto read = read_inverter_serial(filtered_serial_text(listed_inverter_serial(record)));
    // A text that reads as nothing is allowed, but one that reads must give the same record.
    if (read) {
      ++selected;
      ASSERT_EQ(*read, record) << "listed as " << listed_inverter_serial(record);
    }
  }
  // The count shows that the read-back check was reached at least once.
  EXPECT_GT(selected, 0);
}

}  // namespace
