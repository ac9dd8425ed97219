#pragma once
// Texts that look like UTF-8 but that cairo refuses to measure or draw, as the server can send
// them: noncharacters as JSON escapes (which the JSON reader turns into their UTF-8 bytes), and
// raw byte sequences that are no Unicode scalar value at all. A test puts each where a server text
// lands and compares the result with the same text carrying '?' in its place, which is how the kit
// shows what it cannot draw (one '?' for each maximal subpart of an ill-formed sequence).
#include <string>
#include <vector>

namespace test_support {

struct refused_text {
  const char* name;
  std::string json;   // as it stands inside a JSON string
  std::string bytes;  // the bytes the tool holds after reading it
  std::string shown;  // what is drawn in its place: one '?' for each maximal ill-formed subpart
};

inline const std::vector<refused_text>& refused_texts() {
  static const std::vector<refused_text> forms = {
      {"U+FFFF", R"(\uFFFF)", "\xEF\xBF\xBF", "?"},
      {"U+FFFE", R"(\uFFFE)", "\xEF\xBF\xBE", "?"},
      {"U+FDD0", R"(\uFDD0)", "\xEF\xB7\x90", "?"},
      {"U+1FFFF", R"(\uD83F\uDFFF)", "\xF0\x9F\xBF\xBF", "?"},
      {"raw surrogate", "\xED\xA0\x80", "\xED\xA0\x80", "???"},
      {"overlong", "\xE0\x80\x80", "\xE0\x80\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "????"},
  };
  return forms;
}

}  // namespace test_support
