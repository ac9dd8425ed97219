// Protects the reading of table messages without a window: what counts as JSON, the title and
// sections with their duplicates, the rows that are shown, blank or left out, the value texts
// (single precision, two decimals, the bounds, booleans, strings and units), NUL-cut texts and the
// identifier and refresh command rules.
#include "panel/server_windows/table_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds JSON text to read_table_message and checks, table-driven, what it makes of it: whether the
// text is accepted at all, the title, the sections of "d" and their rows, the value texts with
// units, and the identifier and refresh command. read passes the string's bytes with the length
// narrowed to 16 bits, so every case here stays well under 65536 bytes. rows_of wraps array
// elements into one section so that row rules can be checked without building a whole message each
// time.
std::optional<table_message> read(const std::string& text) {
  return read_table_message(reinterpret_cast<const std::uint8_t*>(text.data()),
                            static_cast<std::uint16_t>(text.size()));
}

// The rows of a message with one section holding the given array elements.
std::vector<table_row> rows_of(const std::string& elements) {
  // Any failure, or a section count other than one, gives a single "<unreadable>" row, so callers'
  // size and name checks fail visibly instead of indexing an empty vector.
  auto message = read(R"({"d":{"S":[)" + elements + "]}}");
  if (!message || message->sections.size() != 1) return {{"<unreadable>", ""}};
  return message->sections[0].rows;
}

// Checks name and value together, so a blank row is matched against {"", ""} in one expectation.
bool operator_eq(const table_row& a, const table_row& b) { return a.name == b.name && a.value == b.value; }

TEST(table_message, payloads_that_are_not_one_json_document_are_dropped) {
  // Covers trailing text, two documents, a trailing comma, comments, the NaN and Infinity
  // literals, an unclosed string, and a leading NUL that is kept by the explicit length 3.
  const std::string cases[] = {"",          "not json",         "{} x",       "{}{}",     "{\"t\":1,}",
                               "{/*c*/}",   "{\"v\":NaN}",      "[Infinity]", "{\"t\":\"a", std::string("\0{}", 3)};
  for (const auto& c : cases) EXPECT_FALSE(read(c).has_value()) << "payload: " << c;
}

TEST(table_message, a_nul_byte_or_white_space_after_the_value_ends_the_text) {
  // The explicit lengths keep the NUL bytes and what follows them; the other cases show that
  // surrounding white space and a UTF-8 byte order mark are accepted.
  const std::string cases[] = {std::string("{\"t\":\"A\"}\0garbage", 17), std::string("{\"t\":\"A\"} \n\t\0x", 15),
                               "  {\"t\":\"A\"}  \r\n", "\xEF\xBB\xBF{\"t\":\"A\"}"};
  for (const auto& c : cases) {
    auto message = read(c);
    ASSERT_TRUE(message.has_value()) << "payload: " << c;
    EXPECT_EQ(message->title, "A");
  }
}

TEST(table_message, a_root_that_is_not_an_object_reads_as_an_empty_object) {
  // "{}" is listed to show that scalar, array and null roots get the same defaults as an empty
  // object: title "?", no sections, identifier 0 and no refresh command.
  const std::string cases[] = {"{}", "[]", "[{\"t\":\"x\"}]", "5", "2.5", "\"text\"", "true", "false", "null"};
  for (const auto& c : cases) {
    auto message = read(c);
    ASSERT_TRUE(message.has_value()) << c;
    EXPECT_EQ(message->title, "?") << c;
    EXPECT_TRUE(message->sections.empty()) << c;
    EXPECT_EQ(message->identifier, 0u) << c;
    EXPECT_FALSE(message->refresh_command.has_value()) << c;
  }
}

