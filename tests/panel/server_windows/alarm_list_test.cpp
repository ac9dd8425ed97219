// Protects the reading of alarm lists without a window: what counts as JSON, a root that is not an
// array, the elements that are skipped, the order of the three texts and NUL-cut texts.
#include "panel/server_windows/alarm_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Converts the string into the byte pointer and std::uint16_t length that read_alarm_list takes.
std::optional<std::vector<alarm_row>> read(const std::string& text) {
  return read_alarm_list(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
}

// Lists each row as [m|e|s], in that order. For example, m "M1", s "S1" and e "E1" give
// "[M1|E1|S1]".
std::string shown(const std::vector<alarm_row>& rows) {
  std::string out;
  for (const auto& r : rows) out += "[" + r.m + "|" + r.e + "|" + r.s + "]";
  return out;
}

TEST(alarm_list, payloads_that_are_not_one_json_document_open_nothing) {
  // Each case must give no value: empty input, non-JSON, two documents, a trailing comma, an
  // unclosed object, a leading NUL, and NaN.
  const std::string cases[] = {"", "alarm", "[] []", "[1,]", "[{\"m\":\"a\"", std::string("\0[]", 3), "[NaN]"};
  for (const auto& c : cases) EXPECT_FALSE(read(c).has_value()) << "payload: " << c;
}

TEST(alarm_list, rows_keep_array_order_and_skip_what_does_not_fit) {
  struct list_case {
    std::string json;
    std::string rows;  // [m|e|s] per row
  };
  const list_case cases[] = {
      {"[]", ""},
      {"{}", ""},
      {R"({"m":"a","s":"b","e":"c"})", ""},
      {"\"text\"", ""},
      {"5", ""},
      {"null", ""},
      {"true", ""},
      {R"([{"m":"M1","s":"S1","e":"E1"},{"m":"M2","s":3,"e":"E2"},{"m":"M3","s":"S3"}])", "[M1|E1|S1]"},
      {R"([5,"x",[{"m":"a","s":"b","e":"c"}],null,{"m":"M","s":"S","e":"E"}])", "[M|E|S]"},
      {R"([{"m":"M","s":"S","e":"E","x":1,"y":{}}])", "[M|E|S]"},
      {R"([{"m":"ab\u0000cd","s":"S\u0000","e":"\u0000E"}])", "[ab||S]"},
      {R"([{"m":"first","m":"second","s":"S","e":"E"}])", "[first|E|S]"},
      {R"([{"m":5,"m":"second","s":"S","e":"E"}])", ""},
      {R"([{"e":"E","s":"S","m":"M"},{"m":"","s":"","e":""}])", "[M|E|S][||]"},
      {R"([{"m":null,"s":"S","e":"E"},{"m":"M","s":"S","e":[]}])", ""},
      {std::string(R"([{"m":"M","s":"S","e":"E"}])") + std::string("\0junk", 5), "[M|E|S]"},
      {"\xEF\xBB\xBF[{\"m\":\"M\",\"s\":\"S\",\"e\":\"E\"}]", "[M|E|S]"},
  };
  for (const auto& c : cases) {
    auto rows = read(c.json);
    // An ASSERT failure stops the test at the first case that opens nothing, so later cases are
    // not reported.
    ASSERT_TRUE(rows.has_value()) << c.json;
    EXPECT_EQ(shown(*rows), c.rows) << c.json;
  }
}

}  // namespace