TEST(table_message, title_is_a_string_cut_at_nul_else_a_question_mark) {
  struct title_case {
    const char* json;
    const char* title;
  };
  // Duplicate "t" keys take the first, even when it is not a string: 7 followed by "second" gives
  // "?". The expected UTF-8 literal is split before "e" because 'e' is a hex digit and would
  // otherwise extend the \x9F escape.
  const title_case cases[] = {
      {R"({"t":"System config"})", "System config"}, {R"({"t":5})", "?"},       {R"({"t":null})", "?"},
      {R"({"t":["a"]})", "?"},                        {R"({"t":"ab\u0000cd"})", "ab"},
      {R"({"t":""})", ""},                            {R"({"t":"first","t":"second"})", "first"},
      {R"({"t":7,"t":"second"})", "?"},               {R"({"t":"Gr\u00fc\u00dfe"})", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const auto& c : cases) {
    auto message = read(c.json);
    ASSERT_TRUE(message.has_value()) << c.json;
    EXPECT_EQ(message->title, c.title) << c.json;
  }
}

TEST(table_message, sections_are_every_member_of_d_in_order_duplicates_included) {
  auto message = read(R"({"d":{"B":[{"n":"x","v":"1"}],"A":7,"B":[],"N\u0000ul":[{"n":"y","v":"2"}],"":[]}})");
  ASSERT_TRUE(message.has_value());
  ASSERT_EQ(message->sections.size(), 5u);
  const char* titles[] = {"B", "A", "B", "N", ""};
  const std::size_t row_counts[] = {1, 0, 0, 1, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(message->sections[i].title, titles[i]) << i;
    EXPECT_EQ(message->sections[i].rows.size(), row_counts[i]) << i;
  }
  // The NUL-cut section keeps its row.
  EXPECT_EQ(message->sections[3].rows[0].name, "y");
}

TEST(table_message, d_that_is_not_an_object_gives_no_sections_and_the_first_d_counts) {
  // In the last case the first "d" is 5, so the later object is ignored.
  const char* cases[] = {R"({"d":[{"A":[]}]})", R"({"d":"A"})", R"({"d":null})", R"({"d":5,"d":{"A":[]}})"};
  for (const char* c : cases) {
    auto message = read(c);
    ASSERT_TRUE(message.has_value()) << c;
    EXPECT_TRUE(message->sections.empty()) << c;
  }
}

TEST(table_message, value_texts_follow_the_single_precision_and_kind_rules) {
  struct value_case {
    const char* v;
    const char* text;  // nullptr: a blank row
  };
  // Numbers become single precision and are printed with two decimals: 16777217 becomes 16777216,
  // 123456789 becomes 123456792, 1.005 becomes 1.00499995 and prints 1.00, and 1234567.891 becomes
  // 1234567.875 and prints .88. Anything beyond the float range is blank, as are integers that fit
  // in 64 bits. 2^64 no longer fits, so it is parsed as floating point and printed.
  const value_case cases[] = {
      {"230.456", "230.46"},
      {"1234567.891", "1234567.88"},
      {"16777217.0", "16777216.00"},
      {"123456789.0", "123456792.00"},
      {"-0.004", "-0.00"},
      {"1.005", "1.00"},
      {"0.1", "0.10"},
      {"2.5e1", "25.00"},
      {"1e2", "100.00"},
      {"-3.5", "-3.50"},
      {"0.0", "0.00"},
      {"3.4028234e38", "340282346638528859811704183484516925440.00"},
      {"-3.4028234e38", "-340282346638528859811704183484516925440.00"},
      {"1e39", nullptr},
      {"-1e39", nullptr},
      {"3.4028236e38", nullptr},
      // An integer too large for 64 bits is held as floating point.
      {"18446744073709551616", "18446744073709551616.00"},
      {"230", nullptr},
      {"-7", nullptr},
      {"18446744073709551615", nullptr},
      {"null", nullptr},
      {"[]", nullptr},
      {"[1.5]", nullptr},
      {"{}", nullptr},
      {"true", "1"},
      {"false", "0"},
      {"\"ok\"", "ok"},
      {"\"\"", ""},
      {"\"a\\u0000b\"", "a"},
      {"\"230,46 \\u00b0C\"", "230,46 \xC2\xB0" "C"},
  };
  for (const auto& c : cases) {
    const auto rows = rows_of(std::string(R"({"n":"Name","v":)") + c.v + "}");
    ASSERT_EQ(rows.size(), 1u) << c.v;
    // A null expected text marks a blank row: both the name and the value are empty.
    if (c.text == nullptr) {
      EXPECT_TRUE(operator_eq(rows[0], {"", ""})) << c.v << " gives " << rows[0].name << "|" << rows[0].value;
    } else {
      // Each case wraps its value in an element named "Name", so any row that is not blank must
      // keep that name.
      EXPECT_EQ(rows[0].name, "Name") << c.v;
      EXPECT_EQ(rows[0].value, c.text) << c.v;
    }
  }
}

TEST(table_message, units_follow_after_one_blank_only_when_they_are_strings) {
  struct unit_case {
    const char* element;
    const char* name;
    const char* value;
  };
  // A string "u" is appended after one blank, even when it is empty, which gives "0 ". A unit of
  // any other kind is dropped. A NUL cuts the unit, the first duplicate wins, member order does
  // not matter and unknown members are ignored.
  const unit_case cases[] = {
      {R"({"n":"Voltage","v":230.456,"u":"V"})", "Voltage", "230.46 V"},
      {R"({"n":"On","v":true,"u":"flag"})", "On", "1 flag"},
      {R"({"n":"Off","v":false,"u":""})", "Off", "0 "},
      {R"({"n":"Mode","v":"auto","u":""})", "Mode", "auto "},
      {R"({"n":"Mode","v":"auto","u":5})", "Mode", "auto"},
      {R"({"n":"Mode","v":"auto","u":null})", "Mode", "auto"},
      {R"({"n":"T","v":1.5,"u":"k\u0000W"})", "T", "1.50 k"},
      {R"({"n":"T","v":1.5,"u":"kW","u":"MW"})", "T", "1.50 kW"},
      {R"({"u":"V","v":"1","n":"Order"})", "Order", "1 V"},
      {R"({"n":"A\u0000B","v":"x","extra":[1,2]})", "A", "x"},
      {R"({"n":"First","n":"Second","v":"1","v":"2"})", "First", "1"},
      // A blank row has no unit either.
      {R"({"n":"Count","v":230,"u":"V"})", "", ""},
      {R"({"n":5,"v":"x","u":"V"})", "", ""},
  };
  for (const auto& c : cases) {
    const auto rows = rows_of(c.element);
    ASSERT_EQ(rows.size(), 1u) << c.element;
    EXPECT_EQ(rows[0].name, c.name) << c.element;
    EXPECT_EQ(rows[0].value, c.value) << c.element;
  }
}

TEST(table_message, elements_without_n_or_v_are_left_out_and_unfit_ones_stay_in_place_as_blank) {
  // Non-objects and objects lacking "n" or "v" vanish. Objects whose "n" or "v" is present but
  // unfit, such as null, stay in place as blank rows, so ten elements give four rows.
  const auto rows = rows_of(
      R"({"n":"a","v":"1"}, "text", {"n":"no value"}, {"v":"no name"}, 5, [1], null,)"
      R"({"n":null,"v":"2"}, {"n":"b","v":null}, {"n":"c","v":"3"})");
  const std::vector<table_row> expected = {{"a", "1"}, {"", ""}, {"", ""}, {"c", "3"}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_TRUE(operator_eq(rows[i], expected[i])) << i << ": " << rows[i].name << "|" << rows[i].value;
}

TEST(table_message, identifier_and_refresh_need_both_i_and_c) {
  struct id_case {
    const char* json;
    std::uint32_t identifier;
    std::optional<std::uint8_t> command;
  };
  // "i" and "c" are used only when both are present. "i" must be an integer within the signed
  // 32-bit range; otherwise it becomes 0 while the command is still kept. Negative values wrap, so
  // -1 gives 0xFFFFFFFF. "c" keeps its low byte (300 gives 44, -1 gives 255) but must be an
  // integer within the signed 32-bit range, so 2147483648 gives no command. The first duplicate
  // key counts.
  const id_case cases[] = {
      {R"({})", 0, std::nullopt},
      {R"({"c":21})", 0, std::nullopt},
      {R"({"i":12345})", 0, std::nullopt},
      {R"({"i":12345,"c":21})", 12345, 21},
      {R"({"i":0,"c":21})", 0, 21},
      {R"({"i":null,"c":21})", 0, 21},
      {R"({"i":"12345","c":21})", 0, 21},
      {R"({"i":1.0,"c":21})", 0, 21},
      {R"({"i":2147483647,"c":21})", 2147483647u, 21},
      {R"({"i":2147483648,"c":21})", 0, 21},
      {R"({"i":-1,"c":21})", 0xFFFFFFFFu, 21},
      {R"({"i":-2147483648,"c":21})", 0x80000000u, 21},
      {R"({"i":7,"c":300})", 7, 44},
      {R"({"i":7,"c":-1})", 7, 255},
      {R"({"i":7,"c":256})", 7, 0},
      {R"({"i":7,"c":2.5})", 7, std::nullopt},
      {R"({"i":7,"c":"21"})", 7, std::nullopt},
      {R"({"i":7,"c":null})", 7, std::nullopt},
      {R"({"i":7,"c":2147483648})", 7, std::nullopt},
      {R"({"i":7,"c":-2147483648})", 7, 0},
      {R"({"i":7,"i":9,"c":21,"c":22})", 7, 21},
  };
  for (const auto& c : cases) {
    auto message = read(c.json);
    ASSERT_TRUE(message.has_value()) << c.json;
    EXPECT_EQ(message->identifier, c.identifier) << c.json;
    EXPECT_EQ(message->refresh_command, c.command) << c.json;
  }
}

}  // namespace
